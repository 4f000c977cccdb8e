// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/trpcbroker.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/selpt_logic.h"
#include "dialogs/selpt_tabdelegate.h"
#include "dialogs/workspace.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "tests/selpt/seamsignon.h"
#include "tests/support/fakelistener.h"
#include "tests/support/widgetinput.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using zeltest::FakeListener;

using zeltest::activate;
using zeltest::typeText;

namespace {

const QString kAlist = QStringLiteral("QZ REG ALIST");
const QColor kSilver(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);

QColor textColour(const QLineEdit* box) { return box->palette().color(QPalette::Text); }

QStringList rows(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

} // namespace

class TestSelPt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Plain logic beside the window.
    void searchString_data();
    void searchString();
    void modeSearchOutcome_data();
    void modeSearchOutcome();
    void tabStops();
    void placement_data();
    void placement();
    void hints_data();
    void hints();

    // The real dialog against a listener on loopback.
    void modeSearchSendsItsString_data();
    void modeSearchSendsItsString();
    void goBeforeAnyModeSendsEmptyString();
    void singleLineIsChosenAtOnce();
    void manyLinesAccumulate();
    void emptyAnswerDoesNothing();
    void letterSearchEmptiesListFirst();
    void failedLetterSearchLeavesHeaderOnly();
    void headerRowAndLayout();
    void choosingFromList_data();
    void choosingFromList();
    void doubleClickWithoutSelectionCloses();
    void clearResetsAllButMode();
    void cancelKeepsEverything();
    void enteringBoxes();
    void keyboardOnlyRoad();
    void enterSearchesInThatBoxsMode();
    void caretAndForeignCharactersRefusedWithAWord_data();
    void caretAndForeignCharactersRefusedWithAWord();
    void emptyAnswerSaysNoPatientFound();
    void doubleClickBesideTheRowsChoosesNothing();
    void pointingSetsHint();
    void resultsFitAndScreenshot();
    void clientRowStarting_data();
    void clientRowStarting();
    void fittedColumns();
    void typingFindsTheClient();
    void letterListColumnsFitAndTitlesStay();
    void letterButtonsAreClickedNotTabbed();

private:
    QLineEdit* box(const char* name) { return mDialog->findChild<QLineEdit*>(QLatin1String(name)); }
    QRadioButton* radio(const char* name) { return mDialog->findChild<QRadioButton*>(QLatin1String(name)); }
    QListWidget* list() { return mDialog->findChild<QListWidget*>(QStringLiteral("lbClients")); }
    QAction* action(const char* name) { return mDialog->findChild<QAction*>(QLatin1String(name)); }
    void showDialog();
    void clickRadio(const char* name);
    std::vector<std::string> lastAlist();

    std::unique_ptr<FakeListener> mListener;
    std::unique_ptr<TRPCBroker> mBroker;
    SeamSignOn mSignOn;
    Workspace mWorkspace;
    std::unique_ptr<QMainWindow> mMain;
    std::unique_ptr<TForm2> mDialog;
};

void TestSelPt::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::testing::enable(true);
    platform::installHintFilter();

    // In a thread of its own, so it answers however the broker waits.
    mListener = std::make_unique<FakeListener>(FakeListener::Home::OwnThread);
    QVERIFY(mListener->port() != 0);
    // A search with nothing queued finds nobody.
    mListener->script(kAlist.toStdString(), { FakeListener::lines(std::vector<std::string> {}) });
    mBroker = std::make_unique<TRPCBroker>();
    mBroker->Server = QStringLiteral("127.0.0.1");
    mBroker->ListenerPort = mListener->port();
    mBroker->setSignOnUi(&mSignOn);
    platform::testing::setNextSignOn(platform::SignOnReply { "CLERK1", "CLERK1!" });
    QVERIFY(mBroker->CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    QVERIFY(mBroker->Connected());
    QVERIFY2(platform::testing::problems().isEmpty(), qPrintable(platform::testing::problems().join('\n')));
    mWorkspace.broker = mBroker.get();

    mMain = std::make_unique<QMainWindow>();
    mMain->setGeometry(20, 40, 300, 500);
    mDialog = std::make_unique<TForm2>(mWorkspace, mMain.get());
}

void TestSelPt::init()
{
    platform::testing::reset();
    mListener->clearReceived();
    mListener->clearQueued();
    mDialog->Clear1Click();
    mWorkspace.patientLine = QStringLiteral("PREVIOUS");
}

void TestSelPt::cleanup()
{
    mDialog->hide();
    mMain->hide();
    QVERIFY2(platform::testing::problems().isEmpty(), qPrintable(platform::testing::problems().join('\n')));
    QCOMPARE(mListener->unusedReplies(), 0);
}

void TestSelPt::cleanupTestCase()
{
    mDialog.reset();
    mMain.reset();
    if (mBroker)
        mBroker->disconnect();
    mBroker.reset();
    mListener.reset();
}

void TestSelPt::showDialog()
{
    // The offscreen platform keeps a hidden window as its focus window, so showing it again would not activate
    // it; passing through the main window first makes the activation real.
    activate(mMain.get());
    mDialog->show();
    activate(mDialog.get());
}

void TestSelPt::clickRadio(const char* name)
{
    QRadioButton* button = radio(name);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2)); // on the indicator
}

std::vector<std::string> TestSelPt::lastAlist()
{
    const auto call = mListener->last(kAlist.toStdString());
    std::vector<std::string> literals;
    if (call)
        for (const xwb::Param& param : call->request.params)
            literals.push_back(param.value);
    return literals;
}

// --- logic -------------------------------------------------------------------------------------------------

void TestSelPt::searchString_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    const QString all = QStringLiteral("1:ID ^^^");
    QTest::newRow("id keeps blanks") << 1 << all;
    QTest::newRow("name") << 2 << QStringLiteral("2:^doe, j^^");
    QTest::newRow("date of birth left at its hint") << 3 << QStringLiteral("3:^^^");
    QTest::newRow("phone last, no caret after") << 4 << QStringLiteral("4:^^^555 1234");
    QTest::newRow("prior patient is fixed") << 5 << QStringLiteral("5: ^ ^ ^ ");
    QTest::newRow("no mode yet") << 0 << QString();
    QTest::newRow("unknown mode") << 6 << QString();
}

void TestSelPt::searchString()
{
    QFETCH(int, mode);
    QFETCH(QString, expected);
    const selpt::SearchBoxes boxes { QStringLiteral("ID "), QStringLiteral("doe, j"), selpt::placeholders().dob,
        QStringLiteral("555 1234") };
    QCOMPARE(selpt::searchString(mode, boxes), expected);
}

void TestSelPt::modeSearchOutcome_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("rows");
    using Kind = selpt::ModeSearchOutcome::Kind;
    QTest::newRow("empty") << QStringList() << int(Kind::Nothing) << QString() << QStringList();
    QTest::newRow("one line, carets kept")
        << QStringList { "1 (7)^A,B^^555" } << int(Kind::Choose) << QStringLiteral("1 (7)^A,B^^555") << QStringList();
    QTest::newRow("one empty line is still a line")
        << QStringList { "" } << int(Kind::Choose) << QString() << QStringList();
    QTest::newRow("many, in order, tabs") << QStringList { "1 (7)^A,B^^555", "2 (9)^C,D^X^" } << int(Kind::Append)
                                          << QString() << QStringList { "1 (7)\tA,B\t\t555", "2 (9)\tC,D\tX\t" };
}

void TestSelPt::modeSearchOutcome()
{
    QFETCH(QStringList, answer);
    QFETCH(int, kind);
    QFETCH(QString, chosen);
    QFETCH(QStringList, rows);
    const selpt::ModeSearchOutcome outcome = selpt::modeSearchOutcome(answer);
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.chosenLine, chosen);
    QCOMPARE(outcome.rows, rows);
    // A letter search lists the same lines under the header, a single one too.
    QCOMPARE(selpt::letterSearchRows(answer).mid(1).size(), answer.size());
    QCOMPARE(selpt::letterSearchRows(answer).front(), selpt::headerRow());
}

void TestSelPt::tabStops()
{
    QCOMPARE(selpt::tabStopsDialogUnits(), (QVector<int> { 80, 200, 300, 100 }));
    // A dialog unit is a quarter of the average width; the stop at 100 lies left of 300 and cannot be reached.
    QCOMPARE(selpt::tabStopsPixels(8.0), (QVector<qreal> { 160.0, 400.0, 600.0 }));
    QCOMPARE(selpt::tabStopsPixels(6.0), (QVector<qreal> { 120.0, 300.0, 450.0 }));
}

void TestSelPt::placement_data()
{
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1080);
    QTest::newRow("beside the main window") << QRect(100, 50, 600, 700) << screen << QPoint(900, 350);
    QTest::newRow("no screen known") << QRect(1500, 50, 600, 300) << QRect() << QPoint(2300, -50);
    QTest::newRow("would leave the screen right and top")
        << QRect(1500, 50, 600, 300) << screen << QPoint(1920 - 660, 0);
    QTest::newRow("would leave the screen at the bottom")
        << QRect(0, 700, 200, 900) << screen << QPoint(400, 1080 - 540);
    QTest::newRow("second screen to the right")
        << QRect(2000, 100, 300, 600) << QRect(1920, 0, 1920, 1080) << QPoint(2500, 300);
}

void TestSelPt::placement()
{
    QFETCH(QRect, mainFrame);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(selpt::placement(mainFrame, QSize(660, 540), available), expected);
}

void TestSelPt::hints_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("showMs");
    QTest::addColumn<int>("wrap");
    QTest::addColumn<QStringList>("pieces"); // joined end to end, nothing added between them
    using T = selpt::HintTarget;
    QTest::newRow("id") << int(T::IdHrn) << 20000 << 0
                        << QStringList { "National ID?,", "\r\n", "Medical(Health) Record Number?,", "\r\n",
                               "Policy number?" };
    QTest::newRow("name") << int(T::Name) << 50000 << 50
                          << QStringList { "Enter the patient`s name in ", "\"", "LAST,FIRST MIDDLE SUFFIX", "\"",
                                 " format. This value must be 3-30 characters in",
                                 "length and may contain only uppercase alpha characters, spaces, apostrophes, "
                                 "hyphens and one comma.",
                                 "All other characters and parenthetical text will be removed." };
    QTest::newRow("date of birth") << int(T::Dob) << 30000 << 55
                                   << QStringList {
                                          "Enter the patient`s DATE OF BIRTH which must be later than 12/31/1870.",
                                          " You may enter date of birth and optional time numerically DD/MM/YYYY@NN:NN",
                                          "Or, you may enter the common means MMM DD, YYYY optionally @ NN:NN. You may",
                                          " also enter a partial date as YYYY or MM/YYYY, etc."
                                      };
    QTest::newRow("phone") << int(T::Phone) << 30000 << 55
                           << QStringList { "Enter the telephone number [4-20 characters] to this applicant`s place "
                                            "of residence.",
                                  "Entry may be NNNNNNNNNN or NNN-NNN-NNNN or NNN NNN NNNN, etc" };
    QTest::newRow("prior patient") << int(T::Prior) << 100000 << 0
                                   << QStringList { "Press to access the last patient you were dealing with." };
}

void TestSelPt::hints()
{
    QFETCH(int, target);
    QFETCH(int, showMs);
    QFETCH(int, wrap);
    QFETCH(QStringList, pieces);
    const auto which = static_cast<selpt::HintTarget>(target);
    const selpt::HintSetting setting = selpt::hintSetting(which);
    QCOMPARE(setting.showMs, showMs);
    QCOMPARE(setting.wrapWidth, wrap);
    QCOMPARE(setting.text, pieces.join(QString()));
    const QString shown = selpt::hintText(which);
    if (wrap == 0) {
        QCOMPARE(shown, setting.text);
        return;
    }
    // Wrapping only inserts line breaks, each after a blank, a hyphen or a TAB; the quoted name format stays whole.
    QCOMPARE(QString(shown).remove(QStringLiteral("\r\n")), setting.text);
    const QStringList lines = shown.split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 1);
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).size() <= wrap, qPrintable(lines.at(i)));
        if (i + 1 < lines.size())
            QVERIFY2(QStringLiteral(" -\t").contains(lines.at(i).back()), qPrintable(lines.at(i)));
    }
    if (which == selpt::HintTarget::Name)
        QVERIFY(shown.contains(QStringLiteral("\"LAST,FIRST MIDDLE SUFFIX\"")));
}

// --- the dialog -----------------------------------------------------------------------------------------------

void TestSelPt::modeSearchSendsItsString_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box"); // where the click puts the keyboard
    QTest::addColumn<QString>("typed"); // appended to what the box holds after the click
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("calls"); // searches made by the click and GO together
    QTest::newRow("id/hrn, placeholder and all") << "rbIDHRN"
                                                 << "eIDHRN"
                                                 << "42"
                                                 << "1:<ID/HRN>42^^^" << 1 << 1;
    QTest::newRow("name left untouched") << "rbName"
                                         << "eName"
                                         << ""
                                         << "2:^^^" << 2 << 1;
    QTest::newRow("date of birth box starts empty") << "rbDOB"
                                                    << "eDOB"
                                                    << "jan 2,1950"
                                                    << "3:^^jan 2,1950^" << 3 << 1;
    QTest::newRow("phone") << "rbPhone"
                           << "ePhone"
                           << " 555"
                           << "4:^^^<NNN-NNN-NNNN> 555" << 4 << 1;
    QTest::newRow("prior patient searches at once, from the name box") << "rbSB"
                                                                       << "eName"
                                                                       << "SMITH"
                                                                       << "5: ^ ^ ^ " << 5 << 2;
}

void TestSelPt::modeSearchSendsItsString()
{
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, mode);
    QFETCH(int, calls);
    showDialog();
    clickRadio(button.toLatin1().constData());
    QCOMPARE(mDialog->searchMode(), mode);
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), box);
    QCOMPARE(textColour(focused), box == QLatin1String("eDOB") ? kBlue : kBlack);
    focused->end(false); // after the placeholder, which the click selected
    QTest::keyClicks(focused, typed);
    mDialog->findChild<QToolButton*>(QStringLiteral("iGoPtSel"))->click();
    QCOMPARE(mListener->count(kAlist.toStdString()), calls);
    QCOMPARE(lastAlist(), (std::vector<std::string> { "", expected.toStdString() }));
    // Nothing came back: still open, list unchanged, nothing handed over.
    QVERIFY(mDialog->isVisible());
    QCOMPARE(list()->count(), 1);
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
}

void TestSelPt::goBeforeAnyModeSendsEmptyString()
{
    TForm2 fresh(mWorkspace, mMain.get());
    QCOMPARE(fresh.searchMode(), 0);
    fresh.iGoPtSelClick();
    QCOMPARE(lastAlist(), (std::vector<std::string> { "", "" }));
}

void TestSelPt::singleLineIsChosenAtOnce()
{
    const QString line = QStringLiteral("100-22 (1042)^SMITH,ANNA^MAR 3,1961^555-201-3344");
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ line }));
    showDialog();
    mDialog->rbSBClick(); // Prior Patient searches at once
    QCOMPARE(lastAlist(), (std::vector<std::string> { "", "5: ^ ^ ^ " }));
    QVERIFY(!mDialog->isVisible());
    QCOMPARE(mWorkspace.patientLine, line);
    // The choice ran Clear; the mode stays.
    QCOMPARE(rows(list()), QStringList { selpt::headerRow() });
    QVERIFY(!radio("rbSB")->isChecked());
    QCOMPARE(box("eName")->text(), selpt::placeholders().name);
    QCOMPARE(mDialog->searchMode(), 5);
}

void TestSelPt::manyLinesAccumulate()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    mListener->queue(
        kAlist.toStdString(), FakeListener::linesOf({ "3 (3)^B,A^JAN 1,1990^", "4 (4)^B,B^^555", "5 (5)^B,C^^" }));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    mDialog->iGoPtSelClick();
    QCOMPARE(rows(list()),
        (QStringList { selpt::headerRow(), "1 (1)\tA,A\t\t", "2 (2)\tA,B\t\t", "3 (3)\tB,A\tJAN 1,1990\t",
            "4 (4)\tB,B\t\t555", "5 (5)\tB,C\t\t" }));
    QVERIFY(mDialog->isVisible());
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
}

void TestSelPt::emptyAnswerDoesNothing()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    mDialog->iGoPtSelClick(); // nothing queued: an empty answer
    QCOMPARE(list()->count(), 3);
    QVERIFY(mDialog->isVisible());
    QVERIFY(platform::testing::shown().empty());
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
}

void TestSelPt::letterSearchEmptiesListFirst()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "9 (9)^DOE,JANE^^" }));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    QCOMPARE(list()->count(), 3);
    mDialog->findChild<QToolButton*>(QStringLiteral("sbD"))->click();
    QCOMPARE(lastAlist(), (std::vector<std::string> { "D", "", "" }));
    // One line is listed, not chosen.
    QCOMPARE(rows(list()), (QStringList { selpt::headerRow(), "9 (9)\tDOE,JANE\t\t" }));
    QVERIFY(mDialog->isVisible());
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));

    // Every letter has its button with its own caption.
    for (char c = 'A'; c <= 'Z'; ++c) {
        auto* button = mDialog->findChild<QToolButton*>(QStringLiteral("sb") + QLatin1Char(c));
        QVERIFY(button);
        QCOMPARE(button->text(), QString(QLatin1Char(c)));
    }
}

void TestSelPt::failedLetterSearchLeavesHeaderOnly()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    mListener->queue(kAlist.toStdString(), FakeListener::refuse("Context not open"));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    mDialog->AlphaList(QStringLiteral("Q"));
    QCOMPARE(platform::testing::shown().size(), std::size_t(1));
    QCOMPARE(platform::testing::shown().front().kind, platform::testing::Shown::Kind::Error);
    QVERIFY(platform::testing::shown().front().text.contains(QStringLiteral("Context not open")));
    QCOMPARE(rows(list()), QStringList { selpt::headerRow() });
    QVERIFY(mDialog->isVisible());
}

void TestSelPt::headerRowAndLayout()
{
    QCOMPARE(selpt::headerRow(), QStringLiteral("ID/HRN\tCLIENT\tDATE OF BIRTH@TIME\tPHONE"));
    QCOMPARE(rows(list()), QStringList { selpt::headerRow() });
    QCOMPARE(list()->flow(), QListView::TopToBottom);
    QVERIFY(list()->isWrapping());
    QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
    auto* delegate = qobject_cast<TabStopDelegate*>(list()->itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(delegate->tabStops().size(), 3);
    QVERIFY(delegate->tabStops().front() > 0);
    // A row is as wide as its columns need, so the phone column is never cut off.
    QStyleOptionViewItem option;
    option.font = list()->font();
    const QModelIndex header = list()->model()->index(0, 0);
    QVERIFY(delegate->sizeHint(option, header).width() > delegate->tabStops().back());
    QCOMPARE(mDialog->windowTitle(), QStringLiteral("Select Patient"));
    QCOMPARE(mDialog->width(), 645);
    QCOMPARE(action("cANCEL1")->text(), QStringLiteral("Cancel"));
    QCOMPARE(action("Clear1")->text(), QStringLiteral("Clear"));
}

void TestSelPt::choosingFromList_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double-click a patient") << 2 << false << "2 (2)\tA,B\tFEB 2,1972\t555-0002";
    QTest::newRow("Enter on a patient") << 1 << true << "1 (1)\tA,A\t\t";
    QTest::newRow("double-click the header") << 0 << false << selpt::headerRow();
}

void TestSelPt::choosingFromList()
{
    QFETCH(int, row);
    QFETCH(bool, byKey);
    QFETCH(QString, expected);
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^FEB 2,1972^555-0002" }));
    showDialog();
    mDialog->rbIDHRNClick();
    mDialog->iGoPtSelClick();
    QCOMPARE(list()->count(), 3);
    QListWidget* clients = list();
    if (byKey) {
        clients->setCurrentRow(row);
        QTest::keyClick(clients, Qt::Key_Return);
    } else {
        const QRect rect = clients->visualItemRect(clients->item(row));
        QTest::mouseDClick(clients->viewport(), Qt::LeftButton, {}, rect.center()); // QTest sends no press first
    }
    QCOMPARE(mWorkspace.patientLine, expected);
    QVERIFY(!mDialog->isVisible());
    QCOMPARE(rows(clients), QStringList { selpt::headerRow() });
    QCOMPARE(mDialog->searchMode(), 1);
    // Opened again, GO still searches by ID/HRN; the placeholder back in its box is not sent.
    showDialog();
    QVERIFY(!radio("rbIDHRN")->isChecked());
    mDialog->iGoPtSelClick();
    QCOMPARE(lastAlist(), (std::vector<std::string> { "", "1:^^^" }));
}

void TestSelPt::doubleClickWithoutSelectionCloses()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    list()->clearSelection();
    mDialog->lbClientsDblClick();
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
    QVERIFY(!mDialog->isVisible());
    QCOMPARE(list()->count(), 1);
}

void TestSelPt::clearResetsAllButMode()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    showDialog();
    clickRadio("rbPhone");
    QTest::keyClicks(box("ePhone"), QStringLiteral("5551234"));
    mDialog->iGoPtSelClick();
    QVERIFY(radio("rbPhone")->isChecked());
    action("Clear1")->trigger();
    const selpt::SearchBoxes placeholders = selpt::placeholders();
    QCOMPARE(box("eIDHRN")->text(), placeholders.idHrn);
    QCOMPARE(box("eName")->text(), placeholders.name);
    QCOMPARE(box("eDOB")->text(), placeholders.dob);
    QCOMPARE(box("ePhone")->text(), placeholders.phone);
    for (const char* name : { "eIDHRN", "eName", "eDOB", "ePhone" })
        QCOMPARE(textColour(box(name)), kSilver);
    for (const char* name : { "rbIDHRN", "rbName", "rbDOB", "rbPhone", "rbSB" })
        QVERIFY2(!radio(name)->isChecked(), name);
    QCOMPARE(rows(list()), QStringList { selpt::headerRow() });
    QCOMPARE(mDialog->searchMode(), 4);
    QVERIFY(mDialog->isVisible());
}

void TestSelPt::cancelKeepsEverything()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    radio("rbName")->click();
    box("eName")->setText(QStringLiteral("A,"));
    mDialog->iGoPtSelClick();
    QTimer::singleShot(0, mDialog.get(), [this] { action("cANCEL1")->trigger(); });
    mDialog->exec();
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
    // Opened again: the same rows, text and mode.
    bool checked = false;
    QTimer::singleShot(0, mDialog.get(), [this, &checked] {
        checked = list()->count() == 3 && box("eName")->text() == QLatin1String("A,") && mDialog->searchMode() == 2
            && radio("rbName")->isChecked() && textColour(box("eName")) == kBlack
            && textColour(box("eIDHRN")) == kSilver;
        mDialog->reject(); // the close box
    });
    mDialog->exec();
    QVERIFY(checked);
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
}

void TestSelPt::enteringBoxes()
{
    mDialog->rbPhoneClick(); // opening then starts in the phone box
    mDialog->Clear1Click();
    showDialog();
    QCOMPARE(QApplication::focusWidget(), box("ePhone"));
    clickRadio("rbIDHRN");
    QCOMPARE(textColour(box("eIDHRN")), kBlack);
    QCOMPARE(box("eIDHRN")->text(), selpt::placeholders().idHrn); // the placeholder stays
    QCOMPARE(textColour(box("eName")), kSilver);

    // The date box empties on every entry, however it is entered, and sets the mode.
    box("eDOB")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(box("eDOB")->text(), QString());
    QCOMPARE(textColour(box("eDOB")), kBlue);
    QCOMPARE(mDialog->searchMode(), 3);
    QTest::keyClicks(box("eDOB"), QStringLiteral("1/2/1950"));
    QTest::keyClick(box("eDOB"), Qt::Key_Tab); // on to ePhone: entering it keeps the mode
    QCOMPARE(QApplication::focusWidget(), box("ePhone"));
    QCOMPARE(mDialog->searchMode(), 3);
    QCOMPARE(textColour(box("ePhone")), kBlack);
    QTest::keyClick(box("ePhone"), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), box("eDOB"));
    QCOMPARE(box("eDOB")->text(), QString());

    // Entering the name box leaves the mode alone.
    clickRadio("rbPhone");
    box("eName")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(mDialog->searchMode(), 4);
    QCOMPARE(textColour(box("eName")), kBlack);

    // The window losing and regaining focus is not an entry.
    clickRadio("rbDOB");
    QTest::keyClicks(box("eDOB"), QStringLiteral("1950"));
    activate(mMain.get());
    activate(mDialog.get());
    QCOMPARE(QApplication::focusWidget(), box("eDOB"));
    QCOMPARE(box("eDOB")->text(), QStringLiteral("1950"));
    mMain->hide();
}

void TestSelPt::keyboardOnlyRoad()
{
    mDialog->rbIDHRNClick();
    mDialog->Clear1Click();
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^DOE,A^^", "2 (2)^DOE,B^^" }));
    QString typedSearch;
    QStringList focusPath; // where the keyboard was at each step
    activate(mMain.get());
    QTimer::singleShot(0, mDialog.get(), [this, &typedSearch, &focusPath] {
        // Whatever goes wrong, exec() must come back.
        auto closeAnyway = qScopeGuard([this] {
            if (mDialog->isVisible())
                mDialog->reject();
        });
        QTRY_COMPARE(QApplication::activeWindow(), mDialog.get());
        auto here = [&focusPath] {
            QWidget* widget = QApplication::focusWidget();
            focusPath.append(widget ? widget->objectName() : QStringLiteral("-"));
            return widget;
        };
        // Opening starts in the box of the mode in force (ID/HRN before any); Tab moves to the name box, where
        // typing replaces the selected placeholder and Enter searches by name.
        QWidget* start = here();
        QVERIFY(start);
        QTest::keyClick(start, Qt::Key_Tab);
        QWidget* nameBox = here();
        QVERIFY(nameBox);
        QTest::keyClicks(nameBox, QStringLiteral("DOE"));
        QTest::keyClick(nameBox, Qt::Key_Return);
        const auto sent = lastAlist();
        typedSearch = sent.size() == 2 ? QString::fromStdString(sent.back()) : QString();
        QWidget* results = here();
        QVERIFY(results);
        QTest::keyClick(results, Qt::Key_Down);
        QTest::keyClick(results, Qt::Key_Return);
    });
    mDialog->exec();
    QCOMPARE(focusPath, (QStringList { "eIDHRN", "eName", "lbClients" }));
    QCOMPARE(typedSearch, QStringLiteral("2:^DOE^^"));
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("2 (2)\tDOE,B\t\t"));
}

void TestSelPt::enterSearchesInThatBoxsMode()
{
    showDialog();
    mDialog->rbIDHRNClick();
    box("ePhone")->setFocus(Qt::MouseFocusReason);
    box("ePhone")->selectAll();
    QTest::keyClicks(box("ePhone"), QStringLiteral("555-0102"));
    QTest::keyClick(box("ePhone"), Qt::Key_Return);
    QCOMPARE(lastAlist(), (std::vector<std::string> { "", "4:^^^555-0102" }));
    QCOMPARE(mDialog->searchMode(), 4);
    QVERIFY(radio("rbPhone")->isChecked());
}

void TestSelPt::caretAndForeignCharactersRefusedWithAWord_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("word");
    QTest::newRow("caret typed") << false << "BAK^ER"
                                 << "BAKER"
                                 << "\"^\"";
    QTest::newRow("caret pasted") << true << "BAK^ER" << QString() << "\"^\"";
    QTest::newRow("letter outside the wire's set typed")
        << false << QStringLiteral("\u0141ODZ") << "ODZ" << QStringLiteral("\"\u0141\"");
}

void TestSelPt::caretAndForeignCharactersRefusedWithAWord()
{
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(QString, word);
    showDialog();
    mDialog->rbNameClick();
    QLineEdit* name = box("eName");
    name->clear();
    auto* note = mDialog->findChild<QLabel*>(QStringLiteral("lblNote"));
    QVERIFY(note);
    QVERIFY(note->text().isEmpty());
    if (paste)
        name->insert(text); // what a paste does
    else
        typeText(name, text);
    QCOMPARE(name->text(), kept);
    QVERIFY2(note->text().contains(word), qPrintable(note->text()));
    QVERIFY(note->isVisible());
}

void TestSelPt::emptyAnswerSaysNoPatientFound()
{
    showDialog();
    mDialog->rbNameClick();
    box("eName")->setText(QStringLiteral("NOBODY"));
    mDialog->iGoPtSelClick(); // the listener has nothing queued: an empty answer
    auto* note = mDialog->findChild<QLabel*>(QStringLiteral("lblNote"));
    QCOMPARE(note->text(), QStringLiteral("No patient found"));
    QVERIFY(mDialog->isVisible());
    // The next search starts without the old word.
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    mDialog->iGoPtSelClick();
    QVERIFY(note->text().isEmpty());
}

void TestSelPt::doubleClickBesideTheRowsChoosesNothing()
{
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf({ "1 (1)^A,A^^", "2 (2)^A,B^^" }));
    showDialog();
    mDialog->rbNameClick();
    mDialog->iGoPtSelClick();
    QListWidget* clients = list();
    QCOMPARE(clients->currentRow(), 1); // the first patient is current, ready for Enter
    const QRect last = clients->visualItemRect(clients->item(clients->count() - 1));
    const QPoint below(last.left() + 5, last.bottom() + 20);
    QVERIFY(!clients->itemAt(below));
    QTest::mouseDClick(clients->viewport(), Qt::LeftButton, {}, below);
    QVERIFY(mDialog->isVisible());
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("PREVIOUS"));
    QCOMPARE(clients->count(), 3);
}

void TestSelPt::pointingSetsHint()
{
    showDialog();
    struct Case {
        const char* name;
        selpt::HintTarget target;
    };
    for (const Case& c : { Case { "eIDHRN", selpt::HintTarget::IdHrn }, Case { "eName", selpt::HintTarget::Name },
             Case { "eDOB", selpt::HintTarget::Dob }, Case { "ePhone", selpt::HintTarget::Phone },
             Case { "rbSB", selpt::HintTarget::Prior } }) {
        QWidget* widget = mDialog->findChild<QWidget*>(QLatin1String(c.name));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(widget, &enter);
        QCOMPARE(widget->toolTip(), selpt::hintText(c.target));
        QCOMPARE(platform::hintHidePause(), selpt::hintSetting(c.target).showMs);
    }
}

void TestSelPt::resultsFitAndScreenshot()
{
    const QStringList found {
        "HRN100417 (417)^SMITH,ALBERT JAMES^JAN 14,1947^(503) 555-0141",
        "HRN100982 (982)^SMITH,ANNA MARIE^MAR 03,1961^(503) 555-0117",
        "HRN101230 (1230)^SMITH,BARBARA^NOV 29,1990^(971) 555-0190",
        "HRN101771 (1771)^SMITH,CHRISTOPHER LEE JR^JUL 08,2001@14:35^(503) 555-0123",
        "HRN102004 (2004)^SMITH,DOROTHY^FEB 17,1938^",
        "HRN102315 (2315)^SMITH,EDWARD^SEP 30,1975^(360) 555-0168",
        "HRN102866 (2866)^SMITH,FRANCES O'NEIL^APR 22,1983^(503) 555-0102",
    };
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf(found));
    showDialog();
    clickRadio("rbName");
    QTest::keyClicks(box("eName"), QStringLiteral("SMITH"));
    QTest::keyClick(box("eName"), Qt::Key_Return);
    QCOMPARE(list()->count(), found.size() + 1);
    // Every row, the longest name and the phone included, lies inside the list's width.
    for (int i = 0; i < list()->count(); ++i) {
        const QRect rect = list()->visualItemRect(list()->item(i));
        QVERIFY2(rect.right() < list()->viewport()->width(), qPrintable(list()->item(i)->text()));
    }
    const QImage shot = mDialog->grab().toImage();
    // The rows were really painted: inside the list there is its 3D-light ground and dark text on it.
    const QImage rowsShot = list()->viewport()->grab().toImage();
    bool ground = false;
    bool ink = false;
    for (int y = 0; y < rowsShot.height(); y += 2) {
        for (int x = 0; x < rowsShot.width(); x += 2) {
            const QColor c = rowsShot.pixelColor(x, y);
            ground = ground || c == QColor(227, 227, 227);
            ink = ink || c.lightness() < 80;
        }
    }
    QVERIFY(ground);
    QVERIFY(ink);
    QVERIFY(!shot.isNull());
}

void TestSelPt::clientRowStarting_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    QTest::newRow("a name's start, letter case ignored") << "clerk" << 2;
    QTest::newRow("the whole name") << "CLERKTEST,BOB" << 3;
    QTest::newRow("the ID/HRN column is not searched") << "HRN1" << -1;
    QTest::newRow("the header's CLIENT title is no patient") << "CLIENT" << -1;
    QTest::newRow("the date of birth is not searched") << "JAN" << -1;
    QTest::newRow("nothing typed") << "" << -1;
    QTest::newRow("no such name") << "ZZ" << -1;
}

void TestSelPt::clientRowStarting()
{
    QFETCH(QString, typed);
    QFETCH(int, expected);
    const QStringList rows { selpt::headerRow(), "HRN100001 (1)\tADAMS,AMY\tJAN 2,1950\t",
        "HRN100002 (2)\tCLERKTEST,ALICE\t\t", "HRN100003 (3)\tCLERKTEST,BOB\tJAN 3,1960\t555-0101", "NO TABS AT ALL" };
    QCOMPARE(selpt::clientRowStarting(rows, typed), expected);
}

void TestSelPt::fittedColumns()
{
    // Each column gets its widest text and the gap; the last column needs no stop.
    QCOMPARE(selpt::fittedTabStops({ 100, 150, 80, 60 }, 10), (QVector<qreal> { 110, 270, 360 }));
    QCOMPARE(selpt::fittedTabStops({ 100 }, 10), QVector<qreal> {});
    struct Case {
        int viewport;
        int row;
        int expected;
    };
    for (const Case& c : { Case { 620, 500, 620 }, Case { 620, 300, 310 }, Case { 620, 200, 206 },
             Case { 400, 500, 500 }, Case { 620, 0, 620 } }) {
        const int width = selpt::flowColumnWidth(c.viewport, c.row);
        QCOMPARE(width, c.expected);
        QVERIFY(width >= c.row); // no row is cut
        if (c.row > 0 && c.row <= c.viewport)
            QVERIFY(c.viewport - (c.viewport / width) * width < width); // whole columns fill the view
    }
}

void TestSelPt::typingFindsTheClient()
{
    mListener->queue(kAlist.toStdString(),
        FakeListener::linesOf({ "HRN100001 (1)^ADAMS,AMY^JAN 2,1950^", "HRN100002 (2)^BAKER,CAL^^",
            "HRN100003 (3)^CLERKTEST,ALICE^^", "HRN100004 (4)^CLERKTEST,BOB^^", "HRN100005 (5)^HRNSTAD,OLE^^" }));
    showDialog();
    mDialog->AlphaList(QStringLiteral("C"));
    QListWidget* clients = list();
    clients->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(clients, "clerktest,b");
    QCOMPARE(clients->currentRow(), 4);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(clients, "hrn"); // a name, not the ID/HRN column
    QCOMPARE(clients->currentRow(), 5);
    QTest::keyClick(clients, Qt::Key_Return);
    QCOMPARE(mWorkspace.patientLine, QStringLiteral("HRN100005 (5)\tHRNSTAD,OLE\t\t"));
}

void TestSelPt::letterListColumnsFitAndTitlesStay()
{
    QStringList answer;
    for (int i = 0; i < 90; ++i)
        answer << QStringLiteral("HRN1%1 (%2)^WORTHINGTON,PAT %3%4^JAN 14,1947@14:35^(503) 555-0%5")
                      .arg(10000 + i)
                      .arg(i + 1)
                      .arg(i)
                      .arg(i == 40 ? QStringLiteral(" W-SMYTHE JR") : QString()) // 30 characters, VistA's most
                      .arg(100 + i);
    mListener->queue(kAlist.toStdString(), FakeListener::linesOf(answer));
    showDialog();
    mDialog->AlphaList(QStringLiteral("S"));
    QListWidget* clients = list();
    QCOMPARE(clients->count(), 91);
    QCOMPARE(clients->flow(), QListView::TopToBottom);
    QVERIFY(clients->isWrapping());
    auto* delegate = qobject_cast<TabStopDelegate*>(clients->itemDelegate());
    const QVector<qreal> stops = delegate->tabStops();
    QCOMPARE(stops.size(), 3);
    QFont bold = clients->font();
    bold.setBold(true);
    const int cell = clients->gridSize().width();
    QVERIFY(cell <= clients->viewport()->width());
    for (int row = 0; row < clients->count(); ++row) {
        const QString text = clients->item(row)->text();
        const QFontMetricsF metrics(row == 0 ? bold : clients->font());
        const QStringList parts = text.split('\t');
        // Every column's text ends before the next column starts, and the whole row fits its cell.
        for (int part = 0; part < 3; ++part) {
            const qreal start = part == 0 ? 0 : stops.at(part - 1);
            QVERIFY2(start + metrics.horizontalAdvance(parts.at(part)) < stops.at(part), qPrintable(text));
        }
        QStyleOptionViewItem option;
        option.font = clients->font();
        QVERIFY2(delegate->sizeHint(option, clients->model()->index(row, 0)).width() <= cell, qPrintable(text));
    }
    // Rows flow down and on into further columns; the titles stay over the columns that scroll in.
    auto* header = mDialog->findChild<HeaderStrip*>(QStringLiteral("lbClientsHeader"));
    QVERIFY(header);
    QTRY_VERIFY(clients->visualItemRect(clients->item(0)).isValid());
    QVERIFY(header->titledColumns().isEmpty() || clients->viewport()->width() >= 2 * cell);
    clients->scrollToItem(clients->item(clients->count() - 1));
    QTRY_VERIFY(!clients->viewport()->rect().intersects(clients->visualItemRect(clients->item(0))));
    const QVector<int> titled = header->titledColumns();
    QVERIFY(!titled.isEmpty());
    // Whole columns only: each titled column lies inside the view.
    for (const int left : titled)
        QVERIFY2(left >= 0 && left + cell <= clients->viewport()->width(), qPrintable(QString::number(left)));
}

void TestSelPt::letterButtonsAreClickedNotTabbed()
{
    mListener->queue(
        kAlist.toStdString(), FakeListener::linesOf({ "HRN100001 (1)^KING,KAY^^", "HRN100002 (2)^KOCH,KIM^^" }));
    showDialog();
    box("eIDHRN")->setFocus(Qt::TabFocusReason);
    // Tab goes round the boxes and the results without ever stopping on a letter.
    QStringList path;
    for (int step = 0; step < 12; ++step) {
        QWidget* here = QApplication::focusWidget();
        QVERIFY(here);
        path << here->objectName();
        QVERIFY2(!qobject_cast<QToolButton*>(here), qPrintable(path.join(' ')));
        QTest::keyClick(here, Qt::Key_Tab);
    }
    QVERIFY2(path.contains("lbClients"), qPrintable(path.join(' ')));
    for (char c = 'A'; c <= 'Z'; ++c)
        QCOMPARE(mDialog->findChild<QToolButton*>(QStringLiteral("sb") + QLatin1Char(c))->focusPolicy(), Qt::NoFocus);
    // A click still searches by its letter.
    QTest::mouseClick(mDialog->findChild<QToolButton*>(QStringLiteral("sbK")), Qt::LeftButton);
    QCOMPARE(lastAlist(), (std::vector<std::string> { "K", "", "" }));
    QCOMPARE(list()->count(), 3);
}

QTEST_MAIN(TestSelPt)
#include "tst_selpt.moc"
