// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The entry dialogs through the real windows against a live zelregd: a state and a marital status picked from
// the reference list, aliases added in the multiple-field dialog, two insurance policies, all saved and found
// again on the next load; a refused entry keeps everything the clerk typed.
#include "../entry/whenshown.h"
#include "e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "fields/fieldediting.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using platform::testing::Shown;

namespace {

const QString kForm = QStringLiteral("ADMISSION");

using e2e::shownOf;

void enter(QWidget* box)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(box, &in);
}

} // namespace

class TestEntryEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pickedValuesSaveAndLoad();
    void threeAddsAreListedWhenTheDialogOpensAgain();
    void twoPoliciesAreBothStored();
    void policySavedAfterTheServerRestarted();
    void refusedEntryKeepsEverythingTyped();
    void policyStaysWithItsPatient_data();
    void pendingLinesShowOnTheirFields();
    void policyStaysWithItsPatient();

private:
    TForm1& form() { return mWindows->mainWindow(); }
    TForm3* refList() { return form().dialogs().referenceList; }
    TForm4* multiple() { return form().dialogs().multipleInput; }
    TForm7* insurance() { return form().dialogs().insurance; }
    QWidget* entry(const QString& caption) { return e2e::entry(form(), caption); }
    QString textOf(const QString& caption) { return e2e::textOf(form(), caption); }
    void loadPatient();
    void reload(const QString& key);
    QString save() { return e2e::save(form()); }
    /// Runs `inside` once `dialog` is shown modally by the next action.
    void whenShown(QWidget* dialog, std::function<void()> inside)
    {
        entrytest::whenShown(dialog, std::move(inside), 500);
    }
    void pickFromList(const QString& caption, const QString& typed, const QString& expected);
    void addAliases(const QStringList& names);

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    std::unique_ptr<AppWindows> mWindows;
    QString mKey;
    QString mLine;
};

void TestEntryEndToEnd::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    e2e::startSignedOn(mServer, mDir, mWindows, QStringLiteral("clerk"));
    if (QTest::currentTestFailed())
        return;
    e2e::verifyNoProblems();
}

void TestEntryEndToEnd::init() { e2e::clearForm(form()); }

void TestEntryEndToEnd::cleanup()
{
    if (refList())
        refList()->hide();
    e2e::verifyNoProblems();
    platform::testing::reset();
}

void TestEntryEndToEnd::cleanupTestCase() { mWindows.reset(); }

// A demo patient of its own for each test, on ADMISSION.
void TestEntryEndToEnd::loadPatient()
{
    static int next = 0;
    const QList<e2e::Store::Patient> patients = e2e::Store(mServer).patients();
    QVERIFY(next < patients.size());
    reload(patients.at(next++).key);
}

// Loads a patient as the selection dialog would leave its line.
void TestEntryEndToEnd::reload(const QString& key)
{
    mKey = key;
    const e2e::Store::Patient patient = e2e::Store(mServer).patient(key);
    QVERIFY(!patient.key.isEmpty());
    mLine = patient.hrn + QLatin1Char('(') + patient.key + QStringLiteral(")^") + patient.name;
    for (QAction* item : form().findChild<QMenu*>(QStringLiteral("Forms1"))->actions())
        if (item->data().toString() == kForm)
            item->trigger();
    QVERIFY(!form().fieldNames().isEmpty());
    QTimer::singleShot(0, form().dialogs().selectPatient, [this] {
        form().workspace().patientLine = mLine;
        form().dialogs().selectPatient->reject();
    });
    form().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(form().workspace().patientKey, mKey);
}

void TestEntryEndToEnd::pickFromList(const QString& caption, const QString& typed, const QString& expected)
{
    QWidget* box = entry(caption);
    QVERIFY2(box, qPrintable(caption));
    enter(box);
    QVERIFY(refList()->isVisible());
    QTest::keyClicks(refList()->lbxReference, typed);
    QTest::keyClick(refList()->lbxReference, Qt::Key_Return);
    QCOMPARE(fields::entryText(box), expected);
    QVERIFY(fields::isChanged(box));
}

void TestEntryEndToEnd::addAliases(const QStringList& names)
{
    whenShown(multiple(), [&] {
        for (const QString& name : names) {
            QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0")), name);
            multiple()->sbAddClick();
        }
        multiple()->sbFinishedClick();
    });
    enter(entry(QStringLiteral("ALIAS")));
}

void TestEntryEndToEnd::pickedValuesSaveAndLoad()
{
    loadPatient();
    pickFromList(QStringLiteral("STATE"), QStringLiteral("tex"), QStringLiteral("TEXAS"));
    pickFromList(QStringLiteral("MARITAL STATUS"), QStringLiteral("NEV"), QStringLiteral("NEVER MARRIED"));
    addAliases({ QStringLiteral("ROE,ALIAS ONE"), QStringLiteral("ROE,ALIAS TWO") });
    QCOMPARE(textOf(QStringLiteral("ALIAS")), QStringLiteral("ROE,ALIAS TWO"));
    const QString answer = save();
    QVERIFY2(answer.contains(QStringLiteral("Saved for ")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("2 entries")), qPrintable(answer));

    const QString key = mKey;
    loadPatient(); // another patient in between
    reload(key);
    QCOMPARE(textOf(QStringLiteral("STATE")), QStringLiteral("TEXAS"));
    QCOMPARE(textOf(QStringLiteral("MARITAL STATUS")), QStringLiteral("NEVER MARRIED"));
    QCOMPARE(textOf(QStringLiteral("ALIAS")), QStringLiteral("ROE,ALIAS TWO")); // the entry added last
    QCOMPARE(e2e::Store(mServer).entries(mKey, QStringLiteral("1")), 2); // ALIAS: each entry once, though the box
                                                                         // sent the last one too
}

void TestEntryEndToEnd::threeAddsAreListedWhenTheDialogOpensAgain()
{
    loadPatient();
    addAliases({ QStringLiteral("ROE,FIRST"), QStringLiteral("ROE,SECOND"), QStringLiteral("ROE,THIRD") });
    QCOMPARE((*form().workspace().mults).size(), 3);
    const QString answer = save();
    QVERIFY2(answer.contains(QStringLiteral("3 entries")), qPrintable(answer));
    QVERIFY((*form().workspace().mults).isEmpty());

    const QString key = mKey;
    loadPatient();
    reload(key);
    QStringList rows;
    whenShown(multiple(), [&] {
        for (int i = 0; i < multiple()->lbxLastEntry->count(); ++i)
            rows << multiple()->lbxLastEntry->item(i)->text();
        multiple()->sbCancelClick();
    });
    enter(entry(QStringLiteral("ALIAS")));
    // Each stored entry as the clerk reads it: its number and its values under their captions.
    QCOMPARE(rows, (QStringList { "1. ALIAS: ROE,FIRST", "2. ALIAS: ROE,SECOND", "3. ALIAS: ROE,THIRD", "[New]" }));
}

void TestEntryEndToEnd::policySavedAfterTheServerRestarted()
{
    loadPatient();
    whenShown(insurance(), [&] {
        TForm7* f = insurance();
        f->cbxInsCo->setCurrentIndex(0);
        QTest::keyClicks(f->ePolicy, "E2E-AFTER-RESTART");
        platform::testing::setNextAnswer(platform::Answer::No);
        f->Finished1->trigger();
    });
    enter(entry(QStringLiteral("INSURANCE TYPE")));
    QCOMPARE(form().workspace().mults->size(), 18);

    // The policy's lines name no patient: the server takes the one its session loaded, and the session after the
    // restart has loaded none until the client loads the patient there again.
    QVERIFY2(mServer.restart(), qPrintable(mServer.error()));
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    platform::testing::setNextSignOn(platform::SignOnReply { clerk.access, clerk.verify });
    const QString answer = save();
    QVERIFY2(answer.contains(QStringLiteral("1 insurance policy added")), qPrintable(answer));
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
    int kept = 0;
    for (const auto& policy : e2e::Store(mServer).policies(mKey))
        kept += policy.value(QStringLiteral("policy_number")) == QLatin1String("E2E-AFTER-RESTART") ? 1 : 0;
    QCOMPARE(kept, 1);
}

void TestEntryEndToEnd::twoPoliciesAreBothStored()
{
    loadPatient();
    whenShown(insurance(), [&] {
        TForm7* f = insurance();
        QVERIFY(f->cbxInsCo->count() > 1);
        f->cbxInsCo->setCurrentIndex(0);
        f->rbGrpPolicyYes->click();
        QTest::keyClicks(f->eGrpPolicy, "GRP-1");
        QTest::keyClicks(f->ePolicy, "E2E-POLICY-1");
        f->cbxPlanType->setCurrentIndex(f->cbxPlanType->findText(QStringLiteral("TRICARE")));
        f->cbxGuarantor->setCurrentIndex(f->cbxGuarantor->findText(QStringLiteral("SPOUSE")));
        f->cbGSOFYes->click();
        QTest::keyClicks(f->eBillPostalC, "78701");
        f->iZipGo->click();
        QCOMPARE(f->eBillCity->text(), QStringLiteral("AUSTIN"));
        platform::testing::setNextAnswer(platform::Answer::Yes);
        f->Finished1->trigger();
        f->cbxInsCo->setCurrentIndex(1);
        QTest::keyClicks(f->ePolicy, "E2E-POLICY-2");
        QTest::keyClicks(f->eEffDate, "1/1/2025");
        QTest::keyClicks(f->eExpDate, "12/31/2026");
        platform::testing::setNextAnswer(platform::Answer::No);
        f->Finished1->trigger();
    });
    enter(entry(QStringLiteral("INSURANCE TYPE")));
    QCOMPARE((*form().workspace().mults).size(), 36);
    const QString answer = save();
    QVERIFY2(answer.contains(QStringLiteral("2 insurance policies added")), qPrintable(answer));
    QList<QStringList> policies;
    for (const auto& policy : e2e::Store(mServer).policies(mKey)) {
        QStringList row;
        for (const char* column : { "policy_number", "group_plan", "plan_type", "guarantor", "signature_on_file",
                 "billing_city", "billing_state", "effective_date", "expiration_date" })
            row << policy.value(QString::fromLatin1(column));
        policies << row;
    }
    QCOMPARE(policies.size(), 2);
    QCOMPARE(policies.at(0).mid(0, 7),
        (QStringList { "E2E-POLICY-1", "GRP-1", "TRICARE", "SPOUSE", "YES", "AUSTIN", "TEXAS" }));
    QCOMPARE(policies.at(1).at(0), QStringLiteral("E2E-POLICY-2"));
    QCOMPARE(policies.at(1).at(7), QStringLiteral("2025-01-01"));
    QCOMPARE(policies.at(1).at(8), QStringLiteral("2026-12-31"));
}

void TestEntryEndToEnd::refusedEntryKeepsEverythingTyped()
{
    loadPatient();
    const QString phone = QStringLiteral("PHONE NUMBER [RESIDENCE]");
    auto* phoneBox = qobject_cast<QLineEdit*>(entry(phone));
    QVERIFY(phoneBox);
    phoneBox->selectAll();
    QTest::keyClicks(phoneBox, "5125550177");
    whenShown(multiple(), [&] {
        QTest::keyClicks(multiple()->findChild<QLineEdit*>(QStringLiteral("elbl0")), "PURPLE");
        multiple()->sbAddClick();
        multiple()->sbFinishedClick();
    });
    enter(entry(QStringLiteral("RACE INFORMATION")));
    const QStringList lines = (*form().workspace().mults);
    QCOMPARE(lines.size(), 1);
    const int entriesBefore = e2e::Store(mServer).entries(QString());
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("RACE INFORMATION entry:"))
            && errors.first().contains(QStringLiteral("\"PURPLE\""))
            && errors.first().contains(QStringLiteral("such as")),
        qPrintable(errors.first()));
    // Nothing lost: the typed phone, the box and the entry line wait to be corrected.
    QCOMPARE(textOf(phone), QStringLiteral("5125550177"));
    QVERIFY(fields::isChanged(entry(phone)));
    QCOMPARE(textOf(QStringLiteral("RACE INFORMATION")), QStringLiteral("PURPLE"));
    QCOMPARE((*form().workspace().mults), lines);
    QCOMPARE(form().workspace().patientKey, mKey);
    QCOMPARE(e2e::Store(mServer).entries(QString()), entriesBefore);
}

void TestEntryEndToEnd::policyStaysWithItsPatient_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("after the save, on the new patient's form") << QStringLiteral("save");
    QTest::newRow("after Clear, on a form for a new patient") << QStringLiteral("clear");
    QTest::newRow("another patient loaded") << QStringLiteral("load");
}

// One patient's policy, entered and saved or dropped, must not open on the next patient's insurance form.
void TestEntryEndToEnd::policyStaysWithItsPatient()
{
    QFETCH(QString, next);
    const QString insuranceField = QStringLiteral("INSURANCE TYPE");
    loadPatient();
    int companies = 0;
    whenShown(insurance(), [&] {
        TForm7* f = insurance();
        companies = f->cbxInsCo->count();
        f->cbxInsCo->setCurrentIndex(0);
        f->rbGrpPolicyYes->click();
        QTest::keyClicks(f->eGrpPolicy, "GRP-OF-A");
        QTest::keyClicks(f->ePolicy, "POLICY-OF-A");
        f->cbxPlanType->setCurrentIndex(0);
        f->cbxTOC->setCurrentIndex(0);
        f->eEffDate->setText(QStringLiteral("1/1/2025"));
        QTest::keyClicks(f->eExpDate, "12/31/2026");
        f->cbxGuarantor->setCurrentIndex(0);
        f->cbGSOFNo->click();
        for (QLineEdit* box : { f->eEmployer, f->eBillAddr, f->eBillAddr2, f->eBillCity, f->eCntyProv })
            QTest::keyClicks(box, "OF-A");
        QTest::keyClicks(f->eBillPostalC, "78701");
        f->cbxBillState->setCurrentIndex(0);
        platform::testing::setNextAnswer(platform::Answer::No);
        f->Finished1->trigger();
    });
    enter(entry(insuranceField));
    QCOMPARE((*form().workspace().mults).size(), 18);
    QVERIFY(companies > 0);

    if (next == QLatin1String("save")) {
        const QString answer = save();
        QVERIFY2(answer.contains(QStringLiteral("1 insurance policy added")), qPrintable(answer));
    } else if (next == QLatin1String("clear")) {
        e2e::clearForm(form());
        e2e::chooseForm(form(), kForm);
    } else {
        platform::testing::setNextAnswer(platform::Answer::Yes); // drop the unsaved policy
        loadPatient();
    }
    QVERIFY(entry(insuranceField));

    QStringList filled;
    bool opened = false;
    whenShown(insurance(), [&] {
        opened = true;
        TForm7* f = insurance();
        for (QComboBox* box : { f->cbxInsCo, f->cbxPlanType, f->cbxTOC, f->cbxGuarantor, f->cbxBillState })
            if (!box->currentText().isEmpty())
                filled << box->objectName() + u'=' + box->currentText();
        for (QLineEdit* box : { f->eGrpPolicy, f->ePolicy, f->eExpDate, f->eEmployer, f->eBillAddr, f->eBillAddr2,
                 f->eBillPostalC, f->eBillCity, f->eCntyProv })
            if (!box->text().isEmpty())
                filled << box->objectName() + u'=' + box->text();
        if (f->eEffDate->text() != QLatin1String("NOW"))
            filled << QStringLiteral("eEffDate=") + f->eEffDate->text();
        for (QAbstractButton* b :
            std::initializer_list<QAbstractButton*> { f->rbGrpPolicyYes, f->rbGrpPolicyNo, f->cbGSOFYes, f->cbGSOFNo })
            if (b->isChecked())
                filled << b->objectName();
        if (f->eGrpPolicy->isEnabled())
            filled << QStringLiteral("eGrpPolicy enabled");
        QCOMPARE(f->cbxInsCo->count(), companies); // the pick lists stay
        QWidget* focused = f->focusWidget();
        if (focused != f->cbxInsCo && !f->cbxInsCo->isAncestorOf(focused))
            filled << QStringLiteral("focus in ") + (focused ? focused->objectName() : QStringLiteral("nothing"));
        f->Cancel1Click();
    });
    enter(entry(insuranceField));
    QVERIFY(opened);
    QVERIFY2(filled.isEmpty(), qPrintable(filled.join(QStringLiteral(", "))));
}

// What the next save adds is shown on the field whose dialog added it, listed in its tool tip, until it goes.
void TestEntryEndToEnd::pendingLinesShowOnTheirFields()
{
    const QString insuranceField = QStringLiteral("INSURANCE TYPE");
    const QString aliasField = QStringLiteral("ALIAS");
    auto badgeOf = [this](const QString& caption) {
        const auto* note = entry(caption)->findChild<QLabel*>(QStringLiteral("pendingNote"));
        return note && note->isVisible() ? note->text() : QString();
    };
    loadPatient();
    QCOMPARE(badgeOf(insuranceField), QString());
    QString company;
    whenShown(insurance(), [&] {
        TForm7* f = insurance();
        f->cbxInsCo->setCurrentIndex(0);
        company = f->cbxInsCo->currentText();
        QTest::keyClicks(f->ePolicy, "PEND-1");
        platform::testing::setNextAnswer(platform::Answer::Yes);
        f->Finished1->trigger();
        f->cbxInsCo->setCurrentIndex(0);
        QTest::keyClicks(f->ePolicy, "PEND-2");
        platform::testing::setNextAnswer(platform::Answer::No);
        f->Finished1->trigger();
    });
    enter(entry(insuranceField));
    addAliases({ QStringLiteral("ROE,PENDING") });

    QCOMPARE(badgeOf(insuranceField), QStringLiteral("2 policies to save"));
    QCOMPARE(qobject_cast<QLineEdit*>(entry(insuranceField))->text(), QString()); // the box itself stays empty
    const QString tip = entry(insuranceField)->toolTip();
    QVERIFY2(tip.contains(company + QStringLiteral(", policy PEND-1")) && tip.contains(QStringLiteral("policy PEND-2")),
        qPrintable(tip));
    QVERIFY(entry(insuranceField)->accessibleDescription().startsWith(QStringLiteral("2 policies to save: ")));
    QCOMPARE(badgeOf(aliasField), QStringLiteral("1 new entry to save"));
    QVERIFY2(entry(aliasField)->toolTip().contains(QStringLiteral("ALIAS: ROE,PENDING")),
        qPrintable(entry(aliasField)->toolTip()));
    QCOMPARE(badgeOf(QStringLiteral("NAME")), QString());

    // Opened again, the dialog lists the waiting entry above the marker: seen, and not handed back twice.
    QStringList rows;
    whenShown(multiple(), [&] {
        for (int i = 0; i < multiple()->lbxLastEntry->count(); ++i)
            rows << multiple()->lbxLastEntry->item(i)->text();
        multiple()->sbFinishedClick();
    });
    enter(entry(aliasField));
    QCOMPARE(rows.mid(rows.size() - 2), (QStringList { "To save: ALIAS: ROE,PENDING", "[New]" }));
    QCOMPARE((*form().workspace().mults).size(), 37);
    QCOMPARE(badgeOf(aliasField), QStringLiteral("1 new entry to save"));

    // The same patient on the form built again (the changed ALIAS box goes): the lines wait still, and say so.
    platform::testing::setNextAnswer(platform::Answer::Yes);
    e2e::chooseForm(form(), kForm);
    QCOMPARE((*form().workspace().mults).size(), 37);
    QCOMPARE(badgeOf(insuranceField), QStringLiteral("2 policies to save"));
    QCOMPARE(badgeOf(aliasField), QStringLiteral("1 new entry to save"));

    // Saved: the new patient's form shows nothing waiting, and the field's help is its tool tip again.
    const QString answer = save();
    QVERIFY2(answer.contains(QStringLiteral("2 insurance policies added")), qPrintable(answer));
    QCOMPARE(badgeOf(insuranceField), QString());
    QCOMPARE(badgeOf(aliasField), QString());
    QVERIFY(!entry(aliasField)->toolTip().contains(QStringLiteral("to save")));
}

QTEST_MAIN(TestEntryEndToEnd)
#include "tst_entry_e2e.moc"
