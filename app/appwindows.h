// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "app/zel1.h"

#include <QStringList>

#include <memory>

/// The program's seven windows, each created once in the fixed order and kept until the end. The main window
/// comes first, so its start-up runs before any dialog exists; the dialogs belong to it.
class AppWindows {
public:
    /// Creates TForm1 (running its start-up) and then, unless the start-up ended the program, TForm2 to TForm7.
    explicit AppWindows(const QStringList& args);
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    TForm1& mainWindow() { return *mForm1; }
    /// False after a fixed start-up failure: the program ends with mainWindow().exitCode().
    bool running() const { return mForm1->startupResult() == TForm1::Startup::Running; }

private:
    std::unique_ptr<TForm1> mForm1;
};
