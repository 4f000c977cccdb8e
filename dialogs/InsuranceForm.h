// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

struct Workspace;

/// The insurance form, shown modally for an insurance field.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm7() override;

    Workspace& workspace() { return mWorkspace; }

private:
    Workspace& mWorkspace;
};
