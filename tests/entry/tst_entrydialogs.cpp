// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The entry dialogs from the main window, against a fake listener: where the reference list stands and where its
// picks go, the multiple-field dialog's opening and hand-back, the insurance form, and the focus rules that keep
// each dialog to one opening.
#include "tests/entry/whenshown.h"
#include "tests/support/fakelistener.h"

#include "app/appwindows.h"
#include "app/zel1.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "fields/fieldediting.h"
#include "fields/unsavedlines.h"
#include "platform/modal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using platform::testing::Shown;

using zeltest::FakeListener;

namespace {

const std::vector<std::string> kForm = {
    "NAME^.01^^^F^0",
    "MARITAL STATUS^.05^^Pick one^DIC(11,^0",
    "ALIAS^1^^^2.01^2",
    "ZIP CODE^.116^^^F^0",
    "INSURANCE TYPE^.3121^^^2.312^58",
    "STATE^.115^^^DIC(5,^0",
    "REMARKS^.091^^^^0",
};

void focusIn(QWidget* box, Qt::FocusReason reason)
{
    QFocusEvent in(QEvent::FocusIn, reason);
    QApplication::sendEvent(box, &in);
}

void focusOut(QWidget* box, Qt::FocusReason reason)
{
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(box, &out);
}

QStringList shownOf(Shown::Kind kind)
{
    QStringList out;
    for (const Shown& s : platform::testing::shown())
        if (s.kind == kind)
            out << s.text;
    return out;
}

} // namespace

class TestEntryDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void insuranceListsAreFetchedOnceAtCreation();
    void pointerFieldShowsTheListBesideTheWindow();
    void typingJumpsToTheFirstMatchingRow();
    void downArrowTakesTheKeyboardToTheList();
    void typingInTheFieldMovesTheList();
    void subFieldKeysActOnTheListOnly();
    void listClosesWhenItsFieldGoes_data();
    void listClosesWhenItsFieldGoes();
    void listNeverTakesTheKeyboardUnasked();
    void longRowsShowWhole();
    void keysTheHelpNamesWork_data();
    void keysTheHelpNamesWork();
    void secondRequestRefillsAndRetargets();
    void enterWithoutSelectionEmptiesTheField();
    void closeBoxKeepsRowsAndWritesNothing();
    void pickIntoARebuiltFormWritesNothing();
    void focusWithTheWindowOrMenuBarIsNoEntryOrExit();
    void clickThatBringsTheWindowBackEntersTheField();
    void multipleDialogOpensWithItsRowsAndHandsBack();
    void closingWithoutAddLeavesTheBox();
    void typingGoesOnInTheFirstRowAfterAddOrAnother();
    void keyboardAloneAddsAndFinishes();
    void pointerSubFieldListIsUsableWhileTheDialogIsModal();
    void dialogHelpAndDoubleClick();
    void manySubFieldsGrowTheDialog();
    void caretAndControlCharactersAreRefused();
    void insuranceFormAppendsBlocksAndEscCancels();
    void postalButtonFillsTheBillingAddress();
    void loadAsksBeforeDroppingUnsavedLines();
    void realClickOpensTheDialogOnce();

private:
    TForm1& main() { return mWindows->mainWindow(); }
    QLineEdit* box(int n) { return qobject_cast<QLineEdit*>(fields::findEntry(main().fieldHost(), n)); }
    TForm3* refList() { return main().dialogs().referenceList; }
    TForm4* multiple() { return main().dialogs().multipleInput; }
    TForm7* insurance() { return main().dialogs().insurance; }
    int callsOf(const std::string& name, std::string* lastParam = nullptr);
    /// Runs `inside` once the modal dialog `dialog` is up; fails the test if it never comes.
    void whenShown(QWidget* dialog, std::function<void()> inside)
    {
        entrytest::whenShown(dialog, std::move(inside), 200);
    }
    void buildForm();

    QTemporaryDir mDir;
    std::unique_ptr<FakeListener> mVista;
    std::unique_ptr<AppWindows> mWindows;
};

void TestEntryDialogs::initTestCase()
{
    platform::testing::enable(true);
    QVERIFY(mDir.isValid());
    qputenv("ZELREG_SHORTCUT", mDir.filePath(QStringLiteral("no-such.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", mDir.filePath(QStringLiteral("no-such.txt")).toLocal8Bit());
    mVista = std::make_unique<FakeListener>();
    mVista->answerUnscripted(FakeListener::namingTheProcedure);
    mVista->script(
        "QZ REG MAIN", { FakeListener::lines({ "0^CLERK^STN^ENTRY^9", "[FORMS]", "ENTRY", "[ID]", "NAME" }) });
    mVista->script("QZ REG NEW PT", { FakeListener::lines(kForm) });
    mVista->script(
        "QZ REG PF", { FakeListener::lines({ "DIVORCED", "MARRIED", "NEVER MARRIED", "NEW^ROW", "WIDOWED" }) });
    mVista->script("QZ REG MF",
        { FakeListener::lines({ "ALIAS^2.01;.01^^^F^0", "ALIAS SSN^2.01;1^^^F^0", "ALIAS STATE^2.01;5^^^DIC(5,^0" }) });
    mVista->script("QZ REG GPDM", { FakeListener::lines({ "1^ALIAS^DOE,JANE^123" }) });
    mVista->script("QZ REG MISC",
        { FakeListener::lines({ "HEAD", "ZETA CARE", "ALPHA HEALTH", "[TYPE OF PLAN]", "TRICARE", "[TYPE OF COVERAGE]",
            "DENTAL", "[STATE]", "TEXAS", "[GUARANTOR]", "VETERAN", "[END ()]" }) });
    mVista->script("QZ REG ZIP", { FakeListener::lines({ "TEXAS", "TRAVIS", "AUSTIN", "EXTRA" }) });
    mVista->script("QZ REG GPD", { FakeListener::lines({ "NAME^DOE,JOHN" }) });
    platform::testing::setNextSignOn(platform::SignOnReply { QByteArray("ANY1"), QByteArray("any1!") });
    mWindows = std::make_unique<AppWindows>(
        QStringList { QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(mVista->port()) });
    QVERIFY(mWindows->running());
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
}

void TestEntryDialogs::init()
{
    platform::testing::reset();
    buildForm();
    platform::testing::reset(); // a question about the last test's work is not this test's business
    mVista->clearReceived();
}

void TestEntryDialogs::cleanup()
{
    refList()->hide();
    const QStringList problems = platform::testing::problems();
    platform::testing::reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestEntryDialogs::buildForm()
{
    // What a test left typed or entered is dropped without a word from the test's side.
    if (main().hasUnsavedWork())
        platform::testing::setNextAnswer(platform::Answer::Yes);
    main().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    QVERIFY(!main().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
    main().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().first()->trigger();
    QCOMPARE(main().fieldLines().size(), int(kForm.size()));
}

int TestEntryDialogs::callsOf(const std::string& name, std::string* lastParam)
{
    int n = 0;
    for (const FakeListener::Received& call : mVista->calls()) {
        if (call.request.name != name)
            continue;
        ++n;
        if (lastParam)
            *lastParam = call.request.params.empty() ? std::string() : call.request.params.front().value;
    }
    return n;
}

void TestEntryDialogs::insuranceListsAreFetchedOnceAtCreation()
{
    // Created at start-up with the lists of that moment; entering the field fetches nothing.
    QCOMPARE(insurance()->cbxInsCo->count(), 2);
    QCOMPARE(insurance()->cbxInsCo->itemText(0), QStringLiteral("ALPHA HEALTH")); // kept in alphabetical order
    QCOMPARE(insurance()->cbxBillState->itemText(0), QStringLiteral("TEXAS"));
    QCOMPARE(insurance()->cbxGuarantor->itemText(0), QStringLiteral("VETERAN"));
    QCOMPARE(insurance()->eEffDate->text(), QStringLiteral("NOW"));
    QVERIFY(!insurance()->eGrpPolicy->isEnabled());
}

void TestEntryDialogs::pointerFieldShowsTheListBesideTheWindow()
{
    focusIn(box(1), Qt::TabFocusReason);
    std::string param;
    QCOMPARE(callsOf("QZ REG PF", &param), 1);
    QCOMPARE(param, std::string("DIC(11,")); // the whole type descriptor
    QVERIFY(refList()->isVisible());
    QCOMPARE(refList()->windowTitle(), QStringLiteral("Reference List"));
    QCOMPARE(refList()->size(), QSize(192, 450));
    QCOMPARE(refList()->lbxReference->count(), 5);
    QCOMPARE(refList()->lbxReference->item(3)->text(), QStringLiteral("NEW^ROW")); // rows verbatim
    const QRect frame = main().frameGeometry();
    const QRect screen = main().screen()->availableGeometry();
    const QPoint wanted(frame.left() + frame.width() + 5, frame.top() + 50);
    if (screen.contains(QRect(wanted, refList()->frameGeometry().size())))
        QCOMPARE(refList()->frameGeometry().topLeft(), wanted);
    QVERIFY(screen.contains(refList()->frameGeometry()));
    QCOMPARE(main().workspace().refTargetForm, Workspace::kTargetMain);
    QCOMPARE(main().workspace().refTargetName, QStringLiteral("elbl1"));

    // Double-click on a row writes it whole, with the changed mark, and empties and hides the list.
    QListWidget* list = refList()->lbxReference;
    QListWidgetItem* row = list->item(3);
    list->setCurrentItem(row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    QCOMPARE(box(1)->text(), QStringLiteral("NEW^ROW"));
    QVERIFY(fields::isChanged(box(1)));
    QVERIFY(!refList()->isVisible());
    QCOMPARE(list->count(), 0);

    // A field whose descriptor is empty asks nothing.
    mVista->clearReceived();
    main().pointerFile(box(6));
    QCOMPARE(callsOf("QZ REG PF"), 0);
}

void TestEntryDialogs::typingJumpsToTheFirstMatchingRow()
{
    focusIn(box(1), Qt::TabFocusReason);
    ReferenceListBox* list = refList()->lbxReference;
    QTest::keyClicks(list, "ne");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEVER MARRIED"));
    QTest::keyClicks(list, "w");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEW^ROW"));
    QTest::keyClicks(list, "x"); // nothing starts with "NEWX": the selection stays
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEW^ROW"));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(list, "m"); // after a pause the typing starts again
    QCOMPARE(list->currentItem()->text(), QStringLiteral("MARRIED"));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(box(1)->text(), QStringLiteral("MARRIED"));
    QVERIFY(!refList()->isVisible());
    // The next field's list starts its own search at once, with nothing left of the last one.
    QTest::keyClicks(list, "d");
    focusIn(box(5), Qt::TabFocusReason);
    QTest::keyClicks(list, "w");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("WIDOWED"));
}

void TestEntryDialogs::downArrowTakesTheKeyboardToTheList()
{
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    box(1)->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(refList()->isVisible());
    // Shown beside the field, the focus stays in it (the offscreen platform activates every window it shows).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QCOMPARE(QApplication::focusWidget(), box(1));
    QVERIFY(!main().toReferenceList(box(5))); // not the field the list is for: an ordinary key there
    QTest::keyClick(box(1), Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), refList()->lbxReference);
    QCOMPARE(refList()->lbxReference->currentRow(), 0);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Down);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Return);
    QCOMPARE(box(1)->text(), QStringLiteral("MARRIED"));
    QVERIFY(!refList()->isVisible());
}

void TestEntryDialogs::typingInTheFieldMovesTheList()
{
    focusIn(box(1), Qt::TabFocusReason);
    QVERIFY(refList()->isVisible());
    ReferenceListBox* list = refList()->lbxReference;
    QVERIFY(!list->currentItem());
    QTest::keyClicks(box(1), "ne");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEVER MARRIED"));
    QVERIFY(list->currentItem()->isSelected());
    QTest::keyClicks(box(1), "w");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEW^ROW"));
    QTest::keyClicks(box(1), "x"); // nothing starts with "NEWX": no row is chosen
    QVERIFY(!list->currentItem() || !list->currentItem()->isSelected());
    // Enter with no row that the text starts: an ordinary key, the text and the list stay.
    QTest::keyClick(box(1), Qt::Key_Return);
    QCOMPARE(box(1)->text(), QStringLiteral("newx"));
    QVERIFY(refList()->isVisible());
    QTest::keyClick(box(1), Qt::Key_Backspace);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("NEW^ROW"));
    // Enter picks the chosen row, whole, as a double-click would.
    QTest::keyClick(box(1), Qt::Key_Return);
    QCOMPARE(box(1)->text(), QStringLiteral("NEW^ROW"));
    QVERIFY(fields::isChanged(box(1)));
    QVERIFY(!refList()->isVisible());

    // Esc closes the list; the field keeps what was typed, and the rows stay for the next request.
    box(5)->clear();
    focusIn(box(5), Qt::TabFocusReason);
    QTest::keyClicks(box(5), "wi");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("WIDOWED"));
    QTest::keyClick(box(5), Qt::Key_Escape);
    QVERIFY(!refList()->isVisible());
    QCOMPARE(box(5)->text(), QStringLiteral("wi"));
    QCOMPARE(list->count(), 5);
    // With the list closed, the keys are ordinary ones again.
    QTest::keyClicks(box(5), "d");
    QTest::keyClick(box(5), Qt::Key_Return);
    QCOMPARE(box(5)->text(), QStringLiteral("wid"));
    // Typing in another field than the one the list is for moves nothing.
    focusIn(box(1), Qt::TabFocusReason);
    QTest::keyClicks(box(5), "o");
    QVERIFY(!list->currentItem() || !list->currentItem()->isSelected());
}

void TestEntryDialogs::subFieldKeysActOnTheListOnly()
{
    QString picked;
    bool openAfterEsc = true;
    bool dialogAfterEsc = false;
    whenShown(multiple(), [&] {
        auto* state = multiple()->findChild<QLineEdit*>(QStringLiteral("elbl2"));
        QVERIFY(state);
        focusIn(state, Qt::TabFocusReason);
        QVERIFY(refList()->isVisible());
        QTest::keyClicks(state, "M");
        QCOMPARE(refList()->lbxReference->currentItem()->text(), QStringLiteral("MARRIED"));
        // Esc closes the list, not the dialog.
        QTest::keyClick(state, Qt::Key_Escape);
        openAfterEsc = refList()->isVisible();
        dialogAfterEsc = multiple()->isVisible();
        focusIn(state, Qt::TabFocusReason);
        state->clear();
        QTest::keyClicks(state, "never");
        QTest::keyClick(state, Qt::Key_Enter, Qt::KeypadModifier);
        picked = state->text();
        multiple()->sbAddClick();
        multiple()->sbFinishedClick();
    });
    main().multipleField(box(2));
    QVERIFY(!openAfterEsc);
    QVERIFY(dialogAfterEsc);
    QCOMPARE(picked, QStringLiteral("NEVER MARRIED"));
    QCOMPARE((*main().workspace().mults).last(), QStringLiteral("ALIAS STATE(2.01;5):NEVER MARRIED^"));
}

void TestEntryDialogs::listClosesWhenItsFieldGoes_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("Clear") << 0;
    QTest::newRow("another form built") << 1;
    QTest::newRow("the insurance form opens") << 2;
    QTest::newRow("the multiple-field dialog opens") << 3;
    QTest::newRow("the multiple-field dialog's Finished") << 4;
    QTest::newRow("the multiple-field dialog's Add") << 5;
}

void TestEntryDialogs::listClosesWhenItsFieldGoes()
{
    QFETCH(int, way);
    bool openInside = true;
    if (way <= 3) {
        focusIn(box(1), Qt::TabFocusReason);
        QVERIFY(refList()->isVisible());
    }
    switch (way) {
    case 0:
        main().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
        break;
    case 1:
        main().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().first()->trigger();
        break;
    case 2:
        whenShown(insurance(), [&] {
            openInside = refList()->isVisible();
            QTest::keyClick(insurance()->ePolicy, Qt::Key_Escape);
        });
        main().insurForm(box(4));
        QVERIFY(!openInside);
        break;
    case 3:
    case 4:
    case 5:
        whenShown(multiple(), [&] {
            openInside = refList()->isVisible();
            auto* state = multiple()->findChild<QLineEdit*>(QStringLiteral("elbl2"));
            focusIn(state, Qt::TabFocusReason);
            if (way == 5) {
                multiple()->sbAddClick();
                openInside = refList()->isVisible();
            } else {
                QVERIFY(refList()->isVisible());
                multiple()->sbFinishedClick();
            }
        });
        main().multipleField(box(2));
        QVERIFY(!openInside);
        break;
    }
    QVERIFY(!refList()->isVisible());
    QCOMPARE(refList()->lbxReference->count(), 0);
}

void TestEntryDialogs::listNeverTakesTheKeyboardUnasked()
{
    QCursor::setPos(0, 0); // the pointer away from where the list stands
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    box(1)->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(refList()->isVisible());
    QVERIFY(!refList()->frameGeometry().contains(QCursor::pos()));
    // The offscreen platform activates every window it shows, as some window managers do; the keyboard comes
    // back to the field.
    QTRY_VERIFY(main().isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), box(1));
    // A window manager handing the activation to the list when another window closes: the same.
    refList()->activateWindow();
    QTRY_VERIFY(main().isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), box(1));
    QVERIFY(refList()->isVisible());
    QCOMPARE(callsOf("QZ REG PF"), 1); // the focus coming back is no new entry
    // Asked for with Down, the list keeps it; Esc there gives it back to the field.
    QTest::keyClick(box(1), Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), refList()->lbxReference);
    QTest::qWait(50);
    QCOMPARE(QApplication::focusWidget(), refList()->lbxReference);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Escape);
    QVERIFY(!refList()->isVisible());
    QTRY_VERIFY(main().isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), box(1));
    QCOMPARE(callsOf("QZ REG PF"), 1);
}

void TestEntryDialogs::longRowsShowWhole()
{
    const std::string longRow = "NATIVE HAWAIIAN OR OTHER PACIFIC ISLANDER";
    const std::string tooLong(200, 'W');
    mVista->script("QZ REG PF", { FakeListener::lines({ "ASIAN", longRow, tooLong }) });
    focusIn(box(1), Qt::TabFocusReason);
    mVista->script(
        "QZ REG PF", { FakeListener::lines({ "DIVORCED", "MARRIED", "NEVER MARRIED", "NEW^ROW", "WIDOWED" }) });
    ReferenceListBox* list = refList()->lbxReference;
    const QRect screen = main().screen()->availableGeometry();
    const QRect frame = refList()->frameGeometry();
    const QRect mainFrame = main().frameGeometry();
    QVERIFY(screen.contains(frame));
    // Wider than designed where the screen has room beside the window; never over it when it has.
    const int room = std::max(screen.right() - mainFrame.right(), mainFrame.left() - screen.left()) - 5;
    if (room >= frame.width()) {
        QVERIFY(!frame.intersects(mainFrame));
        QVERIFY(refList()->width() > 192);
    }
    // Each row shows whole or carries its whole text as its tool tip; the one too long for any list has the tip.
    for (int row = 0; row < list->count(); ++row) {
        const QString text = list->item(row)->text();
        const bool whole = list->fontMetrics().horizontalAdvance(text) + 6 <= list->viewport()->width();
        QVERIFY2(whole || list->item(row)->toolTip() == text, qPrintable(text));
    }
    QCOMPARE(list->item(2)->toolTip(), QString::fromStdString(tooLong));
    QCOMPARE(list->item(0)->toolTip(), QString());
}

void TestEntryDialogs::keysTheHelpNamesWork_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("window"); // 1 the main window, 4 the multiple-field dialog, 7 the insurance form
    QTest::newRow("registering a patient") << "REROVA_ZQ_Help.html" << 1;
    QTest::newRow("multiple-field input") << "REROVA_QZ_Help.html" << 4;
}

void TestEntryDialogs::keysTheHelpNamesWork()
{
    // Every Ctrl, F and Alt key a help page names is one the window has: a shortcut of its own or the
    // underlined letter of a menu entry or button. (The plain keys are each tested where they act.)
    QFETCH(QString, page);
    QFETCH(int, window);
    QFile file(QStringLiteral(ZEL_HELP_DIR "/") + page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QWidget* owner = window == 1 ? static_cast<QWidget*>(&main()) : static_cast<QWidget*>(multiple());
    QStringList mnemonics;
    for (const QAction* action : owner->findChildren<QAction*>())
        mnemonics << action->text();
    for (const QAbstractButton* button : owner->findChildren<QAbstractButton*>())
        mnemonics << button->text();
    int checked = 0;
    const QRegularExpression kbd(QStringLiteral("<kbd>([^<]+)</kbd>"));
    for (auto match = kbd.globalMatch(html); match.hasNext();) {
        const QString key = match.next().captured(1);
        if (key.startsWith(QLatin1String("Alt+"))) {
            const QString mark = u'&' + key.mid(4);
            const bool found = std::any_of(mnemonics.cbegin(), mnemonics.cend(),
                [&mark](const QString& text) { return text.contains(mark, Qt::CaseInsensitive); });
            QVERIFY2(found, qPrintable(page + ": " + key));
            ++checked;
        } else if (key.startsWith(QLatin1String("Ctrl+"))
            || QRegularExpression(QStringLiteral("^F\\d+$")).match(key).hasMatch()) {
            const QKeySequence sequence(key);
            bool found = false;
            for (const QAction* action : owner->findChildren<QAction*>())
                found = found || (action->shortcut() == sequence && action->isEnabled());
            for (const QShortcut* shortcut : owner->findChildren<QShortcut*>())
                found = found || shortcut->key() == sequence;
            QVERIFY2(found, qPrintable(page + ": " + key));
            ++checked;
        }
    }
    QVERIFY(checked >= (window == 1 ? 7 : 4));
}

void TestEntryDialogs::secondRequestRefillsAndRetargets()
{
    focusIn(box(1), Qt::TabFocusReason);
    focusIn(box(5), Qt::TabFocusReason);
    QCOMPARE(callsOf("QZ REG PF"), 2);
    QCOMPARE(main().workspace().refTargetName, QStringLiteral("elbl5"));
    refList()->lbxReference->setCurrentRow(0);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Enter);
    QCOMPARE(box(5)->text(), QStringLiteral("DIVORCED"));
    QCOMPARE(box(1)->text(), QString());
    QVERIFY(!fields::isChanged(box(1)));
}

void TestEntryDialogs::enterWithoutSelectionEmptiesTheField()
{
    QTest::keyClicks(box(1), "X");
    QVERIFY(fields::isChanged(box(1)));
    focusIn(box(1), Qt::TabFocusReason);
    refList()->lbxReference->clearSelection();
    QTest::keyClick(refList()->lbxReference, Qt::Key_Return);
    QCOMPARE(box(1)->text(), QString());
    QCOMPARE(fields::markOf(box(1)), fields::Mark::White);
}

void TestEntryDialogs::closeBoxKeepsRowsAndWritesNothing()
{
    QTest::keyClicks(box(1), "KEPT");
    focusIn(box(1), Qt::TabFocusReason);
    refList()->lbxReference->setCurrentRow(1);
    refList()->close();
    QVERIFY(!refList()->isVisible());
    QCOMPARE(refList()->lbxReference->count(), 5);
    QCOMPARE(box(1)->text(), QStringLiteral("KEPT"));
    // Esc in the list is the close box.
    focusIn(box(1), Qt::TabFocusReason);
    refList()->lbxReference->setCurrentRow(2);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Escape);
    QVERIFY(!refList()->isVisible());
    QCOMPARE(refList()->lbxReference->count(), 5);
    QCOMPARE(box(1)->text(), QStringLiteral("KEPT"));
}

void TestEntryDialogs::pickIntoARebuiltFormWritesNothing()
{
    focusIn(box(1), Qt::TabFocusReason);
    buildForm(); // the same form again: a new box under the old name
    QVERIFY(box(1));
    refList()->lbxReference->setCurrentRow(1);
    refList()->pick();
    QCOMPARE(box(1)->text(), QString());
    QVERIFY(!refList()->isVisible());
    QCOMPARE(refList()->lbxReference->count(), 0);
}

void TestEntryDialogs::focusWithTheWindowOrMenuBarIsNoEntryOrExit()
{
    // Focus that comes back to the box it left with, from a popup or from the menu bar opens nothing.
    focusOut(box(1), Qt::ActiveWindowFocusReason);
    focusIn(box(1), Qt::ActiveWindowFocusReason);
    focusIn(box(1), Qt::PopupFocusReason);
    focusIn(box(1), Qt::MenuBarFocusReason);
    focusIn(box(2), Qt::MenuBarFocusReason);
    QCOMPARE(callsOf("QZ REG PF"), 0);
    QCOMPARE(callsOf("QZ REG MF"), 0);
    // Alt in the ZIP field hands the focus to the menu bar and back: no postal look-up either way.
    QTest::keyClicks(box(3), "78701");
    focusOut(box(3), Qt::MenuBarFocusReason);
    focusIn(box(3), Qt::MenuBarFocusReason);
    focusOut(box(3), Qt::PopupFocusReason);
    QCOMPARE(callsOf("QZ REG ZIP"), 0);
    focusOut(box(3), Qt::TabFocusReason); // leaving it does
    QCOMPARE(callsOf("QZ REG ZIP"), 1);
}

void TestEntryDialogs::clickThatBringsTheWindowBackEntersTheField()
{
    // The window went to the back with the ZIP field focused; a click on MARITAL STATUS brings it back, and the
    // focus arrives with the window: that is the clerk entering the field.
    focusOut(box(3), Qt::ActiveWindowFocusReason);
    focusIn(box(1), Qt::ActiveWindowFocusReason);
    QCOMPARE(callsOf("QZ REG PF"), 1);
    QVERIFY(refList()->isVisible());

    // The same when the window went to the back with no field focused (the selection dialog was in front).
    if (QWidget* focused = main().focusWidget())
        focused->clearFocus();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&main(), &deactivate);
    focusIn(box(5), Qt::ActiveWindowFocusReason);
    QCOMPARE(callsOf("QZ REG PF"), 2);
    QCOMPARE(main().workspace().refTargetName, QStringLiteral("elbl5"));
    // Coming back once more to the box it left with is no entry (the window goes, then its box loses focus).
    QApplication::sendEvent(&main(), &deactivate);
    focusOut(box(5), Qt::ActiveWindowFocusReason);
    focusIn(box(5), Qt::ActiveWindowFocusReason);
    QCOMPARE(callsOf("QZ REG PF"), 2);
}

void TestEntryDialogs::multipleDialogOpensWithItsRowsAndHandsBack()
{
    (*main().workspace().mults) << QStringLiteral("EARLIER LINE");
    QString caption;
    QStringList rows;
    QPoint at;
    whenShown(multiple(), [&] {
        caption = multiple()->windowTitle();
        at = multiple()->frameGeometry().topLeft();
        for (int i = 0; i < multiple()->lbxLastEntry->count(); ++i)
            rows << multiple()->lbxLastEntry->item(i)->text();
        auto* first = multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0"));
        QVERIFY(first);
        QTest::keyClicks(first, "ROE,A");
        multiple()->sbAddClick();
        QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0")), "ROE,B:X");
        QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl1")), "99");
        multiple()->sbAddClick();
        multiple()->sbFinishedClick();
    });
    focusIn(box(2), Qt::TabFocusReason);
    QCOMPARE(caption, QStringLiteral("Multiple Field Input: ALIAS"));
    QCOMPARE(rows, (QStringList { "1. ALIAS: DOE,JANE; ALIAS SSN: 123", "[New]" }));
    const QRect frame = main().frameGeometry();
    const QPoint wanted(frame.left() + frame.width() / 2 + 5, frame.top() + frame.height() / 3);
    if (main().screen()->availableGeometry().contains(QRect(wanted, multiple()->frameGeometry().size())))
        QCOMPARE(at, wanted);
    std::string param;
    QCOMPARE(callsOf("QZ REG MF", &param), 1);
    QCOMPARE(param, std::string("1^^ENTRY"));
    QCOMPARE(callsOf("QZ REG GPDM", &param), 1);
    QCOMPARE(param, std::string("ALIAS^1^"));
    QCOMPARE(main().workspace().multFieldKey, QStringLiteral("ALIAS^1"));
    QCOMPARE((*main().workspace().mults),
        (QStringList { "EARLIER LINE", "ALIAS(2.01;.01):ROE,A^", "ALIAS(2.01;.01):ROE,B:X^ALIAS SSN(2.01;1):99^" }));
    QCOMPARE(box(2)->text(), QStringLiteral("ROE,B")); // up to the colon
    QVERIFY(fields::isChanged(box(2)));
    QVERIFY(!multiple()->isVisible());
    QVERIFY(multiple()->lbxmMaster.isEmpty());
    QCOMPARE(callsOf("QZ REG MF"), 1); // the focus coming back opened nothing
}

void TestEntryDialogs::closingWithoutAddLeavesTheBox()
{
    // An insurance block is the last line: the box must not read it, whichever way the dialog closes.
    (*main().workspace().mults) << QStringLiteral("[Insurance]") << QStringLiteral("[EndInsurance]");
    QTest::keyClicks(box(2), "TYPED");
    for (int way = 0; way < 3; ++way) {
        whenShown(multiple(), [&, way] {
            QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0")), "NOT ADDED");
            if (way == 0)
                multiple()->sbFinishedClick();
            else if (way == 1)
                multiple()->sbCancelClick();
            else
                QTest::keyClick(multiple(), Qt::Key_Escape);
        });
        main().multipleField(box(2));
        QVERIFY(!multiple()->isVisible());
        QCOMPARE(box(2)->text(), QStringLiteral("TYPED"));
        QCOMPARE((*main().workspace().mults).size(), 2);
        QCOMPARE(shownOf(Shown::Kind::Error), QStringList {});
    }
}

void TestEntryDialogs::typingGoesOnInTheFirstRowAfterAddOrAnother()
{
    // The clerk types without clicking: at the opening, after Add (which rebuilds the focused row) and after
    // "Add another" policy, the keys go to the first entry box, not to the entry list or a destroyed row.
    (*main().workspace().mults).clear();
    QString atOpen;
    QString afterAdd;
    whenShown(multiple(), [&] {
        QWidget* focused = multiple()->focusWidget();
        atOpen = focused ? focused->objectName() : QString();
        QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl1")), "111");
        multiple()->sbAddClick();
        focused = multiple()->focusWidget();
        afterAdd = focused ? focused->objectName() : QString();
        if (focused)
            QTest::keyClicks(focused, "ROE,B");
        multiple()->sbAddClick();
        multiple()->sbFinishedClick();
    });
    main().multipleField(box(2));
    QCOMPARE(atOpen, QStringLiteral("elbl0"));
    QCOMPARE(afterAdd, QStringLiteral("elbl0"));
    QCOMPARE((*main().workspace().mults), (QStringList { "ALIAS SSN(2.01;1):111^", "ALIAS(2.01;.01):ROE,B^" }));

    (*main().workspace().mults).clear();
    QString afterAnother;
    whenShown(insurance(), [&] {
        insurance()->ePolicy->setFocus(Qt::MouseFocusReason); // the clerk clicked into the policy number
        QTest::keyClicks(insurance()->ePolicy, "P-1");
        platform::testing::setNextAnswer(platform::Answer::Yes);
        insurance()->Finished1->trigger();
        QWidget* focused = insurance()->focusWidget();
        afterAnother = focused ? focused->objectName() : QString();
        platform::testing::setNextAnswer(platform::Answer::No);
        insurance()->Finished1->trigger();
    });
    main().insurForm(box(4));
    QCOMPARE(afterAnother, QStringLiteral("cbxInsCo"));

    // A pointer sub-field first: the opening leaves it alone, so no list is asked for before the clerk enters it.
    mVista->script("QZ REG MF", { FakeListener::lines({ "ALIAS STATE^2.01;5^^^DIC(5,^0", "ALIAS^2.01;.01^^^F^0" }) });
    mVista->clearReceived();
    QString pointerFirst;
    whenShown(multiple(), [&] {
        QWidget* focused = multiple()->focusWidget();
        pointerFirst = focused ? focused->objectName() : QString();
    });
    main().multipleField(box(2));
    QVERIFY(pointerFirst != QStringLiteral("elbl0"));
    QCOMPARE(callsOf("QZ REG PF"), 0);
    mVista->script("QZ REG MF",
        { FakeListener::lines({ "ALIAS^2.01;.01^^^F^0", "ALIAS SSN^2.01;1^^^F^0", "ALIAS STATE^2.01;5^^^DIC(5,^0" }) });
}

void TestEntryDialogs::keyboardAloneAddsAndFinishes()
{
    // The buttons take no focus: Alt and the underlined letter are the keyboard's only way to them.
    (*main().workspace().mults).clear();
    whenShown(multiple(), [&] {
        // Mnemonics reach only the active window; on Windows the dialog is shown before Qt has activated it.
        QTRY_COMPARE(QApplication::activeWindow(), multiple());
        QWidget* first = multiple()->focusWidget();
        QVERIFY(first);
        QTest::keyClicks(first, "ROE,A");
        const int rows = multiple()->lbxLastEntry->count();
        QTest::keyClick(first, Qt::Key_A, Qt::AltModifier);
        // A mnemonic clicks after a short animation, on a timer that a loaded machine may run late.
        QTRY_COMPARE(multiple()->lbxLastEntry->count(), rows + 1);
        QWidget* again = multiple()->focusWidget();
        QVERIFY(again);
        QTest::keyClick(again, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!multiple()->isVisible());
    });
    main().multipleField(box(2));
    QCOMPARE((*main().workspace().mults), QStringList { "ALIAS(2.01;.01):ROE,A^" });

    (*main().workspace().mults).clear();
    whenShown(insurance(), [&] {
        QTRY_COMPARE(QApplication::activeWindow(), insurance());
        QTest::keyClicks(insurance()->ePolicy, "P-1");
        platform::testing::setNextAnswer(platform::Answer::No);
        QTest::keyClick(insurance()->ePolicy, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(!insurance()->isVisible());
    });
    main().insurForm(box(4));
    QCOMPARE((*main().workspace().mults).size(), 18);
    QCOMPARE((*main().workspace().mults).at(3), QStringLiteral("Policy#^2.312;1^P-1^^^0"));
}

void TestEntryDialogs::pointerSubFieldListIsUsableWhileTheDialogIsModal()
{
    QString picked;
    QRect listAt;
    QRect dialogAt;
    int target = 0;
    whenShown(multiple(), [&] {
        auto* state = multiple()->findChild<QLineEdit*>(QStringLiteral("elbl2"));
        QVERIFY(state);
        focusIn(state, Qt::TabFocusReason);
        QVERIFY(refList()->isVisible());
        target = main().workspace().refTargetForm;
        listAt = refList()->frameGeometry();
        dialogAt = multiple()->frameGeometry();
        // A real double-click through the window system: a modal dialog would swallow it if it blocked the list.
        QListWidget* list = refList()->lbxReference;
        QVERIFY(QTest::qWaitForWindowExposed(refList()));
        const QPoint centre = list->visualItemRect(list->item(4)).center();
        const QPoint inWindow = list->viewport()->mapTo(refList(), centre);
        QTest::mouseClick(refList()->windowHandle(), Qt::LeftButton, {}, inWindow);
        QTest::mouseDClick(refList()->windowHandle(), Qt::LeftButton, {}, inWindow);
        picked = state->text();
        QVERIFY(fields::isChanged(state));
        multiple()->sbAddClick();
        multiple()->sbFinishedClick();
    });
    focusIn(box(2), Qt::TabFocusReason);
    QCOMPARE(target, Workspace::kTargetMultiple);
    QCOMPARE(picked, QStringLiteral("WIDOWED"));
    // Its usual place (the dialog's left + the main window's width - 250) lies over the dialog's boxes: it
    // stands beside the dialog instead, level with its top, wholly on the screen.
    QVERIFY2(!listAt.intersects(dialogAt),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(listAt.x()).arg(listAt.y()).arg(listAt.width()).arg(listAt.height())));
    QVERIFY(main().screen()->availableGeometry().contains(listAt));
    QCOMPARE(listAt.top(), dialogAt.top());
    QCOMPARE((*main().workspace().mults).last(), QStringLiteral("ALIAS STATE(2.01;5):WIDOWED^"));
    QCOMPARE(box(2)->text(), QStringLiteral("WIDOWED"));
}

void TestEntryDialogs::dialogHelpAndDoubleClick()
{
    main().workspace().currentFormName = QStringLiteral("ENTRY");
    whenShown(multiple(), [&] {
        multiple()->sbHelp->click();
        platform::testing::setNextAnswer(platform::Answer::Ok);
        QListWidget* list = multiple()->lbxLastEntry;
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QVERIFY(multiple()->isVisible()); // neither closes the dialog
    });
    main().multipleField(box(2));
    const QStringList urls = shownOf(Shown::Kind::OpenUrl);
    QCOMPARE(urls.size(), 1);
    QVERIFY2(urls.first().contains("REROVA_QZ_Help.html") && urls.first().contains("name=%22Mult%22"),
        qPrintable(urls.first()));
    QCOMPARE(shownOf(Shown::Kind::Message), QStringList { "ENTRY" });
}

void TestEntryDialogs::manySubFieldsGrowTheDialog()
{
    // A multiple of 32 sub-fields (as DISPOSITION LOG-IN DATE/TIME has): no row may hide behind the entry list.
    std::vector<std::string> subs;
    subs.reserve(32);
    for (int i = 0; i < 32; ++i)
        subs.push_back("SUB " + std::to_string(i) + "^2.101;" + std::to_string(i + 1) + "^^^F^0");
    mVista->script("QZ REG MF", { FakeListener::lines(subs) });
    int lastRowBottom = 0;
    int listTop = 0;
    QSize size;
    whenShown(multiple(), [&] {
        const QWidget* last = multiple()->findChild<QWidget*>(QStringLiteral("elbl31"));
        QVERIFY(last);
        lastRowBottom = last->geometry().bottom();
        listTop = multiple()->lbxLastEntry->geometry().top();
        size = multiple()->size();
    });
    main().multipleField(box(2));
    mVista->script("QZ REG MF",
        { FakeListener::lines({ "ALIAS^2.01;.01^^^F^0", "ALIAS SSN^2.01;1^^^F^0", "ALIAS STATE^2.01;5^^^DIC(5,^0" }) });
    QVERIFY2(lastRowBottom < listTop, qPrintable(QStringLiteral("%1 / %2").arg(lastRowBottom).arg(listTop)));
    QCOMPARE(size.width(), 550);
    QVERIFY(size.height() > 330);
    // With few rows it keeps its designed size.
    whenShown(multiple(), [&] { size = multiple()->size(); });
    main().multipleField(box(2));
    QCOMPARE(size, QSize(550, 330));
}

void TestEntryDialogs::caretAndControlCharactersAreRefused()
{
    whenShown(multiple(), [&] {
        auto* first = multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0"));
        QTest::keyClicks(first, "A^B");
        QCOMPARE(first->text(), QStringLiteral("AB"));
        first->insert(QStringLiteral("C\tD^"));
        QCOMPARE(first->text(), QStringLiteral("AB"));
    });
    main().multipleField(box(2));
    for (QWidget* control : std::initializer_list<QWidget*> {
             insurance()->ePolicy, insurance()->cbxInsCo, insurance()->eBillCity, insurance()->cbxGuarantor }) {
        QLineEdit* edit = qobject_cast<QLineEdit*>(control);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            edit = combo->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, "X^Y");
        edit->insert(QStringLiteral("\x01Z"));
        QCOMPARE(edit->text(), QStringLiteral("XY"));
        edit->clear();
    }
}

void TestEntryDialogs::insuranceFormAppendsBlocksAndEscCancels()
{
    (*main().workspace().mults).clear();
    whenShown(insurance(), [&] {
        insurance()->cbxInsCo->setCurrentIndex(1);
        QTest::keyClicks(insurance()->ePolicy, "P-1");
        insurance()->cbxGuarantor->setCurrentIndex(0);
        platform::testing::setNextAnswer(platform::Answer::Yes);
        insurance()->Finished1->trigger();
        QVERIFY(insurance()->isVisible());
        QCOMPARE(insurance()->ePolicy->text(), QString());
        QTest::keyClicks(insurance()->ePolicy, "P-2");
        platform::testing::setNextAnswer(platform::Answer::No);
        insurance()->Finished1->trigger();
    });
    focusIn(box(4), Qt::TabFocusReason);
    QVERIFY(!insurance()->isVisible());
    QCOMPARE((*main().workspace().mults).size(), 36);
    QCOMPARE((*main().workspace().mults).at(1), QStringLiteral("InsCo^2.312;.01^ZETA CARE^^DIC(36,^0"));
    QCOMPARE((*main().workspace().mults).at(3), QStringLiteral("Policy#^2.312;1^P-1^^^0"));
    QCOMPARE((*main().workspace().mults).at(16), QStringLiteral("Guarantor^^VETERAN^^^0"));
    QCOMPARE((*main().workspace().mults).at(21), QStringLiteral("Policy#^2.312;1^P-2^^^0"));
    QCOMPARE(box(4)->text(), QString()); // the form writes only to the save lines
    QCOMPARE(shownOf(Shown::Kind::Question).size(), 2);
    QVERIFY(shownOf(Shown::Kind::Question).first() == QStringLiteral("Add another Insurance company + data?"));

    // Esc anywhere in the form is Cancel: nothing appended, the blocks before stay.
    whenShown(insurance(), [&] {
        QTest::keyClicks(insurance()->eEmployer, "ACME");
        QTest::keyClick(insurance()->eEmployer, Qt::Key_Escape);
    });
    main().insurForm(box(4));
    QVERIFY(!insurance()->isVisible());
    QCOMPARE((*main().workspace().mults).size(), 36);
}

void TestEntryDialogs::postalButtonFillsTheBillingAddress()
{
    insurance()->eBillPostalC->setText(QStringLiteral(" 78701"));
    insurance()->iZipGo->click();
    std::string param;
    QCOMPARE(callsOf("QZ REG ZIP", &param), 1);
    QCOMPARE(param, std::string(" 78701")); // as typed
    QCOMPARE(insurance()->cbxBillState->currentText(), QStringLiteral("TEXAS"));
    QCOMPARE(insurance()->eCntyProv->text(), QStringLiteral("TRAVIS"));
    QCOMPARE(insurance()->eBillCity->text(), QStringLiteral("AUSTIN"));
}

void TestEntryDialogs::loadAsksBeforeDroppingUnsavedLines()
{
    main().workspace().patientLine = QStringLiteral("DOE,JANE(7)^X");
    (*main().workspace().mults) = QStringList { "ALIAS(2.01;.01):ROE^" };
    auto selectAndClose = [this] {
        QTimer::singleShot(0, main().dialogs().selectPatient, [this] {
            main().workspace().patientLine = QStringLiteral("DOE,JOHN(8)^Y");
            main().dialogs().selectPatient->reject();
        });
    };
    selectAndClose();
    platform::testing::setNextAnswer(platform::Answer::No);
    main().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { fields::dropUnsavedLinesQuestion() });
    QCOMPARE(callsOf("QZ REG GPD"), 0);
    QCOMPARE((*main().workspace().mults), QStringList { "ALIAS(2.01;.01):ROE^" });
    QCOMPARE(main().workspace().patientLine, QStringLiteral("DOE,JANE(7)^X"));

    selectAndClose();
    platform::testing::setNextAnswer(platform::Answer::Yes);
    main().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(callsOf("QZ REG GPD"), 1);
    QCOMPARE(main().workspace().patientKey, QStringLiteral("8"));
    QVERIFY((*main().workspace().mults).isEmpty());

    // Nothing unsaved: no question.
    platform::testing::reset();
    selectAndClose();
    main().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList {});
}

void TestEntryDialogs::realClickOpensTheDialogOnce()
{
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    box(0)->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), box(0));
    int opened = 0;
    auto close = [&] {
        ++opened;
        multiple()->sbCancelClick();
    };
    whenShown(multiple(), close);
    QTest::mouseClick(box(2), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(opened, 1);
    QCOMPARE(callsOf("QZ REG MF"), 1);
    // The focus came back with the window; a second click in the same box is no new entry.
    QTest::mouseClick(box(2), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(callsOf("QZ REG MF"), 1);
}

QTEST_MAIN(TestEntryDialogs)
#include "tst_entrydialogs.moc"
