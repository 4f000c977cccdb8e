// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Every dialog stands wholly on the screen of the window it was opened from, on two screens side by side.
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/onscreen.h"
#include "dialogs/workspace.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QStyleFactory>
#include <QtTest>

namespace {

// Runs Qt Test cases that open dialogs from a main window on an offscreen platform with two
// screens and check where their frames land. main() sets the platform up before the QApplication
// exists; initTestCase then finds both screens and calls keepDialogsOnScreen() once, which the
// later cases rely on. Each case or data row gets a new main window from init, and cleanup
// destroys it afterwards. A typical case moves and shows that window, shows a dialog owned by it,
// and hands the dialog to wholeOn, whose text, if not empty, becomes the failure message.
QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// The result is empty when the frame fits, so callers test isEmpty() and print the text otherwise.
// `screen` must not be null, which is why initTestCase has to find both screens first.
QString wholeOn(const QWidget* window, const QScreen* screen)
{
    // The frame includes the title bar and borders; geometry() would miss a title bar lying above
    // the screen.
    const QRect frame = window->frameGeometry();
    const QRect area = screen->availableGeometry();
    if (area.contains(frame))
        return QString();
    return QStringLiteral("frame %1,%2 %3x%4 is not inside %5 %6,%7 %8x%9")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen->name())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

} // namespace

class TestOnScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selectPatientOnItsOwnersScreen_data();
    void selectPatientOnItsOwnersScreen();
    void anyDialogIsBroughtBack_data();
    void anyDialogIsBroughtBack();
    void dialogLargerThanTheScreenKeepsItsTitleBar();
    void aPlacedDialogGoesToItsOwnersScreen();
    void mainWindowsAreLeftWhereTheyAre();

private:
    std::unique_ptr<QMainWindow> mMain;
    Workspace mWorkspace;
    QScreen* mLeft = nullptr;
    QScreen* mRight = nullptr;
};

void TestOnScreen::initTestCase()
{
    mLeft = screenNamed(QStringLiteral("left"));
    mRight = screenNamed(QStringLiteral("right"));
    QVERIFY2(mLeft && mRight, "the offscreen platform has the two screens of twoscreens.json");
    // Called once for the whole run: the plain QDialogs below ask for no placement themselves, yet
    // are expected to be moved.
    keepDialogsOnScreen();
}

void TestOnScreen::init()
{
    mMain = std::make_unique<QMainWindow>();
    mMain->resize(645, 400);
}

// The cases keep their dialogs on the stack as children of this window, so the dialogs are gone
// before it is. If the window went first, it would delete stack objects.
void TestOnScreen::cleanup() { mMain.reset(); }

void TestOnScreen::selectPatientOnItsOwnersScreen_data()
{
    // Where the main window stands (frame corner) when the dialog is created, and where when it is shown.
    QTest::addColumn<QPoint>("createdBeside");
    QTest::addColumn<QPoint>("shownBeside");
    QTest::addColumn<QString>("screen");
    QTest::newRow("main at the left screen's right edge") << QPoint(370, 300) << QPoint(370, 300) << "left";
    QTest::newRow("main at the right screen's right edge") << QPoint(1650, 600) << QPoint(1650, 600) << "right";
    // The dialog is created while the window is at x 1650 and shown after it went to x 100, so a
    // screen remembered from the constructor would be the wrong one.
    QTest::newRow("main moved to the left screen since") << QPoint(1650, 600) << QPoint(100, 350) << "left";
    QTest::newRow("main moved to the right screen since") << QPoint(10, 10) << QPoint(1100, 20) << "right";
}

void TestOnScreen::selectPatientOnItsOwnersScreen()
{
    QFETCH(QPoint, createdBeside);
    QFETCH(QPoint, shownBeside);
    QFETCH(QString, screen);
    mMain->move(createdBeside);
    mMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
    TForm2 dialog(mWorkspace, mMain.get());
    mMain->move(shownBeside);
    // The window's screen may change only once events are handled, so this retries before the
    // dialog is shown.
    QTRY_COMPARE(mMain->screen()->name(), screen);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString off = wholeOn(&dialog, screenNamed(screen));
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestOnScreen::anyDialogIsBroughtBack_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("off the right edge") << QPoint(900, 200);
    QTest::newRow("off the bottom") << QPoint(200, 700);
    QTest::newRow("off the top left") << QPoint(-150, -60);
    QTest::newRow("on the other screen") << QPoint(1500, 300);
    QTest::newRow("already inside stays") << QPoint(300, 200);
}

void TestOnScreen::anyDialogIsBroughtBack()
{
    QFETCH(QPoint, at);
    mMain->move(50, 50);
    mMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
    QDialog dialog(mMain.get());
    dialog.resize(400, 300);
    dialog.move(at);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString off = wholeOn(&dialog, mLeft);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    // The rectangle is the frame as it would lie at the requested place. For (300, 200) it fits
    // and the dialog must be exactly there; for (900, 200) it would run to x 1300 or beyond, and
    // the check above decides alone.
    if (QRect(at, dialog.frameGeometry().size()).intersects(mLeft->availableGeometry())
        && mLeft->availableGeometry().contains(QRect(at, dialog.frameGeometry().size())))
        QCOMPARE(dialog.frameGeometry().topLeft(), at); // a dialog on the screen is not moved
}

void TestOnScreen::dialogLargerThanTheScreenKeepsItsTitleBar()
{
    mMain->move(50, 50);
    mMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
    QDialog dialog(mMain.get());
    dialog.resize(1200, 900);
    dialog.move(300, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A frame that cannot fit has to overflow somewhere: right and bottom may be cut off, but the
    // top left corner, and with it the title bar, stays reachable.
    QCOMPARE(dialog.frameGeometry().topLeft(), mLeft->availableGeometry().topLeft());
}

void TestOnScreen::aPlacedDialogGoesToItsOwnersScreen()
{
    // A place beside the owner that lies on the other screen is taken back to the owner's.
    mMain->move(300, 100);
    mMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
    QDialog dialog(mMain.get());
    dialog.resize(400, 300);
    placeOnScreen(&dialog, QPoint(1200, 100));
    QCOMPARE(ownerScreen(&dialog), mLeft);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString off = wholeOn(&dialog, mLeft);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestOnScreen::mainWindowsAreLeftWhereTheyAre()
{
    // Only dialogs are kept on screen; a main window goes where the clerk drags it.
    mMain->move(900, 100);
    mMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(mMain.get()));
    // At 645 wide the window runs from x 900 to at least 1545, and even so it must not be moved.
    QCOMPARE(mMain->frameGeometry().topLeft(), QPoint(900, 100));
}

int main(int argc, char** argv)
{
    // Two screens side by side, before the application picks its platform.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + ZEL_SCREENS_FILE);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TestOnScreen test;
    // qExec returns non-zero when a case fails, and that becomes the exit code the test runner
    // sees.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onscreen.moc"
