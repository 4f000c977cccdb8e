// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace zeltest {

/// Types `text` into `widget` as key events, one character each; QTest::keyClicks only knows ASCII.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

/// Shows `window` and makes it the active one, waiting for Qt's own active window: Windows calls a window active as
/// soon as it is shown, Qt moves the focus there only when it has handled that activation.
inline void activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

} // namespace zeltest
