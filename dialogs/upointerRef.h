// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

struct Workspace;

/// The reference list: a small tool window beside the main window, shown without blocking it.
/// Created once at start-up, hidden, and kept for the whole run.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm3() override;

    Workspace& workspace() { return mWorkspace; }

private:
    Workspace& mWorkspace;
};
