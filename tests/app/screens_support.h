// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What the README screenshot tools share: the program's look, a demo zelregd signed on to as a demo user, the
// pictures written into one folder, and the clerk's first steps on the main window.
#pragma once

#include <QString>
#include <QStringList>

class QRect;
class QScreen;
class QWidget;
class TForm1;
class TForm2;
namespace zeltest {
class LiveServer;
}

namespace screens {

/// The real program's look (Fusion, its title, its hints), and the folder the pictures go to: the first argument,
/// or the current folder.
void setUp(int argc, char* argv[]);
/// Lets the windows finish painting.
void settle();
/// Writes what `screen` shows in `r` to `name` in the pictures' folder, after settling; says so on stderr.
bool shoot(const QRect& r, QScreen* screen, const QString& name);
/// The same for a window with its frame.
bool shoot(QWidget* window, const QString& name);

/// From now on the idle lock's prompt is the real one, photographed as `name` and answered with the demo
/// user's verify code; until then the handler of startServer answers it unseen. Sets `done` once answered.
void shootNextUnlock(const QString& name, bool* done);

/// Starts `server` with `patients` demo patients and answers every sign-on as the demo user of `role`; the
/// client's shortcut and connect files are looked for in the server's folder, where there are none. False, with
/// the reason on stderr, when the server does not start.
bool startServer(zeltest::LiveServer& server, int patients, const QString& role);
/// The client's command line for `server`.
QStringList clientArgs(const zeltest::LiveServer& server);

/// Builds the form `name` from the Forms menu.
void chooseForm(TForm1& form, const QString& name);
/// The entry control of the field whose caption is `caption`; null when the form has none.
QWidget* fieldBox(TForm1& form, const QString& caption);
/// Searches the selection dialog by `name`, as a clerk would, and closes it when no single match picked a patient.
void findByName(TForm2* selection, const QString& name);

} // namespace screens
