// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The registration road through the real windows against a live zelregd: a new patient is registered, found by
// name and by SSN, loaded, changed and saved again, and the change is in the audit table. Refused saves show the
// server's line and change nothing.
#include "e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/ZEL_SelPt.h"
#include "fields/fieldediting.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using platform::testing::Shown;

namespace {

const QString kForm = QStringLiteral("ADMISSION");
const QString kName = QStringLiteral("ZELTEST,ROADRUNNER");
const QString kSsn = QStringLiteral("666014321");
const QString kPhoneCaption = QStringLiteral("PHONE NUMBER [RESIDENCE]");

/// The keys of the patients with this SSN.
QStringList keysWithSsn(const e2e::Store& db, const QString& ssn)
{
    QStringList keys;
    for (const e2e::Store::Patient& p : db.patients())
        if (p.ssn == ssn)
            keys << p.key;
    return keys;
}

/// The audit rows that are not a load, a search or (with `refusals`) a refused save: the changes of data.
int changesIn(const QList<e2e::Store::AuditRow>& rows, bool refusals)
{
    int n = 0;
    for (const e2e::Store::AuditRow& row : rows)
        if (row.action != QLatin1String("load") && row.action != QLatin1String("search")
            && (refusals || row.action != QLatin1String("refused save")))
            ++n;
    return n;
}

QString digitsOf(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\D"))); }

using e2e::shownOf;

} // namespace

class TestRegistration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void registerFindChangeAndAudit();
    void refusedSaveChangesNothing_data();
    void refusedSaveChangesNothing();
    void formRequestKeepsPatientAndReplacesControls();
    void clearForgetsPatientAndExtraLines();
    void surfaceClickAsksBeforeDroppingChanges_data();
    void surfaceClickAsksBeforeDroppingChanges();
    void longFormScrollsUnderTheMenu();
    void windowFitsItsFields_data();
    void windowFitsItsFields();
    void postalLookupFillsItsOwnBlock_data();
    void postalLookupFillsItsOwnBlock();
    void saveWithoutFormStartsTheDefaultForm();
    void shortLineKeepsEarlierFieldsInView();
    void unknownPostalCodeSaysSoAndKeepsTheFields();
    void cancelledSelectionAsksBeforeTheReload_data();
    void cancelledSelectionAsksBeforeTheReload();

private:
    TForm1& form() { return mWindows->mainWindow(); }
    TForm2* selection() { return form().dialogs().selectPatient; }
    void chooseForm(const QString& name);
    QWidget* entry(const QString& caption) { return e2e::entry(form(), caption); }
    void type(const QString& caption, const QString& text);
    QString textOf(const QString& caption) { return e2e::textOf(form(), caption); }
    QString save() { return e2e::save(form()); }
    void selectPatient(const std::function<void(TForm2*)>& search);
    void fillNewPatient(const QString& name, const QString& ssn, const QString& dob);

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    std::unique_ptr<AppWindows> mWindows;
};

void TestRegistration::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    e2e::startSignedOn(mServer, mDir, mWindows, QStringLiteral("clerk"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(selection());
    e2e::verifyNoProblems();
}

void TestRegistration::init() { e2e::clearForm(form()); }

void TestRegistration::cleanup()
{
    e2e::verifyNoProblems();
    platform::testing::reset();
}

void TestRegistration::cleanupTestCase() { mWindows.reset(); }

void TestRegistration::chooseForm(const QString& name)
{
    e2e::chooseForm(form(), name);
    if (!QTest::currentTestFailed())
        QVERIFY(form().findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
}

void TestRegistration::type(const QString& caption, const QString& text)
{
    e2e::type(form(), caption, text);
    if (!QTest::currentTestFailed())
        QCOMPARE(fields::entryText(entry(caption)), text);
}

void TestRegistration::selectPatient(const std::function<void(TForm2*)>& search)
{
    // The dialog runs its own loop: queue the clerk's actions, and close it if no single match picked a patient.
    QTimer::singleShot(0, selection(), [this, search] {
        search(selection());
        if (selection()->isVisible())
            selection()->reject();
    });
    form().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
}

void TestRegistration::fillNewPatient(const QString& name, const QString& ssn, const QString& dob)
{
    type(QStringLiteral("NAME"), name);
    type(QStringLiteral("SEX"), QStringLiteral("MALE"));
    type(QStringLiteral("DATE OF BIRTH"), dob);
    type(QStringLiteral("SOCIAL SECURITY NUMBER"), ssn);
}

void TestRegistration::registerFindChangeAndAudit()
{
    const e2e::Store db(mServer);

    // Register: the four identifiers on a fresh form, no patient chosen.
    chooseForm(kForm);
    fillNewPatient(kName, kSsn, QStringLiteral("03/14/1971"));
    const QString registered = save();
    QVERIFY2(registered.contains(QStringLiteral("New patient registered: ") + kName), qPrintable(registered));
    // The save ends with the default form, empty, no patient and no caption.
    QVERIFY(!form().fieldNames().isEmpty());
    QCOMPARE(textOf(QStringLiteral("NAME")), QString());
    QVERIFY(form().workspace().patientKey.isEmpty());
    QVERIFY(form().windowTitle().isEmpty());
    QCOMPARE(keysWithSsn(db, kSsn).size(), 1);
    const QString key = keysWithSsn(db, kSsn).value(0);
    QVERIFY(!key.isEmpty());

    // Find by name: a single match is taken and loaded at once.
    chooseForm(kForm);
    selectPatient([](TForm2* dialog) {
        dialog->rbNameClick();
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("eName"));
        QVERIFY(box);
        box->setText(kName);
        dialog->iGoPtSelClick();
    });
    QCOMPARE(form().workspace().patientKey, key);
    QVERIFY2(form().windowTitle().contains(kName), qPrintable(form().windowTitle()));
    QVERIFY(!form().windowTitle().contains(QLatin1Char('^')));
    QCOMPARE(textOf(QStringLiteral("NAME")), kName);
    QCOMPARE(digitsOf(textOf(QStringLiteral("SOCIAL SECURITY NUMBER"))), kSsn); // shown as NNN-NN-NNNN
    QVERIFY(!fields::isChanged(entry(QStringLiteral("NAME")))); // loaded values are not changes

    // Find by SSN in the ID/HRN box: the same patient.
    form().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    chooseForm(kForm);
    selectPatient([](TForm2* dialog) {
        dialog->rbIDHRNClick();
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"));
        QVERIFY(box);
        box->setText(kSsn);
        dialog->iGoPtSelClick();
    });
    QCOMPARE(form().workspace().patientKey, key);
    QCOMPARE(textOf(QStringLiteral("NAME")), kName);

    // Change the phone and save: only that field goes, for this patient.
    // Loads are audited too; the count here is of changes.
    const int auditBefore = changesIn(db.audit(key), true);
    type(kPhoneCaption, QStringLiteral("5125550142"));
    const QString saved = save();
    QVERIFY2(saved.contains(QStringLiteral("Saved for ") + kName), qPrintable(saved));
    QVERIFY2(saved.contains(QStringLiteral("1 value written")), qPrintable(saved));

    // Load again: the new phone is on the form.
    chooseForm(kForm);
    selectPatient([](TForm2* dialog) {
        dialog->rbIDHRNClick();
        dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"))->setText(kSsn);
        dialog->iGoPtSelClick();
    });
    QCOMPARE(form().workspace().patientKey, key);
    QCOMPARE(digitsOf(textOf(kPhoneCaption)), QStringLiteral("5125550142"));

    // The audit holds who changed the phone, from nothing to the new number.
    // Its changes since it was registered.
    QList<QStringList> audit;
    for (const e2e::Store::AuditRow& row : db.audit(key)) {
        if (row.action == QLatin1String("new patient"))
            audit.clear();
        else if (row.action != QLatin1String("load"))
            audit << QStringList { row.duz, row.field, row.old, row.value };
    }
    QCOMPARE(changesIn(db.audit(key), true), auditBefore + 1);
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.first().at(0), form().workspace().userKey);
    QCOMPARE(audit.first().at(1), QStringLiteral(".131"));
    QCOMPARE(audit.first().at(2), QString());
    QVERIFY2(audit.first().at(3).contains(QStringLiteral("5550142")), qPrintable(audit.first().join(QLatin1Char('|'))));
}

void TestRegistration::refusedSaveChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ssn"); // "existing": an SSN already on file
    QTest::addColumn<QString>("dob");

    QTest::newRow("duplicate SSN") << "ZELTEST,DUPLICATE"
                                   << "existing"
                                   << "05/06/1980";
    QTest::newRow("bad date") << "ZELTEST,BADDATE"
                              << "666019876"
                              << "13/45/1980";
}

void TestRegistration::refusedSaveChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, ssn);
    QFETCH(QString, dob);

    const e2e::Store db(mServer);
    if (ssn == QLatin1String("existing")) {
        for (const e2e::Store::Patient& p : db.patients())
            if (ssn == QLatin1String("existing") && !p.ssn.isEmpty())
                ssn = p.ssn;
        QVERIFY(ssn != QLatin1String("existing"));
    }
    const int patients = int(db.patients().size());
    // A refusal is audited as such; no change of data may be.
    // A load's or a search's audit row is written after its answer, so it may land while the save is refused.
    const int audits = changesIn(db.audit(), false);

    chooseForm(kForm);
    fillNewPatient(name, ssn, dob);
    // A refusal arrives as an error: the clerk reads the server's line in the error box, and the form keeps
    // what was typed so it can be corrected and saved again.
    const int errorsBefore = shownOf(Shown::Kind::Error).size();
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), errorsBefore + 1);
    const QString& answer = errors.last();
    QVERIFY2(answer.contains(QStringLiteral("Not saved: ")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("Nothing was changed.")), qPrintable(answer));
    // The server's words are the message; who answered, for which call, waits behind the details button.
    QVERIFY2(!answer.contains(QStringLiteral("Error returned by")), qPrintable(answer));
    const QString details = platform::testing::shown().back().details;
    QVERIFY2(details.startsWith(
                 QStringLiteral("Error returned by %1:%2 for QZ REG SAVE:").arg(mServer.host()).arg(mServer.port())),
        qPrintable(details));
    QCOMPARE(textOf(QStringLiteral("NAME")), name);
    QCOMPARE(textOf(QStringLiteral("SOCIAL SECURITY NUMBER")).remove(QLatin1Char('-')),
        QString(ssn).remove(QLatin1Char('-')));
    // The typed patient is not thrown away without a question.
    platform::testing::setNextAnswer(platform::Answer::No);
    form().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    QCOMPARE(textOf(QStringLiteral("NAME")), name);
    platform::testing::setNextAnswer(platform::Answer::Yes);
    form().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    QVERIFY(form().fieldNames().isEmpty());
    QCOMPARE(int(db.patients().size()), patients);
    QCOMPARE(changesIn(db.audit(), false), audits);
    for (const e2e::Store::Patient& p : db.patients())
        QVERIFY2(p.name != name, qPrintable(name));
}

void TestRegistration::formRequestKeepsPatientAndReplacesControls()
{
    chooseForm(kForm);
    selectPatient([](TForm2* dialog) {
        dialog->rbIDHRNClick();
        dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"))->setText(kSsn);
        dialog->iGoPtSelClick();
    });
    const QString key = form().workspace().patientKey;
    QVERIFY2(!key.isEmpty(), "the road test registered the patient first");
    // The load names the patient by key as well as by name, in the piece the layout leaves empty.
    QCOMPARE(form().broker().RemoteProcedure, QStringLiteral("QZ REG GPD"));
    QCOMPARE(form().broker().Param.at(0).Value, kForm + QLatin1Char('^') + key + QLatin1Char('^') + kName);

    // Another form while this one is shown: the old controls go first, the patient stays and the request carries it.
    chooseForm(QStringLiteral("DEMOGRAPHICS"));
    QCOMPARE(form().broker().Param.at(0).Value, key + QStringLiteral("^DEMOGRAPHICS"));
    QCOMPARE(form().workspace().patientKey, key);
    QCOMPARE(form().workspace().currentFormName, QStringLiteral("DEMOGRAPHICS"));
    QStringList expected;
    for (int n = 0; n < form().fieldLines().size(); ++n) {
        expected << QStringLiteral("lbl%1").arg(n);
        if (fields::findEntry(form().fieldHost(), n))
            expected << QStringLiteral("elbl%1").arg(n);
    }
    QCOMPARE(form().fieldNames(), expected);
    // Exactly one control per registered name: nothing of the first form is left on the window.
    for (const QString& name : form().fieldNames())
        QCOMPARE(form().fieldHost()->findChildren<QWidget*>(name).size(), 1);
    QTRY_COMPARE(
        form().fieldHost()->findChildren<QWidget*>(QStringLiteral("lbl%1").arg(form().fieldLines().size())).size(), 0);
    QCOMPARE(textOf(QStringLiteral("NAME")), kName); // values come with the key
}

void TestRegistration::clearForgetsPatientAndExtraLines()
{
    chooseForm(kForm);
    form().workspace().patientLine = QStringLiteral("X (1)^SOMEONE^^");
    form().workspace().patientKey = QStringLiteral("1");
    (*form().workspace().mults) = QStringList { QStringLiteral("[Insurance]"), QStringLiteral("[EndInsurance]") };
    platform::testing::setNextAnswer(platform::Answer::Yes); // unsaved insurance lines: asked first
    form().findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    QVERIFY(form().fieldNames().isEmpty());
    QVERIFY(form().fieldLines().isEmpty());
    QVERIFY((*form().workspace().mults).isEmpty()); // would otherwise travel with the next patient's save
    QVERIFY(form().workspace().patientKey.isEmpty());
    QVERIFY(form().workspace().patientLine.isEmpty());
    QVERIFY(form().windowTitle().isEmpty());
    QCOMPARE(form().height(), 300);
    QCOMPARE(form().workspace().currentFormName, kForm); // kept, as are the menus
    QVERIFY(!form().findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled()); // no form to load a patient into
}

void TestRegistration::surfaceClickAsksBeforeDroppingChanges_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<bool>("rebuilt");

    QTest::newRow("nothing typed: rebuilt without asking") << false << -1 << true;
    QTest::newRow("typed, keep them") << true << int(platform::Answer::No) << false;
    QTest::newRow("typed, discard them") << true << int(platform::Answer::Yes) << true;
}

void TestRegistration::surfaceClickAsksBeforeDroppingChanges()
{
    QFETCH(bool, typed);
    QFETCH(int, answer);
    QFETCH(bool, rebuilt);

    chooseForm(kForm);
    if (typed)
        type(QStringLiteral("NAME"), QStringLiteral("ZELTEST,TYPED"));
    QPointer<QWidget> before = entry(QStringLiteral("NAME"));
    if (answer >= 0)
        platform::testing::setNextAnswer(static_cast<platform::Answer>(answer));
    // A click on the window's surface, below the last field.
    QWidget* host = form().fieldHost();
    QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, host->height() - 2));
    QCOMPARE(shownOf(Shown::Kind::Question).size(), answer >= 0 ? 1 : 0);
    QCOMPARE(entry(QStringLiteral("NAME")) != before.data(), rebuilt);
    QCOMPARE(textOf(QStringLiteral("NAME")), typed && !rebuilt ? QStringLiteral("ZELTEST,TYPED") : QString());
    // A click on a field's label is not a click on the window.
    platform::testing::reset();
    before = entry(QStringLiteral("NAME"));
    QTest::mouseClick(form().fieldHost()->findChild<QWidget*>(QStringLiteral("lbl0")), Qt::LeftButton);
    QCOMPARE(entry(QStringLiteral("NAME")), before.data());
}

void TestRegistration::longFormScrollsUnderTheMenu()
{
    chooseForm(kForm);
    const QRect screen = form().screen()->availableGeometry();
    const int lastBottom = form().fieldHost()->childrenRect().bottom();
    QVERIFY(form().height() <= screen.height());
    // The whole window, its status line included, is on the screen: the last rows can be scrolled to.
    QVERIFY2(screen.contains(form().frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(form().frameGeometry().x())
                       .arg(form().frameGeometry().y())
                       .arg(form().frameGeometry().width())
                       .arg(form().frameGeometry().height())));
    auto* scroll = qobject_cast<QScrollArea*>(form().centralWidget());
    QVERIFY(scroll);
    if (lastBottom + form().menuBar()->height() > screen.height()) {
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    } else {
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(form().height() >= lastBottom);
    }
    // The whole width of the fields is in view: entry controls end at 270 + 225.
    QTRY_VERIFY(scroll->viewport()->width() >= 495);
}

void TestRegistration::windowFitsItsFields_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("3 fields") << 3;
    QTest::newRow("20 fields") << 20;
    QTest::newRow("80 fields, taller than the screen") << 80;
}

void TestRegistration::windowFitsItsFields()
{
    QFETCH(int, count);

    QStringList lines;
    for (int n = 0; n < count; ++n)
        lines << QStringLiteral("FIELD %1^.%1^^^F^0").arg(n);
    form().buildFields(lines);
    form().sizeToFields();
    auto* scroll = qobject_cast<QScrollArea*>(form().centralWidget());
    QVERIFY(scroll);
    const QRect screen = form().screen()->availableGeometry();
    const int needed = 8 + 19 * (count - 1) + 20; // last row's top plus an edit box
    QVERIFY(form().height() <= screen.height());
    QVERIFY(form().menuBar()->isVisible());
    if (needed + form().menuBar()->height() < screen.height() - 60) {
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(form().height() >= needed);
        QVERIFY(form().height() < needed + 80); // sized to the fields, not the designed height
    } else {
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Scrolling to the end brings the last field into view.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QWidget* last = fields::findEntry(form().fieldHost(), count - 1);
        QVERIFY(last);
        const QPoint inViewport = last->mapTo(scroll->viewport(), QPoint(0, last->height()));
        QVERIFY(inViewport.y() <= scroll->viewport()->height());
    }
    QTRY_VERIFY(scroll->viewport()->width() >= 495);
}

// Leaving a postal field on the real ADMISSION form: only its own address block is filled, from the server's
// ZIP table, and the fields of other blocks that merely contain CITY or STATE keep their texts and marks.
void TestRegistration::postalLookupFillsItsOwnBlock_data()
{
    QTest::addColumn<QString>("postal");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("filled"); // "caption=text", each then marked changed

    const QStringList holtsville { QStringLiteral("CITY=HOLTSVILLE"), QStringLiteral("STATE=NEW YORK"),
        QStringLiteral("COUNTY=SUFFOLK") };
    QTest::newRow("ZIP CODE") << "ZIP CODE"
                              << "00501" << holtsville;
    QTest::newRow("K-ZIP CODE") << "K-ZIP CODE"
                                << "00501" << QStringList { "K-CITY=HOLTSVILLE", "K-STATE=NEW YORK" };
    QTest::newRow("unknown code: one line, nothing filled") << "ZIP CODE"
                                                            << "00000" << QStringList {};
}

void TestRegistration::postalLookupFillsItsOwnBlock()
{
    QFETCH(QString, postal);
    QFETCH(QString, code);
    QFETCH(QStringList, filled);

    chooseForm(kForm);
    const QStringList watched { QStringLiteral("CITY"), QStringLiteral("STATE"), QStringLiteral("COUNTY"),
        QStringLiteral("K-CITY"), QStringLiteral("K-STATE"), QStringLiteral("PLACE OF BIRTH [CITY]"),
        QStringLiteral("PLACE OF BIRTH [STATE]"), QStringLiteral("ETHNICITY INFORMATION") };
    for (const QString& caption : watched)
        QVERIFY2(entry(caption), qPrintable(caption));
    type(postal, code);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(entry(postal), &out);
    QCOMPARE(form().broker().RemoteProcedure, QStringLiteral("QZ REG ZIP"));
    QCOMPARE(form().broker().Param.at(0).Value, code);
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());

    QStringList got;
    for (const QString& caption : watched) {
        QWidget* control = entry(caption);
        const QString text = fields::entryText(control);
        if (fields::markOf(control) == fields::Mark::Default) {
            QVERIFY2(text.isEmpty(), qPrintable(caption));
            continue;
        }
        QVERIFY2(fields::isChanged(control), qPrintable(caption));
        got << caption + QLatin1Char('=') + text;
    }
    QCOMPARE(got, filled);
}

void TestRegistration::unknownPostalCodeSaysSoAndKeepsTheFields()
{
    chooseForm(kForm);
    type(QStringLiteral("CITY"), QStringLiteral("ROUND ROCK"));
    type(QStringLiteral("ZIP CODE"), QStringLiteral("00000"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(entry(QStringLiteral("ZIP CODE")), &out);
    QCOMPARE(form().broker().RemoteProcedure, QStringLiteral("QZ REG ZIP"));
    QCOMPARE(textOf(QStringLiteral("CITY")), QStringLiteral("ROUND ROCK"));
    const QString status = form().statusBar()->currentMessage();
    QVERIFY2(status.startsWith(QStringLiteral("00000: ")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("NOT FOUND"), Qt::CaseInsensitive), qPrintable(status));
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
}

void TestRegistration::cancelledSelectionAsksBeforeTheReload_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("keep the change") << int(platform::Answer::No);
    QTest::newRow("reload") << int(platform::Answer::Yes);
}

void TestRegistration::cancelledSelectionAsksBeforeTheReload()
{
    QFETCH(int, answer);
    chooseForm(kForm);
    selectPatient([](TForm2* dialog) {
        dialog->rbIDHRNClick();
        dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"))->setText(kSsn);
        dialog->iGoPtSelClick();
    });
    QVERIFY2(!form().workspace().patientKey.isEmpty(), "the road test registered the patient first");
    const QString stored = textOf(kPhoneCaption);
    type(kPhoneCaption, QStringLiteral("5125550199"));
    // Select Pt, then Cancel: the load of the patient held would overwrite the change, so it asks first.
    platform::testing::setNextAnswer(static_cast<platform::Answer>(answer));
    selectPatient([](TForm2* dialog) { dialog->reject(); });
    QCOMPARE(shownOf(Shown::Kind::Question), QStringList { QStringLiteral("Discard the changes made on this form?") });
    if (static_cast<platform::Answer>(answer) == platform::Answer::No) {
        QCOMPARE(textOf(kPhoneCaption), QStringLiteral("5125550199"));
        QVERIFY(fields::isChanged(entry(kPhoneCaption)));
    } else {
        QCOMPARE(textOf(kPhoneCaption), stored);
        QVERIFY(!fields::isChanged(entry(kPhoneCaption)));
    }
}

// A save with nothing built and nothing changed still calls, shows the answer line by line, and ends in the
// new-patient start: the default form asked for by its name alone, and no form name kept afterwards.
void TestRegistration::saveWithoutFormStartsTheDefaultForm()
{
    QVERIFY(form().fieldNames().isEmpty());
    QVERIFY(!form().findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled());
    const QString answer = save();
    QVERIFY2(answer.startsWith(QStringLiteral("Nothing to save")), qPrintable(answer));
    QVERIFY(answer.endsWith(QLatin1Char('\n')));
    QCOMPARE(form().broker().RemoteProcedure, QStringLiteral("QZ REG NEW PT"));
    QCOMPARE(form().broker().Param.at(0).Value, form().workspace().defaultFormName);
    QVERIFY(!form().workspace().defaultFormName.isEmpty());
    QVERIFY(form().workspace().currentFormName.isEmpty());
    QVERIFY(!form().fieldNames().isEmpty());
    QVERIFY(entry(QStringLiteral("NAME")));
    QVERIFY(form().findChild<QAction*>(QStringLiteral("SelectPt1"))->isEnabled()); // the default form is shown

    // With no patient chosen, a form request sends an empty key before the form name.
    chooseForm(kForm);
    QCOMPARE(form().broker().Param.at(0).Value, QLatin1Char('^') + kForm);
}

// A short line stops the build there; the fields before it stay on the window where the clerk can see them.
void TestRegistration::shortLineKeepsEarlierFieldsInView()
{
    QVERIFY(form().fieldNames().isEmpty());
    const QStringList lines { QStringLiteral("NAME^.01^^^F^0"), QStringLiteral("SEX^.02^^^M:MALE;F:FEMALE;^0"),
        QStringLiteral("CITY^.114^^help^F") };
    QVERIFY_THROWS_EXCEPTION(text::EIndexError, form().buildFields(lines));
    QCOMPARE(form().fieldLines(), lines);
    QCOMPARE(form().fieldNames(),
        (QStringList {
            QStringLiteral("lbl0"), QStringLiteral("elbl0"), QStringLiteral("lbl1"), QStringLiteral("elbl1") }));
    QWidget* host = form().fieldHost();
    for (const QString& name : form().fieldNames()) {
        QWidget* control = host->findChild<QWidget*>(name);
        QVERIFY2(control && host->rect().contains(control->geometry()), qPrintable(name));
    }
}

QTEST_MAIN(TestRegistration)
#include "tst_registration.moc"
