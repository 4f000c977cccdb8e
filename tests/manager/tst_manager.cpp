// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The ad hoc field list and template management windows driven as a manager would, against a listener on loopback
// that records every request as it came over the wire.
#include "broker/trpcbroker.h"
#include "dialogs/FieldList.h"
#include "dialogs/TM.h"
#include "dialogs/listmoves.h"
#include "dialogs/tm_logic.h"
#include "dialogs/workspace.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/fakelistener.h"
#include "tests/support/scriptedsignon.h"
#include "text/hintwrap.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <memory>

using platform::testing::Shown;

using zeltest::FakeListener;
using zeltest::FixedSignOn;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

const QStringList kGroups { QStringLiteral("DEMOG"), QStringLiteral("TAD"), QStringLiteral("II") };
const QStringList kAllFields { QStringLiteral("NAME(.01):DEMOG"), QStringLiteral("ALIAS(1):DEMOG"),
    QStringLiteral(" SF ALIAS(.01;2.01):"), QStringLiteral(" SF ALIAS SSN(1;2.01):"),
    QStringLiteral("CITY(.114):DEMOG"), QStringLiteral("DATE OF DEATH(.351):"),
    QStringLiteral("AGENT ORANGE EXPOS. INDICATED?(.32102):") };
const QStringList kUsers { QStringLiteral("CLERK,DEMO (1)"), QStringLiteral("MANAGER,DEMO (2)*"),
    QStringLiteral("ODD^NAME (3)") };

QStringList items(const QListWidget* list) { return listmoves::lines(list); }

void select(QListWidget* list, std::initializer_list<int> rows)
{
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

QList<int> selectedRows(const QListWidget* list)
{
    QList<int> out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            out.append(i);
    return out;
}

// A broker length-prefixed value as the encoder writes it with three-digit counts; "" goes as BDK's \x01.
std::string lpack(const std::string& value)
{
    const std::string sent = value.empty() ? std::string("\x01") : value;
    char count[8];
    std::snprintf(count, sizeof count, "%03zu", sent.size());
    return count + sent;
}

// The bytes of one list parameter: type 2, subscript/value pairs joined by "t", then "f".
std::string listBytes(const Entries& entries)
{
    std::string out = "2";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += 't';
        out += lpack(entries[i].first) + lpack(entries[i].second);
    }
    return out + "f";
}

using e2e::shownOf;

} // namespace

class TestManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Plain logic.
    void templateHeader_data();
    void templateHeader();
    void loadTemplate_data();
    void loadTemplate();
    void managerEntries();
    void nameProblems_data();
    void nameProblems();
    void sortKeepsSubfilesWithTheirField_data();
    void sortKeepsSubfilesWithTheirField();
    void moves_data();
    void moves();

    // The ad hoc field list.
    void adHocShowFillsGroupsAndSourceOnce();
    void adHocGroupReplacesTarget();
    void managerWindowsStayOnTheScreen();
    void adHocCopyDeleteAndAll();
    void adHocFinishedSendsTheListOnTheWire();
    void adHocFinishedWithNothingChosen();
    void adHocCancelSendsNothing();
    void adHocRefusedFinishKeepsTheWindow();
    void adHocSortAndHelp();
    void adHocHints_data();
    void adHocHints();

    // Template management.
    void tmCreateFillsTheWorkArea();
    void tmCreateSaveHeaderOnTheWire_data();
    void tmCreateSaveHeaderOnTheWire();
    void tmRefusedSaveKeepsTheWorkArea();
    void tmSaveWithoutUserIsRefused_data();
    void tmSaveWithoutUserIsRefused();
    void tmSaveWithoutAnswer();
    void tmNameBoxRefusesCaretAndControls();
    void tmEditShowsAndKeepsTheWorkArea();
    void tmListingAndLoadingATemplate();
    void tmDeleteAsksAndSendsTheOffer();
    void tmManagersList();
    void tmManagersDeleteOneEntryPerLine();
    void tmAddOnlyInManagersMode();
    void tmResetCancelAndClr();
    void tmHelpThenSaveHasNoAction();
    void tmNameBoxWarningAndHints();

    // Both windows by keyboard.
    void flatButtonsShowFocusAndDisabled();
    void enterDoesWhatDoubleClickDoes();

private:
    void showAdHoc();
    void showTm();
    static bool shown(const QWidget* w) { return !w->isHidden(); }
    QPushButton* tmButton(const char* name) const { return mTm->findChild<QPushButton*>(QLatin1String(name)); }
    QPushButton* adHocButton(const char* name) const { return mAdHoc->findChild<QPushButton*>(QLatin1String(name)); }
    void answer(const char* procedure, const QStringList& lines)
    {
        mVista->script(procedure, { FakeListener::linesOf(lines) });
    }

    std::unique_ptr<FakeListener> mVista;
    std::unique_ptr<FixedSignOn> mSignOn;
    std::unique_ptr<TRPCBroker> mBroker;
    Workspace mWorkspace;
    std::unique_ptr<QMainWindow> mMain;
    std::unique_ptr<TForm5> mAdHoc;
    std::unique_ptr<TForm6> mTm;
};

void TestManager::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::testing::enable(true);
    platform::installHintFilter();
    mVista = std::make_unique<FakeListener>();
    mVista->answerUnscripted(FakeListener::namingTheProcedure);
    mSignOn = std::make_unique<FixedSignOn>();
    mBroker = std::make_unique<TRPCBroker>();
    mBroker->Server = QStringLiteral("127.0.0.1");
    mBroker->ListenerPort = mVista->port();
    mBroker->setSignOnUi(mSignOn.get());
    QVERIFY(mBroker->CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    mWorkspace.broker = mBroker.get();
    mWorkspace.userKey = QStringLiteral("7");
    mMain = std::make_unique<QMainWindow>();
    mMain->setGeometry(100, 200, 640, 400);
    mAdHoc = std::make_unique<TForm5>(mWorkspace, mMain.get());
    mTm = std::make_unique<TForm6>(mWorkspace, mMain.get());
}

void TestManager::init()
{
    platform::testing::reset();
    mVista->clearReceived();
    answer("QZ REG GRP LIST", kGroups);
    answer("QZ REG FLD BY GRP", kAllFields);
    answer("QZ REG MU", kUsers);
    answer("QZ REG MAIN",
        { QStringLiteral("1^MANAGER,DEMO^500^ADMISSION^7"), QStringLiteral("[FORMS]"), QStringLiteral("ADMISSION"),
            QStringLiteral("[ID]") });
    mWorkspace.patientKey = QStringLiteral("42");
    // Every test starts from the window as the program starts it.
    mAdHoc->lbxFieldSource->clear();
    mAdHoc->lbxFieldTarget->clear();
    mTm->sbTMCancelClick();
    mTm->sbTMClearClick();
    mTm->findChild<QLabel*>(QStringLiteral("lblTM"))->setText(QStringLiteral("Template Name"));
    mVista->clearReceived();
}

void TestManager::cleanup()
{
    mAdHoc->hide();
    mTm->hide();
    e2e::verifyNoProblems();
    platform::testing::reset();
}

void TestManager::cleanupTestCase()
{
    mTm.reset();
    mAdHoc.reset();
    mMain.reset();
    mBroker.reset();
    mVista.reset();
}

void TestManager::showAdHoc()
{
    mAdHoc->show();
    mAdHoc->FormShow();
}

void TestManager::showTm()
{
    mTm->FormShow(mMain.get());
    mTm->show();
}

// --- plain logic -------------------------------------------------------------------------------------------

void TestManager::templateHeader_data()
{
    QTest::addColumn<QString>("users");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("header");
    QTest::newRow("empty users box: the signed-on user in parentheses")
        << QString() << int(templates::Mode::Create) << QStringLiteral("QUICK^^(7)^Create");
    QTest::newRow("a manager's line carries the mark")
        << QStringLiteral("MANAGER,DEMO (2)*") << int(templates::Mode::Edit)
        << QStringLiteral("QUICK^*^MANAGER,DEMO (2)*^Edit");
    QTest::newRow("carets leave the user") << QStringLiteral("ODD^NAME (3)") << int(templates::Mode::Delete)
                                           << QStringLiteral("QUICK^^ODDNAME (3)^Delete");
    QTest::newRow("help mode has no action")
        << QStringLiteral("CLERK,DEMO (1)") << int(templates::Mode::Help) << QStringLiteral("QUICK^^CLERK,DEMO (1)^");
}

void TestManager::templateHeader()
{
    QFETCH(QString, users);
    QFETCH(int, mode);
    QFETCH(QString, header);
    QCOMPARE(templates::templateHeader(
                 QStringLiteral("QUICK"), users, QStringLiteral("7"), static_cast<templates::Mode>(mode)),
        header);
    // The listing sends the text as typed, carets and all, and the key without parentheses.
    QCOMPARE(templates::listingUser(users, QStringLiteral("7")), users.isEmpty() ? QStringLiteral("7") : users);
}

void TestManager::loadTemplate_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("first template") << 0 << QStringLiteral("QUICK")
                                    << QStringList { QStringLiteral("NAME(.01):DEMOG"),
                                           QStringLiteral("CITY(.114):DEMOG") };
    QTest::newRow("second, up to the end")
        << 4 << QStringLiteral("SLOW") << QStringList { QStringLiteral("SEX(.02):") };
    QTest::newRow("a field line loads what follows it")
        << 1 << QStringLiteral("->NAME(.01):DEMOG") << QStringList { QStringLiteral("CITY(.114):DEMOG") };
    QTest::newRow("nothing selected") << -1 << QString() << QStringList {};
}

void TestManager::loadTemplate()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, fields);
    const QStringList listing { QStringLiteral("QUICK"), QStringLiteral("->NAME(.01):DEMOG"),
        QStringLiteral("->CITY(.114):DEMOG"), QStringLiteral("---"), QStringLiteral("SLOW"),
        QStringLiteral("->SEX(.02):") };
    const templates::LoadedTemplate loaded = templates::loadTemplate(listing, index);
    QCOMPARE(loaded.name, name);
    QCOMPARE(loaded.fields, fields);
}

void TestManager::managerEntries()
{
    QCOMPARE(templates::addEntries({ QStringLiteral("A (1)"), QStringLiteral("B (2)") }, true),
        (QStringList { QStringLiteral("Add-*A (1)"), QStringLiteral("Add-*B (2)") }));
    QCOMPARE(templates::addEntries({ QStringLiteral("A (1)") }, false), QStringList { QStringLiteral("Add-A (1)") });
    // Every user taken off gets its own entry; a pending entry taken off only undoes itself.
    QCOMPARE(templates::deleteEntries({ QStringLiteral("A (1)"), QStringLiteral("Add-*C (3)"), QStringLiteral("B (2)*"),
                 QStringLiteral("Del-D (4)") }),
        (QStringList { QStringLiteral("Del-A (1)"), QStringLiteral("Del-B (2)*") }));
    QVERIFY(templates::deleteEntries({}).isEmpty());
    QVERIFY(templates::isFiled({ QStringLiteral("Filed: template X") }));
    QVERIFY(!templates::isFiled({ QStringLiteral("Not filed: no") }));
    QVERIFY(!templates::isFiled({}));
    QVERIFY(templates::saveMessage({}).contains(QStringLiteral("no answer")));
}

void TestManager::nameProblems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << QStringLiteral("QUICK ONE") << false;
    QTest::newRow("empty is the server's to judge") << QString() << false;
    QTest::newRow("caret") << QStringLiteral("A^B") << true;
    QTest::newRow("tab") << QStringLiteral("A\tB") << true;
    QTest::newRow("line feed") << QStringLiteral("A\nB") << true;
    QTest::newRow("delete") << QStringLiteral("A\x7f") << true;
}

void TestManager::nameProblems()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QCOMPARE(!templates::nameProblem(name).isEmpty(), refused);
}

void TestManager::sortKeepsSubfilesWithTheirField_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("by name") << int(listmoves::FieldOrder::Name)
                             << QStringList { QStringLiteral("AGENT ORANGE EXPOS. INDICATED?(.32102):"),
                                    QStringLiteral("ALIAS(1):DEMOG"), QStringLiteral(" SF ALIAS(.01;2.01):"),
                                    QStringLiteral(" SF ALIAS SSN(1;2.01):"), QStringLiteral("CITY(.114):DEMOG"),
                                    QStringLiteral("DATE OF DEATH(.351):"), QStringLiteral("NAME(.01):DEMOG") };
    QTest::newRow("by number") << int(listmoves::FieldOrder::Number)
                               << QStringList { QStringLiteral("NAME(.01):DEMOG"), QStringLiteral("CITY(.114):DEMOG"),
                                      QStringLiteral("AGENT ORANGE EXPOS. INDICATED?(.32102):"),
                                      QStringLiteral("DATE OF DEATH(.351):"), QStringLiteral("ALIAS(1):DEMOG"),
                                      QStringLiteral(" SF ALIAS(.01;2.01):"),
                                      QStringLiteral(" SF ALIAS SSN(1;2.01):") };
}

void TestManager::sortKeepsSubfilesWithTheirField()
{
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    QCOMPARE(listmoves::sortedFieldList(kAllFields, static_cast<listmoves::FieldOrder>(order)), expected);
}

void TestManager::moves_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("after"); // the lines A..E as letters
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::newRow("up, a block moves as a block") << "Up" << QList<int> { 2, 3 } << "ACDBE" << QList<int> { 1, 2 };
    QTest::newRow("up, top selected: nothing moves") << "Up" << QList<int> { 0, 3 } << "ABCDE" << QList<int> { 0, 3 };
    QTest::newRow("up, two apart") << "Up" << QList<int> { 1, 3 } << "BADCE" << QList<int> { 0, 2 };
    QTest::newRow("down, a block") << "Dn" << QList<int> { 1, 2 } << "ADBCE" << QList<int> { 2, 3 };
    QTest::newRow("down, bottom selected: nothing moves")
        << "Dn" << QList<int> { 1, 4 } << "ABCDE" << QList<int> { 1, 4 };
    QTest::newRow("up, nothing selected") << "Up" << QList<int> {} << "ABCDE" << QList<int> {};
    QTest::newRow("del, bottom up") << "Del>" << QList<int> { 0, 2, 4 } << "BD" << QList<int> {};
    QTest::newRow("del, nothing selected") << "Del>" << QList<int> {} << "ABCDE" << QList<int> {};
}

void TestManager::moves()
{
    QFETCH(QString, button);
    QFETCH(QList<int>, selected);
    QFETCH(QString, after);
    QFETCH(QList<int>, selectedAfter);
    // The same buttons behave alike in both windows.
    struct Window {
        QListWidget* target;
        QPushButton* up;
        QPushButton* down;
        QPushButton* del;
    };
    const Window windows[] = {
        { mAdHoc->lbxFieldTarget, adHocButton("sbMoveUp"), adHocButton("sbMoveDown"), adHocButton("sbDeleteTarget") },
        { mTm->lbxTMTarget, tmButton("sbTMUp"), tmButton("sbTMDn"), tmButton("sbTMDel") },
    };
    for (const Window& w : windows) {
        listmoves::setLines(w.target, { "A", "B", "C", "D", "E" });
        w.target->clearSelection();
        for (int row : selected)
            w.target->item(row)->setSelected(true);
        (button == QLatin1String("Up") ? w.up : button == QLatin1String("Dn") ? w.down : w.del)->click();
        QCOMPARE(items(w.target).join(QString()), after);
        QCOMPARE(selectedRows(w.target), selectedAfter);
    }
    QVERIFY(mVista->calls().empty());
}

// --- ad hoc field list --------------------------------------------------------------------------------------

void TestManager::adHocShowFillsGroupsAndSourceOnce()
{
    mAdHoc->lbxFieldTarget->addItem(QStringLiteral("KEPT(.1):"));
    showAdHoc();
    showAdHoc(); // a second opening lists every group once
    QStringList captions;
    for (QAction* item : mAdHoc->FieldGroup1->actions())
        captions.append(item->data().toString());
    QCOMPARE(captions, kGroups);
    QCOMPARE(items(mAdHoc->lbxFieldSource), kAllFields);
    QCOMPARE(items(mAdHoc->lbxFieldTarget), QStringList { QStringLiteral("KEPT(.1):") });
    const auto fields = mVista->last("QZ REG FLD BY GRP");
    QVERIFY(fields);
    QCOMPARE(fields->request.params.size(), std::size_t(1));
    QCOMPARE(fields->request.params[0].type, xwb::ParamType::Literal);
    QCOMPARE(fields->request.params[0].value, std::string());
    QCOMPARE(mVista->count("QZ REG GRP LIST"), 2);
    QVERIFY(mVista->last("QZ REG GRP LIST")->request.params.empty());

    // Placed from the main window: left edge at its middle, 125 pixels above it (where that fits on the screen).
    mAdHoc->placeBeside(mMain.get());
    const QPoint wanted(
        mMain->frameGeometry().left() + mMain->frameGeometry().width() / 2, mMain->frameGeometry().top() - 125);
    if (mMain->screen()->availableGeometry().contains(QRect(wanted, mAdHoc->frameGeometry().size())))
        QCOMPARE(mAdHoc->pos(), wanted);
}

void TestManager::managerWindowsStayOnTheScreen()
{
    // A main window at the screen's right edge and top: both windows are moved in, not cut off.
    const QRect area = mMain->screen()->availableGeometry();
    const QRect before = mMain->geometry();
    mMain->move(area.right() + 1 - mMain->frameGeometry().width(), area.top());
    // (A window taller than the test's screen can only start at its top.)
    const auto onScreen = [&area](const QWidget* window) {
        const QRect r(window->pos(), window->size().expandedTo(window->sizeHint())); // as it will be shown
        return r.left() >= area.left() && r.right() <= area.right() && r.top() >= area.top();
    };
    mAdHoc->placeBeside(mMain.get());
    QVERIFY2(onScreen(mAdHoc.get()), "ad hoc field selection off the screen");
    mTm->FormShow(mMain.get());
    QVERIFY2(onScreen(mTm.get()), "template management off the screen");
    mMain->setGeometry(before);
}

void TestManager::adHocGroupReplacesTarget()
{
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 5 });
    adHocButton("sbMSelect")->click();
    const QStringList tad { QStringLiteral("TEMPORARY CITY(.1214):TAD"), QStringLiteral("TEMPORARY STATE(.1215):TAD") };
    answer("QZ REG FLD BY GRP", tad);
    QAction* group = mAdHoc->FieldGroup1->actions().at(1);
    const QStringList picked = items(mAdHoc->lbxFieldTarget);
    // A field chosen by hand is not replaced without a word: No keeps it and asks the server nothing.
    const int asked = mVista->count("QZ REG FLD BY GRP");
    platform::testing::setNextAnswer(platform::Answer::No);
    group->trigger();
    QCOMPARE(items(mAdHoc->lbxFieldTarget), picked);
    QCOMPARE(mVista->count("QZ REG FLD BY GRP"), asked);
    platform::testing::setNextAnswer(platform::Answer::Yes);
    group->trigger();
    QCOMPARE(items(mAdHoc->lbxFieldTarget), tad);
    QCOMPARE(items(mAdHoc->lbxFieldSource), kAllFields);
    QCOMPARE(mVista->last("QZ REG FLD BY GRP")->request.params[0].value, std::string("TAD"));
    QStringList questions;
    for (const platform::testing::Shown& shown : platform::testing::shown())
        if (shown.kind == platform::testing::Shown::Kind::Question)
            questions << shown.text;
    QCOMPARE(questions, QStringList(2, TForm5::replaceTargetQuestion(QStringLiteral("TAD"))));
    // Only the last group's lines there: another group replaces them without asking.
    answer("QZ REG FLD BY GRP", { QStringLiteral("CITY(.114):DEMOG") });
    mAdHoc->FieldGroup1->actions().at(0)->trigger();
    QCOMPARE(items(mAdHoc->lbxFieldTarget), QStringList { QStringLiteral("CITY(.114):DEMOG") });
    QCOMPARE(platform::testing::shown().size(), std::size_t(2));
}

void TestManager::adHocCopyDeleteAndAll()
{
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 4, 0 });
    adHocButton("sbMSelect")->click();
    adHocButton("sbMSelect")->click(); // the same lines again
    QCOMPARE(
        items(mAdHoc->lbxFieldTarget), (QStringList { kAllFields[0], kAllFields[4], kAllFields[0], kAllFields[4] }));
    QCOMPARE(selectedRows(mAdHoc->lbxFieldSource), (QList<int> { 0, 4 }));
    select(mAdHoc->lbxFieldTarget, { 1, 2 });
    adHocButton("sbDeleteTarget")->click();
    QCOMPARE(items(mAdHoc->lbxFieldTarget), (QStringList { kAllFields[0], kAllFields[4] }));
    adHocButton("sbSelectAll")->click();
    QCOMPARE(items(mAdHoc->lbxFieldTarget), QStringList({ kAllFields[0], kAllFields[4] }) + kAllFields);
    QCOMPARE(items(mAdHoc->lbxFieldSource), kAllFields);
    // A double-click on a source field adds the selection, as ">" does.
    mAdHoc->lbxFieldTarget->clear();
    select(mAdHoc->lbxFieldSource, { 5 });
    emit mAdHoc->lbxFieldSource->itemDoubleClicked(mAdHoc->lbxFieldSource->item(5));
    QCOMPARE(items(mAdHoc->lbxFieldTarget), QStringList { kAllFields[5] });
}

void TestManager::adHocFinishedSendsTheListOnTheWire()
{
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 4, 1, 2 });
    adHocButton("sbMSelect")->click();
    select(mAdHoc->lbxFieldSource, { 4 });
    adHocButton("sbMSelect")->click();
    const QStringList definitions { QStringLiteral("ALIAS^1^^^^2"), QStringLiteral("CITY^.114^AUSTIN^^^0"),
        QStringLiteral("CITY^.114^AUSTIN^^^0") };
    answer("QZ REG AHF", definitions);
    mAdHoc->findChild<QAction*>(QStringLiteral("Finished1"))->trigger();

    const auto ahf = mVista->last("QZ REG AHF");
    QVERIFY(ahf);
    const Entries sent { { "0", "42" }, { "1", "ALIAS(1):DEMOG" }, { "2", " SF ALIAS(.01;2.01):" },
        { "3", "CITY(.114):DEMOG" }, { "4", "CITY(.114):DEMOG" } };
    const std::string expected = "5" + listBytes(sent) + "\x04";
    QVERIFY2(ahf->raw.size() > expected.size()
            && ahf->raw.compare(ahf->raw.size() - expected.size(), expected.size(), expected) == 0,
        ahf->raw.c_str());
    QCOMPARE(mAdHoc->fieldLines(), definitions);
    QVERIFY(mAdHoc->closedByMenu());
    QVERIFY(mAdHoc->isHidden());
    QCOMPARE(mAdHoc->lbxFieldSource->count(), 0);
    QCOMPARE(mAdHoc->lbxFieldTarget->count(), 0);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
}

void TestManager::adHocFinishedWithNothingChosen()
{
    showAdHoc();
    mWorkspace.patientKey.clear();
    answer("QZ REG AHF", {});
    platform::testing::setNextAnswer(platform::Answer::Ok);
    mAdHoc->Finished1Click();
    const auto ahf = mVista->last("QZ REG AHF");
    QVERIFY(ahf);
    // The header entry alone, and the empty key in BDK's form of an empty value.
    const std::string expected = "5" + listBytes({ { "0", "" } }) + "\x04";
    QVERIFY(ahf->raw.size() > expected.size()
        && ahf->raw.compare(ahf->raw.size() - expected.size(), expected.size(), expected) == 0);
    QCOMPARE(shownOf(Shown::Kind::Message), QStringList { QStringLiteral("Field info not found") });
    QVERIFY(mAdHoc->fieldLines().isEmpty());
    QVERIFY(mAdHoc->isHidden());
}

void TestManager::adHocCancelSendsNothing()
{
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 0 });
    adHocButton("sbMSelect")->click();
    mVista->clearReceived();
    mAdHoc->findChild<QAction*>(QStringLiteral("Cancel1"))->trigger();
    QVERIFY(mVista->calls().empty());
    QVERIFY(mAdHoc->isHidden());
    QVERIFY(mAdHoc->closedByMenu());
    QVERIFY(mAdHoc->fieldLines().isEmpty());
    QCOMPARE(mAdHoc->lbxFieldTarget->count(), 0);
    QCOMPARE(mAdHoc->lbxFieldSource->count(), 0);
}

void TestManager::adHocRefusedFinishKeepsTheWindow()
{
    // The listener refuses nothing by itself, so a procedure it does not know stands in: its error must reach
    // the error box and leave the manager's choice in place.
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 0 });
    adHocButton("sbMSelect")->click();
    mBroker->disconnect();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    mAdHoc->Finished1Click();
    QCOMPARE(shownOf(Shown::Kind::Error).size(), 1);
    QVERIFY(!mAdHoc->isHidden());
    QCOMPARE(items(mAdHoc->lbxFieldTarget), QStringList { kAllFields[0] });
    QVERIFY(mBroker->CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
}

void TestManager::adHocSortAndHelp()
{
    showAdHoc();
    mAdHoc->findChild<QAction*>(QStringLiteral("Field1"))->trigger();
    QCOMPARE(items(mAdHoc->lbxFieldSource).first(), QStringLiteral("NAME(.01):DEMOG"));
    mAdHoc->findChild<QAction*>(QStringLiteral("Alphabetical1"))->trigger();
    QCOMPARE(items(mAdHoc->lbxFieldSource).first(), QStringLiteral("AGENT ORANGE EXPOS. INDICATED?(.32102):"));
    mAdHoc->findChild<QAction*>(QStringLiteral("hELP1"))->trigger();
    const QStringList urls = shownOf(Shown::Kind::OpenUrl);
    QCOMPARE(urls.size(), 1);
    QVERIFY2(urls.first().endsWith(QStringLiteral("REROVA_ZQ_FieldList.html")), qPrintable(urls.first()));
}

void TestManager::adHocHints_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("pause");
    QTest::newRow(">") << "sbMSelect"
                       << "Move selected source fields to target area" << 100000;
    QTest::newRow(">>") << "sbSelectAll"
                        << "Move all source fields to target area (not a good idea...see Help)" << 100000;
    QTest::newRow("Del>") << "sbDeleteTarget"
                          << "Deletes selected fields from the Target area only" << 100000;
    QTest::newRow("Up") << "sbMoveUp"
                        << "Move selected field up one step" << 5000;
    QTest::newRow("Dn") << "sbMoveDown"
                        << "Move selected field down 1 step" << 5000;
}

void TestManager::adHocHints()
{
    QFETCH(QString, button);
    QFETCH(QString, hint);
    QFETCH(int, pause);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(adHocButton(button.toLatin1().constData()), &enter);
    QCOMPARE(mAdHoc->toolTip(), hint);
    QCOMPARE(platform::hintHidePause(), pause);
}

// --- template management ------------------------------------------------------------------------------------

void TestManager::tmCreateFillsTheWorkArea()
{
    showTm();
    QVERIFY(!shown(mTm->lbxTMSource));
    tmButton("sbTMCreate")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Create);
    for (const char* name : { "lblTM", "eTemplateName", "lbxTMSource", "lbxTMTarget", "sbTMMove", "sbTMDel", "sbTMUp",
             "sbTMDn", "cmbxTMUsers", "lblTMUser", "iTMgo", "sbTMClear" })
        QVERIFY2(shown(mTm->findChild<QWidget*>(QLatin1String(name))), name);
    QVERIFY(!tmButton("sbTMCreate")->isEnabled());
    QCOMPARE(mTm->findChild<QLabel*>(QStringLiteral("lblTM"))->text(), QStringLiteral("New Template Name"));
    QCOMPARE(items(mTm->lbxTMSource), kAllFields);
    QCOMPARE(mTm->cmbxTMUsers->count(), 3);
    QCOMPARE(mTm->cmbxTMUsers->currentText(), QString());
    QCOMPARE(mTm->lbxTMSource->geometry(), QRect(8, 196, 285, 391));
    // A double-click adds the selected fields, as ">" does.
    select(mTm->lbxTMSource, { 4 });
    mTm->lbxTMSourceDblClick();
    select(mTm->lbxTMSource, { 0, 1 });
    tmButton("sbTMMove")->click();
    QCOMPARE(items(mTm->lbxTMTarget), (QStringList { kAllFields[4], kAllFields[0], kAllFields[1] }));
}

void TestManager::tmCreateSaveHeaderOnTheWire_data()
{
    QTest::addColumn<int>("userRow");
    QTest::addColumn<QString>("header");
    QTest::newRow("for a clerk") << 0 << QStringLiteral("QUICK^^CLERK,DEMO (1)^Create");
    QTest::newRow("for a manager") << 1 << QStringLiteral("QUICK^*^MANAGER,DEMO (2)*^Create");
    QTest::newRow("a caret in the user line") << 2 << QStringLiteral("QUICK^^ODDNAME (3)^Create");
}

void TestManager::tmCreateSaveHeaderOnTheWire()
{
    QFETCH(int, userRow);
    QFETCH(QString, header);
    showTm();
    tmButton("sbTMCreate")->click();
    mTm->cmbxTMUsers->setCurrentIndex(userRow);
    mTm->eTemplateName->setText(QStringLiteral("QUICK"));
    select(mTm->lbxTMSource, { 0, 4 });
    tmButton("sbTMMove")->click();
    answer("QZ REG TM", { QStringLiteral("Filed: template QUICK for CLERK,DEMO, 2 fields.") });
    QSignalSpy refreshed(mTm.get(), &TForm6::formsMenuChanged);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();

    const auto save = mVista->last("QZ REG TM");
    QVERIFY(save);
    const Entries sent { { "0", header.toStdString() }, { "1", "NAME(.01):DEMOG" }, { "2", "CITY(.114):DEMOG" } };
    const std::string expected = "5" + listBytes(sent) + "\x04";
    QVERIFY2(save->raw.size() > expected.size()
            && save->raw.compare(save->raw.size() - expected.size(), expected.size(), expected) == 0,
        save->raw.c_str());
    QCOMPARE(shownOf(Shown::Kind::Message),
        QStringList { QStringLiteral("Filed: template QUICK for CLERK,DEMO, 2 fields.") });
    // Filed: the work area goes, Create comes back, and the main window hears the forms as they are now.
    QVERIFY(!shown(mTm->lbxTMSource));
    QVERIFY(!shown(mTm->eTemplateName));
    QVERIFY(tmButton("sbTMCreate")->isEnabled());
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.first().first().toStringList().value(2), QStringLiteral("ADMISSION"));
    QVERIFY(mVista->last("QZ REG MAIN"));
}

void TestManager::tmRefusedSaveKeepsTheWorkArea()
{
    showTm();
    tmButton("sbTMCreate")->click();
    mTm->cmbxTMUsers->setCurrentIndex(0);
    mTm->eTemplateName->setText(QStringLiteral("Q"));
    answer("QZ REG TM", { QStringLiteral("Not filed: a template name has 2 to 30 characters") });
    QSignalSpy refreshed(mTm.get(), &TForm6::formsMenuChanged);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QCOMPARE(
        shownOf(Shown::Kind::Message).value(0), QStringLiteral("Not filed: a template name has 2 to 30 characters"));
    QVERIFY(shown(mTm->lbxTMSource));
    QVERIFY(shown(mTm->eTemplateName));
    QVERIFY(tmButton("sbTMCreate")->isEnabled());
    QCOMPARE(refreshed.size(), 1); // the menu is refreshed whatever the answer
}

void TestManager::tmSaveWithoutUserIsRefused_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Create with the users box left empty") << QStringLiteral("create");
    QTest::newRow("Create with only blanks typed") << QStringLiteral("blanks");
    QTest::newRow("Edit pressed again after loading a clerk's template") << QStringLiteral("edit again");
}

// A template must be filed for the user the manager named, never for the manager because the box went empty.
void TestManager::tmSaveWithoutUserIsRefused()
{
    QFETCH(QString, how);
    showTm();
    if (how == QLatin1String("edit again")) {
        tmButton("sbTMEdit")->click();
        mTm->cmbxTMUsers->setCurrentIndex(0);
        answer(
            "QZ REG TM", { QStringLiteral("CLERK FAST"), QStringLiteral("->NAME(.01):DEMOG"), QStringLiteral("---") });
        mTm->findChild<QToolButton*>(QStringLiteral("iTMgo"))->click();
        select(mTm->lbxTMSource, { 0 });
        mTm->lbxTMSourceDblClick();
        QCOMPARE(mTm->eTemplateName->text(), QStringLiteral("CLERK FAST"));
        tmButton("sbTMEdit")->click(); // lists the users again, which empties "For"
        QVERIFY(shown(mTm->cmbxTMUsers));
    } else {
        tmButton("sbTMCreate")->click();
        if (how == QLatin1String("blanks"))
            mTm->cmbxTMUsers->setEditText(QStringLiteral("   "));
        mTm->eTemplateName->setText(QStringLiteral("CLERK FAST"));
        select(mTm->lbxTMSource, { 0 });
        tmButton("sbTMMove")->click();
    }
    QCOMPARE(mTm->cmbxTMUsers->currentText().trimmed(), QString());
    mVista->clearReceived();
    QSignalSpy refreshed(mTm.get(), &TForm6::formsMenuChanged);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QVERIFY(!mVista->last("QZ REG TM"));
    const QStringList messages = shownOf(Shown::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(QStringLiteral("\"For\"")), qPrintable(messages.first()));
    // The work stays to be finished: the name, the fields and the work area.
    QCOMPARE(mTm->eTemplateName->text(), QStringLiteral("CLERK FAST"));
    QCOMPARE(mTm->lbxTMTarget->count(), 1);
    QVERIFY(shown(mTm->lbxTMTarget));
    QCOMPARE(refreshed.size(), 0);

    // Named, it goes for that user.
    mTm->cmbxTMUsers->setCurrentIndex(0);
    answer("QZ REG TM", { QStringLiteral("Filed: template CLERK FAST for CLERK,DEMO, 1 field.") });
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QVERIFY(mVista->last("QZ REG TM"));
    QVERIFY(
        mVista->last("QZ REG TM")->request.params[0].mult.front().second.find("^CLERK,DEMO (1)^") != std::string::npos);
}

void TestManager::tmSaveWithoutAnswer()
{
    showTm();
    tmButton("sbTMCreate")->click();
    mTm->cmbxTMUsers->setCurrentIndex(0);
    mTm->eTemplateName->setText(QStringLiteral("QUICK"));
    answer("QZ REG TM", {});
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    const QStringList messages = shownOf(Shown::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(QStringLiteral("no answer")), qPrintable(messages.first()));
    QVERIFY(shown(mTm->lbxTMSource));
}

void TestManager::tmNameBoxRefusesCaretAndControls()
{
    showTm();
    tmButton("sbTMCreate")->click();
    mTm->eTemplateName->setFocus();
    QTest::keyClicks(mTm->eTemplateName, QStringLiteral("AB^C"));
    QCOMPARE(mTm->eTemplateName->text(), QStringLiteral("ABC"));
    QTest::keyClicks(mTm->eTemplateName, QString(40, QLatin1Char('X')));
    QCOMPARE(mTm->eTemplateName->text().size(), 30);
    // A name that got in another way (a loaded line) is stopped before anything is sent.
    mTm->eTemplateName->setText(QStringLiteral("ODD^ONE"));
    mVista->clearReceived();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QVERIFY(!mVista->last("QZ REG TM"));
    QVERIFY(shownOf(Shown::Kind::Message).value(0).contains(QStringLiteral("\"^\"")));
}

void TestManager::tmEditShowsAndKeepsTheWorkArea()
{
    showTm();
    tmButton("sbTMEdit")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Edit);
    QVERIFY(shown(mTm->lbxTMSource));
    QVERIFY(shown(mTm->findChild<QToolButton*>(QStringLiteral("iTMgo"))));
    QCOMPARE(mTm->findChild<QLabel*>(QStringLiteral("lblTM"))->text(), QStringLiteral("Edit Template"));
    QCOMPARE(mTm->cmbxTMUsers->count(), 3);
    // A double-click in the users box is Edit too: the users are listed again.
    mVista->clearReceived();
    QTest::mouseDClick(mTm->cmbxTMUsers->lineEdit(), Qt::LeftButton);
    QCOMPARE(mVista->count("QZ REG MU"), 1);
    QCOMPARE(mTm->mode(), templates::Mode::Edit);
    // Edit again while the work area stands: it stays.
    tmButton("sbTMEdit")->click();
    QVERIFY(shown(mTm->lbxTMSource));
    QVERIFY(shown(mTm->cmbxTMUsers));
    // Create after Edit puts "New " in front of whatever the label says.
    tmButton("sbTMCreate")->click();
    QCOMPARE(mTm->findChild<QLabel*>(QStringLiteral("lblTM"))->text(), QStringLiteral("New Edit Template"));
    QVERIFY(shown(mTm->lbxTMSource));
}

void TestManager::tmListingAndLoadingATemplate()
{
    showTm();
    tmButton("sbTMEdit")->click();
    const QStringList listing { QStringLiteral("QUICK"), QStringLiteral("->NAME(.01):DEMOG"),
        QStringLiteral("->CITY(.114):DEMOG"), QStringLiteral("---"), QStringLiteral("SLOW"),
        QStringLiteral("->SEX(.02):"), QStringLiteral("---") };
    answer("QZ REG TM", listing);
    // The users box text goes as typed, carets kept; an empty box asks for the signed-on user.
    mTm->cmbxTMUsers->setEditText(QStringLiteral("ODD^NAME (3)"));
    mTm->findChild<QToolButton*>(QStringLiteral("iTMgo"))->click();
    const std::string typed = "5" + listBytes({ { "0", "^ODD^NAME (3)^LIST" } }) + "\x04";
    const std::string bytes = mVista->last("QZ REG TM")->raw;
    QVERIFY2(bytes.compare(bytes.size() - typed.size(), typed.size(), typed) == 0, bytes.c_str());
    mTm->cmbxTMUsers->setEditText(QString());
    mTm->findChild<QToolButton*>(QStringLiteral("iTMgo"))->click();
    QCOMPARE(mVista->last("QZ REG TM")->request.params[0].mult, (Entries { { "0", "^7^LIST" } }));
    QCOMPARE(items(mTm->lbxTMSource), listing);

    mTm->lbxTMTarget->addItem(QStringLiteral("EARLIER(.1):"));
    select(mTm->lbxTMSource, { 0 });
    mTm->lbxTMSourceDblClick();
    QCOMPARE(mTm->eTemplateName->text(), QStringLiteral("QUICK"));
    QCOMPARE(items(mTm->lbxTMTarget),
        (QStringList {
            QStringLiteral("EARLIER(.1):"), QStringLiteral("NAME(.01):DEMOG"), QStringLiteral("CITY(.114):DEMOG") }));
    QCOMPARE(mTm->lbxTMSource->count(), 0);

    // Saved again under its name: an Edit for the user in the box.
    mTm->cmbxTMUsers->setEditText(QStringLiteral("CLERK,DEMO (1)"));
    answer("QZ REG TM", { QStringLiteral("Filed: template QUICK changed for CLERK,DEMO, 3 fields.") });
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QCOMPARE(mVista->last("QZ REG TM")->request.params[0].mult,
        (Entries { { "0", "QUICK^^CLERK,DEMO (1)^Edit" }, { "1", "EARLIER(.1):" }, { "2", "NAME(.01):DEMOG" },
            { "3", "CITY(.114):DEMOG" } }));
    QVERIFY(!shown(mTm->lbxTMTarget));
}

void TestManager::tmDeleteAsksAndSendsTheOffer()
{
    showTm();
    const QStringList offered { QStringLiteral("QUICK [4] for CLERK,DEMO (1)"),
        QStringLiteral("SLOW [5] for CLERK,DEMO (1)") };
    answer("QZ REG TFILE", offered);
    tmButton("sbTMDelete")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Delete);
    QVERIFY(shown(mTm->lbxTMTarget));
    QCOMPARE(items(mTm->lbxTMTarget), offered);
    QVERIFY(mVista->last("QZ REG TFILE")->request.params.empty());
    select(mTm->lbxTMTarget, { 1 });
    tmButton("sbTMDel")->click(); // SLOW stays on file

    platform::testing::setNextAnswer(platform::Answer::No);
    tmButton("sbTMSave")->click();
    QVERIFY(!mVista->last("QZ REG TM"));
    QCOMPARE(
        shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Delete the template listed on the right?") });

    answer("QZ REG TM", { QStringLiteral("Filed: 1 template deleted.") });
    platform::testing::setNextAnswer(platform::Answer::Yes);
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    const std::string expected
        = "5" + listBytes({ { "0", "^^(7)^Delete" }, { "1", "QUICK [4] for CLERK,DEMO (1)" } }) + "\x04";
    const std::string bytes = mVista->last("QZ REG TM")->raw;
    QVERIFY2(bytes.compare(bytes.size() - expected.size(), expected.size(), expected) == 0, bytes.c_str());
    QVERIFY(!shown(mTm->lbxTMTarget));
}

void TestManager::tmManagersList()
{
    showTm();
    mTm->lbxTMTarget->addItem(QStringLiteral("ALREADY (9)"));
    tmButton("sbTMManagers")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Managers);
    QCOMPARE(mTm->lbxTMTarget->geometry().top(), 169);
    QCOMPARE(mTm->lbxTMTarget->height(), 391);
    QCOMPARE(tmButton("sbTMMadd")->y(), 169);
    QCOMPARE(tmButton("sbTMDel")->y(), 201);
    QVERIFY(shown(tmButton("sbTMMadd")));
    QVERIFY(tmButton("sbTMMadd")->isEnabled());
    QVERIFY(!shown(mTm->eTemplateName));
    // The user lines join what the list held, every "^" gone.
    QCOMPARE(items(mTm->lbxTMTarget),
        (QStringList { QStringLiteral("ALREADY (9)"), QStringLiteral("CLERK,DEMO (1)"),
            QStringLiteral("MANAGER,DEMO (2)*"), QStringLiteral("ODDNAME (3)") }));

    const QStringList all { QStringLiteral("CLERK,DEMO (1)"), QStringLiteral("NEW,NELL (5)"),
        QStringLiteral("NEW,NORA (6)") };
    answer("QZ REG UL", all);
    tmButton("sbTMMadd")->click();
    QVERIFY(shown(mTm->lbxTMSource));
    QCOMPARE(mTm->lbxTMSource->y(), 169);
    QCOMPARE(items(mTm->lbxTMSource), all);
    select(mTm->lbxTMSource, { 1, 2 });
    platform::testing::setNextAnswer(platform::Answer::Yes);
    mTm->lbxTMSourceDblClick();
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Is this person a manager?") });
    select(mTm->lbxTMTarget, { 0 });
    tmButton("sbTMDel")->click();

    const QStringList newList { QStringLiteral("CLERK,DEMO (1)"), QStringLiteral("MANAGER,DEMO (2)*"),
        QStringLiteral("NEW,NELL (5)*"), QStringLiteral("NEW,NORA (6)*") };
    answer("QZ REG MANUL", newList);
    tmButton("sbTMSave")->click();
    const Entries sent { { "0", "CLERK,DEMO (1)" }, { "1", "MANAGER,DEMO (2)*" }, { "2", "ODDNAME (3)" },
        { "3", "Add-*NEW,NELL (5)" }, { "4", "Add-*NEW,NORA (6)" }, { "5", "Del-ALREADY (9)" } };
    const std::string expected = "5" + listBytes(sent) + "\x04";
    const std::string bytes = mVista->last("QZ REG MANUL")->raw;
    QVERIFY2(bytes.compare(bytes.size() - expected.size(), expected.size(), expected) == 0, bytes.c_str());
    QCOMPARE(items(mTm->lbxTMTarget), newList);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
    QVERIFY(!mVista->last("QZ REG TM"));
}

void TestManager::tmManagersDeleteOneEntryPerLine()
{
    showTm();
    tmButton("sbTMManagers")->click();
    select(mTm->lbxTMTarget, { 0, 1, 2 });
    tmButton("sbTMDel")->click();
    QCOMPARE(items(mTm->lbxTMTarget),
        (QStringList { QStringLiteral("Del-CLERK,DEMO (1)"), QStringLiteral("Del-MANAGER,DEMO (2)*"),
            QStringLiteral("Del-ODDNAME (3)") }));
    // Nothing selected: no entry at all; a pending entry taken off only goes.
    mTm->lbxTMTarget->clearSelection();
    tmButton("sbTMDel")->click();
    QCOMPARE(mTm->lbxTMTarget->count(), 3);
    select(mTm->lbxTMTarget, { 1 });
    tmButton("sbTMDel")->click();
    QCOMPARE(items(mTm->lbxTMTarget),
        (QStringList { QStringLiteral("Del-CLERK,DEMO (1)"), QStringLiteral("Del-ODDNAME (3)") }));
}

void TestManager::tmAddOnlyInManagersMode()
{
    showTm();
    tmButton("sbTMManagers")->click();
    tmButton("sbTMCreate")->click();
    QVERIFY(shown(tmButton("sbTMMadd")));
    QVERIFY(!tmButton("sbTMMadd")->isEnabled());
    // Back from the managers' places: ">" and "Del>" do not overlap, and the lists stand side by side.
    QCOMPARE(tmButton("sbTMDel")->y(), 224);
    QCOMPARE(mTm->lbxTMTarget->y(), 196);
    mVista->clearReceived();
    mTm->sbTMMaddClick();
    QVERIFY(!mVista->last("QZ REG UL"));
}

void TestManager::tmResetCancelAndClr()
{
    showTm();
    tmButton("sbTMCreate")->click();
    mTm->eTemplateName->setText(QStringLiteral("QUICK"));
    tmButton("sbTMReset")->click();
    QVERIFY(!shown(mTm->lbxTMSource));
    QVERIFY(mTm->eTemplateName->text().isEmpty());
    QCOMPARE(mTm->cmbxTMUsers->count(), 0);
    QVERIFY(tmButton("sbTMCreate")->isEnabled());
    QCOMPARE(mTm->mode(), templates::Mode::Create);
    // Reset again does not bring the work area back.
    tmButton("sbTMReset")->click();
    QVERIFY(!shown(mTm->lbxTMSource));

    tmButton("sbTMCreate")->click();
    tmButton("sbTMClear")->click();
    QCOMPARE(mTm->lbxTMSource->count(), 0);
    QVERIFY(tmButton("sbTMCreate")->isEnabled());
    QVERIFY(shown(mTm->lbxTMSource));

    tmButton("sbTMCancel")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Idle);
    QVERIFY(!shown(mTm->lbxTMSource));
    QVERIFY(mTm->isHidden());
    // Cancel from Idle keeps it hidden.
    showTm();
    tmButton("sbTMCancel")->click();
    QVERIFY(!shown(mTm->lbxTMSource));
}

void TestManager::tmHelpThenSaveHasNoAction()
{
    showTm();
    tmButton("sbTMHelp")->click();
    QCOMPARE(mTm->mode(), templates::Mode::Help);
    const QStringList urls = shownOf(Shown::Kind::OpenUrl);
    QCOMPARE(urls.size(), 1);
    QVERIFY2(urls.first().endsWith(QStringLiteral("REROVA_ZQ_TM.html")), qPrintable(urls.first()));
    answer("QZ REG TM", { QStringLiteral("Not filed: choose Create, Edit or Delete first") });
    platform::testing::setNextAnswer(platform::Answer::Ok);
    tmButton("sbTMSave")->click();
    QCOMPARE(mVista->last("QZ REG TM")->request.params[0].mult.front().second, std::string("^^(7)^"));
}

void TestManager::tmNameBoxWarningAndHints()
{
    showTm();
    tmButton("sbTMCreate")->click();
    QTest::mouseClick(mTm->eTemplateName, Qt::LeftButton);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty()); // only Edit warns
    QCOMPARE(mTm->eTemplateName->toolTip(), QStringLiteral("2 to 30 characters"));
    QCOMPARE(platform::hintHidePause(), 20000);
    tmButton("sbTMEdit")->click();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    QTest::mouseClick(mTm->eTemplateName, Qt::LeftButton);
    QCOMPARE(shownOf(Shown::Kind::Message),
        QStringList { QStringLiteral("Changing the name will be saved as a NEW template.") });

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tmButton("sbTMClear"), &enter);
    QCOMPARE(tmButton("sbTMClear")->toolTip(),
        QStringLiteral("Hi, this basically clears the two listing boxes and resets the menu buttons above."));
    QCOMPARE(platform::hintHidePause(), 5000);
    QApplication::sendEvent(tmButton("sbTMMadd"), &enter);
    const QString addHint = tmButton("sbTMMadd")->toolTip();
    QCOMPARE(platform::hintHidePause(), 100000);
    QVERIFY(addHint.startsWith(QStringLiteral("Press to get a user listing")));
    for (const QString& line : addHint.split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 40, qPrintable(line));
    QVERIFY(addHint.contains(QStringLiteral("\r\n")));
}

// Tab must show where Space will act, and a button that does nothing must look it, in both windows.
void TestManager::flatButtonsShowFocusAndDisabled()
{
    showTm();
    mTm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mTm.get()));
    for (const char* name : { "sbTMCancel", "sbTMSave", "sbTMCreate" }) {
        QPushButton* button = tmButton(name);
        mTm->setFocus();
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        QVERIFY2(button->grab().toImage() != plain, name);
    }
    mTm->setFocus();
    const QImage enabled = tmButton("sbTMCreate")->grab().toImage();
    tmButton("sbTMCreate")->click();
    QVERIFY(!tmButton("sbTMCreate")->isEnabled());
    QVERIFY2(tmButton("sbTMCreate")->grab().toImage() != enabled, "a disabled Create looks like an enabled one");
    mTm->hide();

    showAdHoc();
    mAdHoc->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mAdHoc.get()));
    QPushButton* move = adHocButton("sbMSelect");
    mAdHoc->setFocus();
    const QImage plain = move->grab().toImage();
    move->setFocus(Qt::TabFocusReason);
    QVERIFY(move->grab().toImage() != plain);
    move->setEnabled(false);
    QVERIFY(move->grab().toImage() != plain);
    move->setEnabled(true);
}

void TestManager::enterDoesWhatDoubleClickDoes()
{
    // Edit: Enter on a template's name loads it.
    showTm();
    tmButton("sbTMEdit")->click();
    mTm->cmbxTMUsers->setCurrentIndex(0);
    answer("QZ REG TM",
        { QStringLiteral("QUICK"), QStringLiteral("->NAME(.01):DEMOG"), QStringLiteral("->CITY(.114):DEMOG"),
            QStringLiteral("---") });
    mTm->findChild<QToolButton*>(QStringLiteral("iTMgo"))->click();
    mTm->lbxTMSource->setCurrentRow(0);
    QTest::keyClick(mTm->lbxTMSource, Qt::Key_Return);
    QCOMPARE(mTm->eTemplateName->text(), QStringLiteral("QUICK"));
    QCOMPARE(items(mTm->lbxTMTarget),
        (QStringList { QStringLiteral("NAME(.01):DEMOG"), QStringLiteral("CITY(.114):DEMOG") }));
    QCOMPARE(mTm->lbxTMSource->count(), 0);

    // Create: Enter adds the selected fields.
    tmButton("sbTMCreate")->click();
    select(mTm->lbxTMSource, { 4 });
    QTest::keyClick(mTm->lbxTMSource, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(mTm->lbxTMSource, Qt::Key_Return);
    QCOMPARE(items(mTm->lbxTMTarget), (QStringList { kAllFields[4], kAllFields[4] }));

    // Managers: Enter on a listed user asks once and adds.
    tmButton("sbTMManagers")->click();
    answer("QZ REG UL", { QStringLiteral("NEW,NELL (5)") });
    tmButton("sbTMMadd")->click();
    mTm->lbxTMSource->setCurrentRow(0);
    platform::testing::setNextAnswer(platform::Answer::No);
    QTest::keyClick(mTm->lbxTMSource, Qt::Key_Return);
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Is this person a manager?") });
    QCOMPARE(items(mTm->lbxTMTarget).last(), QStringLiteral("Add-NEW,NELL (5)"));
    mTm->hide();

    // The ad hoc list: Enter moves the selected fields, as ">" does.
    showAdHoc();
    select(mAdHoc->lbxFieldSource, { 0, 4 });
    QTest::keyClick(mAdHoc->lbxFieldSource, Qt::Key_Return);
    QCOMPARE(items(mAdHoc->lbxFieldTarget), (QStringList { kAllFields[0], kAllFields[4] }));
}

QTEST_MAIN(TestManager)
#include "tst_manager.moc"
