// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

struct Workspace;

/// The multiple-field input dialog, shown modally for a multiple-valued field.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm4() override;

    Workspace& workspace() { return mWorkspace; }

private:
    Workspace& mWorkspace;
};
