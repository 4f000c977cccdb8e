// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

struct Workspace;

/// The ad hoc field list of the Utilities menu, shown modally.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm5() override;

    Workspace& workspace() { return mWorkspace; }

private:
    Workspace& mWorkspace;
};
