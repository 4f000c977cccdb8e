// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/entrywatch.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>

namespace {

enum class After { Nothing, StayInFirst, MoveToSecond, EnterSecond };

} // namespace

Q_DECLARE_METATYPE(After)

class TestEnterQueue : public QObject {
    Q_OBJECT

private slots:
    void heldUntilTheCallIsOver_data();
    void heldUntilTheCallIsOver();
    void heldWhileADialogIsInFront();
};

void TestEnterQueue::heldUntilTheCallIsOver_data()
{
    QTest::addColumn<bool>("callRunning");
    QTest::addColumn<After>("after"); // what happens while the call still runs
    QTest::addColumn<QStringList>("ranDuringCall");
    QTest::addColumn<QStringList>("ranAfterCall");
    QTest::newRow("line free: at once") << false << After::Nothing << QStringList { "first" }
                                        << QStringList { "first" };
    QTest::newRow("call running: once, after it")
        << true << After::StayInFirst << QStringList {} << QStringList { "first" };
    QTest::newRow("clerk moved on: dropped") << true << After::MoveToSecond << QStringList {} << QStringList {};
    QTest::newRow("a later enter replaces it")
        << true << After::EnterSecond << QStringList {} << QStringList { "second" };
}

void TestEnterQueue::heldUntilTheCallIsOver()
{
    QFETCH(bool, callRunning);
    QFETCH(After, after);
    QFETCH(QStringList, ranDuringCall);
    QFETCH(QStringList, ranAfterCall);

    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    second->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus(Qt::TabFocusReason);

    bool running = callRunning;
    fields::EnterQueue queue(&window, [&running] { return running; });
    QStringList ran;
    queue.enter(first, [&ran] { ran << QStringLiteral("first"); });
    if (after == After::MoveToSecond)
        second->setFocus(Qt::TabFocusReason);
    if (after == After::EnterSecond) {
        second->setFocus(Qt::TabFocusReason);
        queue.enter(second, [&ran] { ran << QStringLiteral("second"); });
    }
    QTest::qWait(100);
    QCOMPARE(ran, ranDuringCall);
    QCOMPARE(queue.holding(), callRunning);

    running = false;
    queue.callEnded();
    // Run or dropped, the kept enter is gone once the queue has seen the call end.
    QTRY_VERIFY(!queue.holding());
    QCOMPARE(ran, ranAfterCall);
}

void TestEnterQueue::heldWhileADialogIsInFront()
{
    // A quick call is over before its dialog shows; an enter behind that dialog waits for it to close.
    QWidget window;
    auto* box = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::TabFocusReason);
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);

    fields::EnterQueue queue(&window, [] { return false; });
    QStringList ran;
    queue.enter(box, [&ran] { ran << QStringLiteral("box"); });
    QTest::qWait(100);
    QCOMPARE(ran, QStringList {});
    QVERIFY(queue.holding());

    dialog.reject();
    window.activateWindow();
    QTRY_COMPARE(ran, QStringList { "box" });
    QVERIFY(!queue.holding());
}

int runEnterQueueTests(int argc, char** argv)
{
    TestEnterQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_enterqueue.moc"
