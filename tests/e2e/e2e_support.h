// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What the tests that drive the client's real windows share: a live zelregd and a signed-on client, the form's
// entries found by caption, typing and saving as a clerk would, and the boxes the modal seam recorded. Helpers
// that check fail the running test; a caller that must not go on after them asks QTest::currentTestFailed().
#pragma once

#include "platform/modal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

class AppWindows;
class QTemporaryDir;
class QWidget;
class TForm1;
namespace zeltest {
class LiveServer;
}

namespace e2e {

/// The texts of the boxes of one kind the seam has recorded, oldest first.
inline QStringList shownOf(platform::testing::Shown::Kind kind)
{
    QStringList out;
    for (const platform::testing::Shown& s : platform::testing::shown())
        if (s.kind == kind)
            out.append(s.text);
    return out;
}

/// Fails the running test with what the seam saw go wrong (a box nobody answered, a second modal loop).
inline void verifyNoProblems()
{
    const QStringList problems = platform::testing::problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

/// Starts `server` with `patients` demo patients; the client's shortcut and connect files go to `dir`, where none
/// are, so the client takes only the command line.
void startServer(zeltest::LiveServer& server, const QTemporaryDir& dir, int patients = 50);
/// Opens the client's windows against `server`, signed on (through the seam) as the demo user of `role`.
void signOn(std::unique_ptr<AppWindows>& windows, const zeltest::LiveServer& server, const QString& role);
/// Both, with the seam answering the client's boxes: the usual start of a suite.
void startSignedOn(zeltest::LiveServer& server, const QTemporaryDir& dir, std::unique_ptr<AppWindows>& windows,
    const QString& role, int patients = 50);
/// Drops what the last test left on the form without a word from the test's side, and forgets the seam's record.
void clearForm(TForm1& form);

/// Builds the form `name` from the Forms menu.
void chooseForm(TForm1& form, const QString& name);
/// The entry control of the field whose caption is `caption`; null when the form has none.
QWidget* entry(TForm1& form, const QString& caption);
/// The entry's text, or "<no control>".
QString textOf(TForm1& form, const QString& caption);
/// Replaces the entry's text by typing `text`, and checks that the field counts as changed.
void type(TForm1& form, const QString& caption, const QString& text);
/// Triggers Save, answering its box with OK; the last message shown, or "" when there was none.
QString save(TForm1& form);

} // namespace e2e
