// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The manager's road through the real windows against a live zelregd: an ad hoc form for a patient is built and
// saved on, a template of five fields is created for the clerk, who finds it in the Forms menu at the next
// sign-on, loads a patient on it and saves; the manager then edits and deletes it. A clerk calling a manager
// procedure is refused.
#include "e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "broker/trpcbroker.h"
#include "dialogs/FieldList.h"
#include "dialogs/TM.h"
#include "dialogs/ZEL_SelPt.h"
#include "fields/fieldediting.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using platform::testing::Shown;

namespace {

const QString kTemplate = QStringLiteral("ZQUICK");
// NAME, STREET ADDRESS [LINE 1], CITY, ZIP CODE, PHONE NUMBER [RESIDENCE]
const QStringList kFieldNumbers { QStringLiteral("(.01):"), QStringLiteral("(.111):"), QStringLiteral("(.114):"),
    QStringLiteral("(.116):"), QStringLiteral("(.131):") };

using e2e::shownOf;

// A second client's sign-on, answered with fixed codes.
class FixedCodes : public SignOnUi {
public:
    explicit FixedCodes(zeltest::DemoUser user)
        : mUser(std::move(user))
    {
    }
    std::optional<Codes> askCodes(const QString&, const QString&) override
    {
        return Codes { mUser.access, mUser.verify };
    }
    std::optional<NewVerify> askNewVerify(const QString&) override { return std::nullopt; }
    void showText(const QString&) override { }

private:
    zeltest::DemoUser mUser;
};

// Runs `action` once `window` is up in its own modal loop (the loop starts after the calls that fill it).
void whenShown(QWidget* window, std::function<void()> action)
{
    QTimer::singleShot(10, window, [window, action = std::move(action)]() mutable {
        if (!window->isVisible()) {
            whenShown(window, std::move(action));
            return;
        }
        action();
    });
}

void selectLines(QListWidget* list, const std::function<bool(const QString&)>& wanted)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (wanted(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

bool isOneOf(const QString& line, const QStringList& numbers)
{
    for (const QString& number : numbers)
        if (!line.startsWith(QLatin1String(" SF ")) && line.contains(number))
            return true;
    return false;
}

} // namespace

class TestManagerRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void adHocFormLoadsAndSaves();
    void adHocAsksBeforeDroppingChanges();
    void templateForTheClerkEditedAndDeleted();
    void ownTemplateIsInTheMenuAtOnce();
    void clerkIsRefusedTheManagerProcedures();
    void rightsChangeReachesLiveSessions();

private:
    void signOn(const QString& role);
    TForm1& form() { return mWindows->mainWindow(); }
    QWidget* entry(const QString& caption) { return e2e::entry(form(), caption); }
    void selectBySsn(TForm2* dialog, const QString& ssn);
    QString saveForm() { return e2e::save(form()); }
    void manageTemplates(const std::function<void(TForm6*)>& steps);
    /// The audit of templates, oldest first: per row the columns named ("duz", "action", "old", "new").
    QList<QStringList> templateTrail(const QStringList& columns)
    {
        QList<QStringList> out;
        for (const e2e::Store::AuditRow& row : e2e::Store(mServer).audit()) {
            if (!row.action.startsWith(QLatin1String("template")))
                continue;
            QStringList picked;
            for (const QString& column : columns)
                picked << (column == QLatin1String("duz")   ? row.duz
                        : column == QLatin1String("action") ? row.action
                        : column == QLatin1String("old")    ? row.old
                                                            : row.value);
            out << picked;
        }
        return out;
    }

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    std::unique_ptr<AppWindows> mWindows;
    QString mSsn;
    QString mPatientKey;
};

void TestManagerRoad::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    e2e::startServer(mServer, mDir);
    if (QTest::currentTestFailed())
        return;
    platform::testing::enable(true);
    for (const e2e::Store::Patient& p : e2e::Store(mServer).patients())
        if (mPatientKey.isEmpty() && !p.ssn.isEmpty()) {
            mSsn = p.ssn;
            mPatientKey = p.key;
        }
    QVERIFY(!mPatientKey.isEmpty());
}

void TestManagerRoad::cleanup()
{
    e2e::verifyNoProblems();
    platform::testing::reset();
}

void TestManagerRoad::cleanupTestCase() { mWindows.reset(); }

void TestManagerRoad::signOn(const QString& role)
{
    mWindows.reset();
    platform::testing::reset();
    e2e::signOn(mWindows, mServer, role);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form().findChild<QMenu*>(QStringLiteral("Utilities1"))->menuAction()->isEnabled(),
        role == QLatin1String("manager"));
    e2e::verifyNoProblems();
    if (QTest::currentTestFailed())
        return;
    platform::testing::reset(); // the greeting is not part of what a test looks at
}

void TestManagerRoad::selectBySsn(TForm2* dialog, const QString& ssn)
{
    dialog->rbIDHRNClick();
    dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"))->setText(ssn);
    dialog->iGoPtSelClick();
    if (dialog->isVisible())
        dialog->reject();
}

void TestManagerRoad::manageTemplates(const std::function<void(TForm6*)>& steps)
{
    TForm6* tm = form().dialogs().templates;
    QVERIFY(tm);
    whenShown(tm, [tm, steps] {
        steps(tm);
        if (tm->isVisible())
            tm->findChild<QPushButton*>(QStringLiteral("sbTMCancel"))->click();
    });
    form().findChild<QAction*>(QStringLiteral("AddEditaTemplate1"))->trigger();
    QVERIFY(!tm->isVisible());
}

void TestManagerRoad::adHocFormLoadsAndSaves()
{
    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    TForm2* selection = form().dialogs().selectPatient;
    TForm5* adHoc = form().dialogs().adHocList;
    QTimer::singleShot(0, selection, [this, selection, adHoc] {
        selectBySsn(selection, mSsn);
        whenShown(adHoc, [adHoc] {
            QVERIFY(adHoc->lbxFieldSource->count() > 250);
            QVERIFY(!adHoc->findChild<QMenu*>(QStringLiteral("FieldGroup1"))->actions().isEmpty());
            selectLines(adHoc->lbxFieldSource, [](const QString& line) {
                return isOneOf(line, { QStringLiteral("(.114):"), QStringLiteral("(.01):") });
            });
            adHoc->findChild<QPushButton*>(QStringLiteral("sbMSelect"))->click();
            adHoc->findChild<QAction*>(QStringLiteral("Finished1"))->trigger();
        });
    });
    form().findChild<QAction*>(QStringLiteral("AdHocFieldList1"))->trigger();
    QCOMPARE(form().workspace().patientKey, mPatientKey);
    QCOMPARE(form().fieldLines().size(), 2);
    QCOMPARE(form().fieldNames().size(), 4);
    QWidget* city = entry(QStringLiteral("CITY"));
    QVERIFY(city);
    const QString name = fields::entryText(entry(QStringLiteral("NAME")));
    QVERIFY2(!name.isEmpty(), "the patient's values came with the form");

    auto* edit = qobject_cast<QLineEdit*>(city);
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("ADHOCVILLE"));
    QVERIFY(fields::isChanged(city));
    const QString saved = saveForm();
    QVERIFY2(saved.contains(QStringLiteral("Saved for ")), qPrintable(saved));
    const QList<e2e::Store::AuditRow> audit = e2e::Store(mServer).audit(mPatientKey);
    QVERIFY(!audit.isEmpty());
    QCOMPARE(audit.last().field, QStringLiteral(".114"));
    QCOMPARE(audit.last().value, QStringLiteral("ADHOCVILLE"));
}

void TestManagerRoad::adHocAsksBeforeDroppingChanges()
{
    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    for (QAction* item : form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions())
        if (item->data().toString() == QLatin1String("ADMISSION"))
            item->trigger();
    auto* name = qobject_cast<QLineEdit*>(entry(QStringLiteral("NAME")));
    QVERIFY(name);
    QTest::keyClicks(name, QStringLiteral("TYPED,NOT SAVED"));
    const QStringList before = form().fieldLines();
    // No: the form and what was typed stay, and nothing else opens.
    platform::testing::setNextAnswer(platform::Answer::No);
    form().findChild<QAction*>(QStringLiteral("AdHocFieldList1"))->trigger();
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Discard the changes made on this form?") });
    QCOMPARE(form().fieldLines(), before);
    QCOMPARE(name->text(), QStringLiteral("TYPED,NOT SAVED"));
    // Yes, then no patient chosen and the list cancelled: an empty window, no patient.
    TForm2* selection = form().dialogs().selectPatient;
    TForm5* adHoc = form().dialogs().adHocList;
    QTimer::singleShot(0, selection, [selection, adHoc] {
        selection->reject();
        whenShown(adHoc, [adHoc] { adHoc->findChild<QAction*>(QStringLiteral("Cancel1"))->trigger(); });
    });
    platform::testing::setNextAnswer(platform::Answer::Yes);
    form().findChild<QAction*>(QStringLiteral("AdHocFieldList1"))->trigger();
    QVERIFY(form().fieldLines().isEmpty());
    QVERIFY(form().fieldNames().isEmpty());
    QVERIFY(form().workspace().patientKey.isEmpty());
    QVERIFY(form().windowTitle().isEmpty());
}

void TestManagerRoad::templateForTheClerkEditedAndDeleted()
{
    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    QString filed;
    manageTemplates([&](TForm6* tm) {
        tm->findChild<QPushButton*>(QStringLiteral("sbTMCreate"))->click();
        QVERIFY(tm->lbxTMSource->count() > 250);
        const int row = tm->cmbxTMUsers->findText(clerk.name, Qt::MatchStartsWith);
        QVERIFY(row >= 0);
        tm->cmbxTMUsers->setCurrentIndex(row);
        tm->eTemplateName->setText(kTemplate);
        selectLines(tm->lbxTMSource, [](const QString& line) { return isOneOf(line, kFieldNumbers); });
        tm->findChild<QPushButton*>(QStringLiteral("sbTMMove"))->click();
        QCOMPARE(tm->lbxTMTarget->count(), 5);
        platform::testing::setNextAnswer(platform::Answer::Ok);
        tm->findChild<QPushButton*>(QStringLiteral("sbTMSave"))->click();
        filed = shownOf(Shown::Kind::Message).value(0);
    });
    QVERIFY2(filed.startsWith(QStringLiteral("Filed: template ZQUICK for CLERK,DEMO, 5 fields")), qPrintable(filed));
    // Who made it is on record.
    const QList<QStringList> made = templateTrail({ "duz", "action" });
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.first(), (QStringList { form().workspace().userKey, QStringLiteral("template create") }));

    // The clerk signs on, finds it, loads a patient on it and saves a change.
    signOn(QStringLiteral("clerk"));
    if (QTest::currentTestFailed())
        return;
    QAction* item = nullptr;
    for (QAction* action : form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions())
        if (action->data().toString() == kTemplate)
            item = action;
    QVERIFY2(item, "the template is one of the clerk's forms");
    item->trigger();
    QCOMPARE(form().fieldLines().size(), 5);
    TForm2* selection = form().dialogs().selectPatient;
    QTimer::singleShot(0, selection, [this, selection] { selectBySsn(selection, mSsn); });
    form().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(form().workspace().patientKey, mPatientKey);
    auto* street = qobject_cast<QLineEdit*>(entry(QStringLiteral("STREET ADDRESS [LINE 1]")));
    QVERIFY(street);
    street->selectAll();
    QTest::keyClicks(street, QStringLiteral("1 TEMPLATE WAY"));
    const QString saved = saveForm();
    QVERIFY2(saved.contains(QStringLiteral("Saved for ")), qPrintable(saved));

    // The manager lists the clerk's templates, loads this one, drops a field and files it again.
    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    QString edited;
    manageTemplates([&](TForm6* tm) {
        tm->findChild<QPushButton*>(QStringLiteral("sbTMEdit"))->click();
        tm->cmbxTMUsers->setCurrentIndex(tm->cmbxTMUsers->findText(clerk.name, Qt::MatchStartsWith));
        tm->findChild<QToolButton*>(QStringLiteral("iTMgo"))->click();
        QCOMPARE(tm->lbxTMSource->item(0)->text(), kTemplate);
        tm->lbxTMSource->item(0)->setSelected(true);
        tm->lbxTMSourceDblClick();
        QCOMPARE(tm->lbxTMTarget->count(), 5);
        tm->lbxTMTarget->item(4)->setSelected(true);
        tm->findChild<QPushButton*>(QStringLiteral("sbTMDel"))->click();
        platform::testing::setNextAnswer(platform::Answer::Ok); // the warning of a click in the name box
        QTest::mouseClick(tm->eTemplateName, Qt::LeftButton);
        platform::testing::setNextAnswer(platform::Answer::Ok);
        tm->findChild<QPushButton*>(QStringLiteral("sbTMSave"))->click();
        edited = shownOf(Shown::Kind::Message).last();
    });
    QVERIFY2(edited.startsWith(QStringLiteral("Filed: template ZQUICK changed for CLERK,DEMO, 4 fields")),
        qPrintable(edited));

    // And deletes it: only its own entry stays in the list that is sent.
    QString deleted;
    manageTemplates([&](TForm6* tm) {
        tm->findChild<QPushButton*>(QStringLiteral("sbTMDelete"))->click();
        selectLines(tm->lbxTMTarget, [](const QString& line) { return !line.startsWith(kTemplate + " ["); });
        tm->findChild<QPushButton*>(QStringLiteral("sbTMDel"))->click();
        QCOMPARE(tm->lbxTMTarget->count(), 1);
        platform::testing::setNextAnswer(platform::Answer::Yes);
        platform::testing::setNextAnswer(platform::Answer::Ok);
        tm->findChild<QPushButton*>(QStringLiteral("sbTMSave"))->click();
        deleted = shownOf(Shown::Kind::Message).last();
    });
    QCOMPARE(deleted, QStringLiteral("Filed: 1 template deleted."));
    QVERIFY(!e2e::Store(mServer).hasTemplate(QStringLiteral("ZQUICK")));
    const QList<QStringList> trail = templateTrail({ "action", "old", "new" });
    QCOMPARE(trail.size(), 3);
    QCOMPARE(trail.at(1),
        (QStringList { QStringLiteral("template edit"), QStringLiteral(".114,.01,.131,.111,.116"),
            QStringLiteral(".114,.01,.131,.111") }));
    QCOMPARE(trail.at(2).at(0), QStringLiteral("template delete"));
}

void TestManagerRoad::ownTemplateIsInTheMenuAtOnce()
{
    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    const int before = form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().size();
    manageTemplates([&](TForm6* tm) {
        tm->findChild<QPushButton*>(QStringLiteral("sbTMCreate"))->click();
        tm->eTemplateName->setText(QStringLiteral("MINE"));
        // Filed for the manager only when the manager says so in "For".
        const int own
            = tm->cmbxTMUsers->findText(zeltest::demoUser(QStringLiteral("manager")).name, Qt::MatchStartsWith);
        QVERIFY(own >= 0);
        tm->cmbxTMUsers->setCurrentIndex(own);
        selectLines(tm->lbxTMSource, [](const QString& line) { return isOneOf(line, { QStringLiteral("(.01):") }); });
        tm->findChild<QPushButton*>(QStringLiteral("sbTMMove"))->click();
        platform::testing::setNextAnswer(platform::Answer::Ok);
        tm->findChild<QPushButton*>(QStringLiteral("sbTMSave"))->click();
    });
    // Filed for the manager, whose Forms menu has it without signing on again.
    QCOMPARE(form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().size(), before + 1);
    QCOMPARE(form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().last()->data().toString(),
        QStringLiteral("MINE"));
    form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions().last()->trigger();
    QCOMPARE(form().fieldLines().size(), 1);
}

void TestManagerRoad::clerkIsRefusedTheManagerProcedures()
{
    signOn(QStringLiteral("clerk"));
    if (QTest::currentTestFailed())
        return;
    for (const auto& call : std::initializer_list<std::function<void(TRPCBroker&)>> {
             [](TRPCBroker& b) { rpc::groupList(b); },
             [](TRPCBroker& b) {
                 rpc::templateSave(b, QStringLiteral("X^^(1)^Create"), { QStringLiteral("NAME(.01):DEMOG") });
             },
             [](TRPCBroker& b) { rpc::saveManagers(b, { QStringLiteral("Add-*CLERK,DEMO (1)") }); },
         }) {
        bool refused = false;
        try {
            call(form().broker());
        } catch (const EBrokerError& error) {
            refused = QString::fromUtf8(error.what()).contains(QStringLiteral("manager level"));
        }
        QVERIFY(refused);
    }
    QCOMPARE(e2e::Store(mServer).manager(QStringLiteral("CLERK,DEMO")), QStringLiteral("0"));
}

void TestManagerRoad::rightsChangeReachesLiveSessions()
{
    // The clerk stays signed on in a client of its own while the manager changes the clerk's rights.
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    FixedCodes codes(clerk);
    TRPCBroker clerkBroker;
    clerkBroker.Server = mServer.host();
    clerkBroker.ListenerPort = mServer.port();
    clerkBroker.setSignOnUi(&codes);
    QVERIFY(clerkBroker.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    auto groupsAllowed = [&clerkBroker] {
        try {
            return !rpc::groupList(clerkBroker).isEmpty();
        } catch (const EBrokerError&) {
            return false;
        }
    };
    QVERIFY(!groupsAllowed());

    signOn(QStringLiteral("manager"));
    if (QTest::currentTestFailed())
        return;
    QString clerkLine;
    for (const QString& line : rpc::managerUsers(form().broker()))
        if (line.startsWith(clerk.name))
            clerkLine = line;
    QVERIFY(!clerkLine.isEmpty());
    rpc::saveManagers(form().broker(), { QStringLiteral("Add-*") + clerkLine });
    QVERIFY2(groupsAllowed(), "made a manager: the clerk's next call may list the groups");
    QCOMPARE(rpc::regMain(clerkBroker).value(0).section(QLatin1Char('^'), 0, 0), QStringLiteral("1"));
    rpc::saveManagers(form().broker(), { QStringLiteral("Add-") + clerkLine });
    QVERIFY2(!groupsAllowed(), "no longer a manager: refused at the next call");
    QCOMPARE(rpc::regMain(clerkBroker).value(0).section(QLatin1Char('^'), 0, 0), QStringLiteral("0"));
    QStringList audit; // newest first
    for (const e2e::Store::AuditRow& row : e2e::Store(mServer).audit())
        if (row.action == QLatin1String("users"))
            audit.prepend(row.value);
    QVERIFY(audit.size() >= 2);
    QCOMPARE(audit.at(0), QStringLiteral("template user"));
    QCOMPARE(audit.at(1), QStringLiteral("template user, manager"));
}

QTEST_MAIN(TestManagerRoad)
#include "tst_manager_e2e.moc"
