// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

struct Workspace;

/// Template and user management of the Utilities menu, shown modally.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm6() override;

    Workspace& workspace() { return mWorkspace; }

private:
    Workspace& mWorkspace;
};
