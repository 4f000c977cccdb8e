// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Where the reference list stands beside the window that asked for it, and how wide it grows.
#include "dialogs/reflist_place.h"

#include <QtTest>

class TestRefListPlace : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void listWidth_data();
    void listWidth();
};

void TestRefListPlace::placement_data()
{
    QTest::addColumn<QRect>("usual");
    QTest::addColumn<QRect>("asking");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1024, 768);
    const QSize list(200, 480);
    // The multiple-field dialog's usual place for the list (its left + 395) lies over its entry boxes.
    const QRect dialog(330, 260, 550, 330);
    QTest::newRow("usual place clear of the window and on the screen")
        << QRect(QPoint(650, 50), list) << QRect(0, 0, 645, 740) << screen << QRect(QPoint(650, 50), list);
    // The dialog covers x from 330 to 880, and a gap of 5 is kept. On the right the list would end
    // at 885 + 200 = 1085, past 1024; on the left it starts at 330 - 5 - 200 = 125, level with the
    // dialog's top.
    QTest::newRow("over the dialog: on its left when the right has no room")
        << QRect(QPoint(725, 310), list) << dialog << screen << QRect(QPoint(125, 260), list);
    QTest::newRow("over the dialog: on its right when there is room")
        << QRect(QPoint(495, 130), list) << QRect(100, 80, 550, 330) << screen << QRect(QPoint(655, 80), list);
    // From y 430 a height of 480 would end at 910, so the list moves up to 768 - 480 = 288.
    QTest::newRow("beside the dialog and moved up to end on the screen")
        << QRect(QPoint(725, 480), list) << QRect(330, 430, 550, 330) << screen << QRect(QPoint(125, 288), list);
    // The free width is 330 - 5 = 325 on the left and 1024 - 885 = 139 on the right, so 420
    // shrinks to 325.
    QTest::newRow("no side has room for the width: the wider side, narrowed")
        << QRect(QPoint(725, 310), QSize(420, 480)) << dialog << screen << QRect(QPoint(0, 260), QSize(325, 480));
    // The sides leave 95 and 69, both below 200, so the list takes 200 and overlaps the window.
    QTest::newRow("no side has room even when narrowed: the wider side, the designed width kept, on the screen")
        << QRect(QPoint(500, 20), QSize(300, 480)) << QRect(100, 20, 850, 500) << screen
        << QRect(QPoint(0, 20), QSize(200, 480));
    QTest::newRow("off the screen beside the main window: moved to its left")
        << QRect(QPoint(905, 50), list) << QRect(300, 0, 600, 740) << screen << QRect(QPoint(95, 0), list);
    // Both sides have room here, so this row also fixes that the right is taken first.
    QTest::newRow("second screen to the right")
        << QRect(QPoint(1024 + 725, 310), list) << QRect(1024 + 330, 260, 550, 330) << QRect(1024, 0, 1280, 1024)
        << QRect(QPoint(1024 + 885, 260), list);
    QTest::newRow("no screen known: the usual place")
        << QRect(QPoint(725, 310), list) << dialog << QRect() << QRect(QPoint(725, 310), list);
    QTest::newRow("no asking window: only kept on the screen")
        << QRect(QPoint(900, 500), list) << QRect() << screen << QRect(QPoint(824, 288), list);
}

void TestRefListPlace::placement()
{
    QFETCH(QRect, usual);
    QFETCH(QRect, asking);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect got = reflist::placement(usual, 200, asking, available);
    QCOMPARE(got, expected);
    // A null rectangle contains nothing, so the check is left out for the row without a screen.
    if (!available.isNull())
        QVERIFY(available.contains(got));
}

void TestRefListPlace::listWidth_data()
{
    QTest::addColumn<int>("widestText");
    QTest::addColumn<int>("expected");
    QTest::newRow("short rows keep the designed width") << 60 << reflist::kMinWidth;
    // The sum is 294; 6 and 14 are the values that listWidth() below passes in, with the 6 counted
    // twice.
    QTest::newRow("a long row widens the list") << 260 << 260 + 2 * 6 + 14 + 8;
    QTest::newRow("a very long row stops at the widest list") << 900 << reflist::kMaxWidth;
}

void TestRefListPlace::listWidth()
{
    QFETCH(int, widestText);
    QFETCH(int, expected);
    const int width = reflist::listWidth(widestText, 6, 14);
    QCOMPARE(width, expected);
    // Below the widest list the row fits whole; at it, the rest is cut (and shown as the row's tip).
    QCOMPARE(reflist::textRoom(width, 6, 14) >= widestText, width < reflist::kMaxWidth);
}

// Only rectangles and integers are used, so no application object is needed.
QTEST_APPLESS_MAIN(TestRefListPlace)
#include "tst_reflist_place.moc"
