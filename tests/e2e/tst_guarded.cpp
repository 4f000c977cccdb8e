// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// A save that meets what someone else did, through the real windows against a live zelregd: a new patient who
// may be on file already (open that patient, register anyway, or cancel), and a change over another clerk's
// change made since the patient was loaded.
#include "../selpt/seamsignon.h"
#include "e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/duplicates.h"
#include "fields/fieldediting.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using platform::testing::Shown;

namespace {

const QString kForm = QStringLiteral("ADMISSION");

using e2e::shownOf;

} // namespace

class TestGuardedSave : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void possibleDuplicateRegisteredAnyway();
    void possibleDuplicateOpensThePatientOnFile();
    void possibleDuplicateCancelKeepsTheForm();
    void changeOverAnotherClerksChangeIsRefused();
    void saveAfterReconnectKeepsTheTyping_data();
    void saveAfterReconnectKeepsTheTyping();
    void changeMadeWhileTheLineWasDownIsReported();

private:
    TForm1& form() { return mWindows->mainWindow(); }
    void chooseForm(const QString& name) { e2e::chooseForm(form(), name); }
    QWidget* entry(const QString& caption) { return e2e::entry(form(), caption); }
    void type(const QString& caption, const QString& text) { e2e::type(form(), caption, text); }
    QString textOf(const QString& caption) { return e2e::textOf(form(), caption); }
    void fillTwin();
    /// Finds the first demo patient by SSN and loads it through Select Pt.
    void selectPatient();
    /// Restarts the server on its port, as a site does; the client's line to it closes.
    void restartServer();
    /// The first demo patient's REMARKS as stored.
    QString storedRemarks() { return e2e::Store(mServer).value(mKey, QStringLiteral(".091")); }
    /// The manager, in a session of their own, loads the patient and saves REMARKS as `remarks`.
    void managerSavesRemarks(const QString& remarks);
    /// Triggers Save and answers the duplicates dialog, when it comes, with `answer`; the rows it showed are
    /// returned.
    QStringList saveAnswering(const std::function<void(DuplicatesDialog*)>& answer);
    /// How many patients are on file.
    int patientCount() { return int(e2e::Store(mServer).patients().size()); }
    /// The key of the patient with this SSN, or "".
    QString keyOfSsn(const QString& ssn)
    {
        for (const e2e::Store::Patient& p : e2e::Store(mServer).patients())
            if (p.ssn == ssn)
                return p.key;
        return {};
    }
    /// The newest audit row of this action for a patient.
    e2e::Store::AuditRow lastAudit(const QString& key, const QString& action)
    {
        e2e::Store::AuditRow last;
        for (const e2e::Store::AuditRow& row : e2e::Store(mServer).audit(key))
            if (row.action == action)
                last = row;
        return last;
    }

    zeltest::LiveServer mServer;
    QTemporaryDir mDir;
    std::unique_ptr<AppWindows> mWindows;
    QString mKey, mName, mHrn, mDob, mSex, mSsn;
    int mNextSsn = 4101;
};

void TestGuardedSave::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    e2e::startSignedOn(mServer, mDir, mWindows, QStringLiteral("clerk"), 20);
    if (QTest::currentTestFailed())
        return;
    e2e::verifyNoProblems();
    if (QTest::currentTestFailed())
        return;

    const e2e::Store::Patient first = e2e::Store(mServer).patients().value(0);
    mKey = first.key;
    mName = first.name;
    mHrn = first.hrn;
    mDob = first.dob;
    mSex = first.sex;
    mSsn = first.ssn;
    QVERIFY(!mName.isEmpty() && mDob.size() == 10 && mSsn.size() == 9);
}

void TestGuardedSave::init() { e2e::clearForm(form()); }

void TestGuardedSave::cleanup()
{
    e2e::verifyNoProblems();
    platform::testing::reset();
}

void TestGuardedSave::cleanupTestCase() { mWindows.reset(); }

// A new registration with the first demo patient's name, sex and date of birth and an SSN of its own.
void TestGuardedSave::fillTwin()
{
    chooseForm(kForm);
    type(QStringLiteral("NAME"), mName);
    type(QStringLiteral("SEX"), mSex == QLatin1String("M") ? QStringLiteral("MALE") : QStringLiteral("FEMALE"));
    type(QStringLiteral("DATE OF BIRTH"),
        mDob.mid(5, 2) + QLatin1Char('/') + mDob.mid(8, 2) + QLatin1Char('/') + mDob.left(4));
    type(QStringLiteral("SOCIAL SECURITY NUMBER"), QStringLiteral("66601%1").arg(mNextSsn++));
}

QStringList TestGuardedSave::saveAnswering(const std::function<void(DuplicatesDialog*)>& answer)
{
    auto rows = std::make_shared<QStringList>();
    auto asked = std::make_shared<int>(0);
    // The dialog runs its own loop: look for it once it is up, read its rows, answer it.
    std::function<void()> poll;
    poll = [&, rows, asked] {
        auto* dialog = qobject_cast<DuplicatesDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, poll);
            return;
        }
        ++*asked;
        for (int r = 0; r < dialog->tblCandidates->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < dialog->tblCandidates->columnCount(); ++c)
                cells << dialog->tblCandidates->item(r, c)->text();
            rows->append(cells.join(QLatin1Char('|')));
        }
        answer(dialog);
    };
    QTimer::singleShot(0, poll);
    form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    if (*asked == 0)
        rows->append(QStringLiteral("<not asked>"));
    return *rows;
}

void TestGuardedSave::possibleDuplicateRegisteredAnyway()
{
    const int before = patientCount();
    fillTwin();
    const QString ssn = fields::entryText(entry(QStringLiteral("SOCIAL SECURITY NUMBER")));
    platform::testing::setNextAnswer(platform::Answer::Ok); // the save's answer
    const QStringList rows = saveAnswering([](DuplicatesDialog* dialog) { dialog->btnRegisterAnyway->click(); });
    const QString dob = QStringLiteral("%1 %2,%3")
                            .arg(QLocale::c().monthName(mDob.mid(5, 2).toInt(), QLocale::ShortFormat).toUpper(),
                                mDob.mid(8, 2), mDob.left(4));
    QCOMPARE(rows,
        QStringList { mName + QLatin1Char('|') + mHrn + QLatin1Char('|') + dob + QLatin1Char('|') + mSsn.right(4) });
    const QStringList messages = shownOf(Shown::Kind::Message);
    QVERIFY(!messages.isEmpty());
    QVERIFY2(messages.last().contains(QStringLiteral("New patient registered: ") + mName), qPrintable(messages.last()));
    QCOMPARE(patientCount(), before + 1);
    const QString twin = keyOfSsn(ssn);
    QVERIFY(!twin.isEmpty());
    QCOMPARE(lastAudit(twin, QStringLiteral("register anyway")).value, QStringLiteral("possible duplicate of ") + mHrn);
}

void TestGuardedSave::possibleDuplicateOpensThePatientOnFile()
{
    const int before = patientCount();
    fillTwin();
    const QStringList rows = saveAnswering([this](DuplicatesDialog* dialog) {
        // The patient on file is the first row; a double-click opens it.
        for (int r = 0; r < dialog->tblCandidates->rowCount(); ++r)
            if (dialog->tblCandidates->item(r, 1)->text() == mHrn)
                emit dialog->tblCandidates->cellDoubleClicked(r, 0);
    });
    QVERIFY2(!rows.empty() && !rows.contains(QStringLiteral("<not asked>")), qPrintable(rows.join(QLatin1Char('\n'))));
    QCOMPARE(form().workspace().patientKey, mKey);
    QVERIFY2(form().windowTitle().contains(mName), qPrintable(form().windowTitle()));
    QCOMPARE(textOf(QStringLiteral("SOCIAL SECURITY NUMBER")).remove(QLatin1Char('-')), mSsn);
    QVERIFY(!fields::isChanged(entry(QStringLiteral("NAME"))));
    QCOMPARE(patientCount(), before);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
}

void TestGuardedSave::possibleDuplicateCancelKeepsTheForm()
{
    const int before = patientCount();
    fillTwin();
    const QString ssn = fields::entryText(entry(QStringLiteral("SOCIAL SECURITY NUMBER")));
    const QStringList rows = saveAnswering([](DuplicatesDialog* dialog) { dialog->btnCancel->click(); });
    QVERIFY(!rows.contains(QStringLiteral("<not asked>")));
    QCOMPARE(patientCount(), before);
    QCOMPARE(textOf(QStringLiteral("NAME")), mName);
    QCOMPARE(fields::entryText(entry(QStringLiteral("SOCIAL SECURITY NUMBER"))), ssn);
    QVERIFY(fields::isChanged(entry(QStringLiteral("SOCIAL SECURITY NUMBER"))));
    QVERIFY(form().workspace().patientKey.isEmpty());
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
    QVERIFY(shownOf(Shown::Kind::Error).isEmpty());
}

void TestGuardedSave::selectPatient()
{
    QTimer::singleShot(0, form().dialogs().selectPatient, [this] {
        TForm2* dialog = form().dialogs().selectPatient;
        dialog->rbIDHRNClick();
        dialog->findChild<QLineEdit*>(QStringLiteral("eIDHRN"))->setText(mSsn);
        dialog->iGoPtSelClick();
        if (dialog->isVisible())
            dialog->reject();
    });
    form().findChild<QAction*>(QStringLiteral("SelectPt1"))->trigger();
    QCOMPARE(form().workspace().patientKey, mKey);
}

void TestGuardedSave::restartServer()
{
    QVERIFY2(mServer.restart(), qPrintable(mServer.error()));
    // The client reads the close only when it next looks at the line; the server is up again by then.
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    platform::testing::setNextSignOn(platform::SignOnReply { clerk.access, clerk.verify });
}

void TestGuardedSave::managerSavesRemarks(const QString& remarks)
{
    const zeltest::DemoUser manager = zeltest::demoUser(QStringLiteral("manager"));
    SeamSignOn signOn;
    TRPCBroker other;
    other.Server = mServer.host();
    other.ListenerPort = mServer.port();
    other.setSignOnUi(&signOn);
    platform::testing::setNextSignOn(platform::SignOnReply { manager.access, manager.verify });
    QVERIFY(other.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    rpc::newPt(other, kForm);
    rpc::getPatientData(other, kForm, mKey, mName);
    const QStringList saved
        = rpc::save(other, { { QStringLiteral("1"), QStringLiteral("REMARKS^.091^") + remarks + u'^' + mKey } });
    QVERIFY2(saved.value(0).startsWith(QStringLiteral("Saved for")), qPrintable(saved.join(QLatin1Char('\n'))));
    other.disconnect();
}

void TestGuardedSave::saveAfterReconnectKeepsTheTyping_data()
{
    QTest::addColumn<bool>("formAgain");
    QTest::newRow("loaded by Select Pt") << false;
    QTest::newRow("form chosen with the patient held") << true;
}

void TestGuardedSave::saveAfterReconnectKeepsTheTyping()
{
    QFETCH(bool, formAgain);
    chooseForm(kForm);
    selectPatient();
    if (formAgain)
        chooseForm(kForm);
    const QString remarks
        = formAgain ? QStringLiteral("TYPED BEFORE THE BLIP, FORM") : QStringLiteral("TYPED BEFORE THE BLIP");
    type(QStringLiteral("REMARKS"), remarks);

    restartServer();
    platform::testing::setNextAnswer(platform::Answer::Ok); // the save's answer
    form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList prompts = shownOf(Shown::Kind::SignOn);
    QCOMPARE(prompts.size(), 1);
    QVERIFY2(prompts.first().contains(QStringLiteral("Sign on again")), qPrintable(prompts.first()));
    const QStringList errors = shownOf(Shown::Kind::Error);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    const QStringList messages = shownOf(Shown::Kind::Message);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(QStringLiteral("Saved for")), qPrintable(messages.first()));
    QCOMPARE(storedRemarks(), remarks);
}

void TestGuardedSave::changeMadeWhileTheLineWasDownIsReported()
{
    chooseForm(kForm);
    selectPatient();
    const QString before = storedRemarks();
    type(QStringLiteral("REMARKS"), QStringLiteral("THE CLERK AFTER THE BLIP"));

    // While the clerk's line is down (the server restarted), another clerk changes the same field.
    QVERIFY2(mServer.restart(), qPrintable(mServer.error()));
    managerSavesRemarks(QStringLiteral("THE MANAGER DURING THE BLIP"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(storedRemarks() != before);

    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    platform::testing::setNextSignOn(platform::SignOnReply { clerk.access, clerk.verify });
    // Saved twice: the second try, on the session that now holds the other clerk's value, must be refused too.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        platform::testing::setNextAnswer(platform::Answer::Ok); // the error box
        form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
        const QStringList errors = shownOf(Shown::Kind::Error);
        QCOMPARE(errors.size(), attempt);
        QVERIFY2(errors.last().contains(
                     QStringLiteral("REMARKS was changed by someone else while the connection to the server was down")),
            qPrintable(errors.last()));
        QCOMPARE(textOf(QStringLiteral("REMARKS")), QStringLiteral("THE CLERK AFTER THE BLIP"));
        QVERIFY(fields::isChanged(entry(QStringLiteral("REMARKS"))));
        QCOMPARE(storedRemarks(), QStringLiteral("THE MANAGER DURING THE BLIP"));
    }
    // The manager's own sign-on, then the clerk's one prompt to sign on again.
    const QStringList prompts = shownOf(Shown::Kind::SignOn);
    QCOMPARE(prompts.filter(QStringLiteral("Sign on again")).size(), 1);
    QVERIFY(shownOf(Shown::Kind::Message).isEmpty());
}

void TestGuardedSave::changeOverAnotherClerksChangeIsRefused()
{
    // The clerk finds the patient by SSN and loads it through the main window.
    chooseForm(kForm);
    selectPatient();

    // Meanwhile the manager, in a session of their own, loads the same patient and changes REMARKS.
    const zeltest::DemoUser manager = zeltest::demoUser(QStringLiteral("manager"));
    SeamSignOn signOn;
    TRPCBroker other;
    other.Server = mServer.host();
    other.ListenerPort = mServer.port();
    other.setSignOnUi(&signOn);
    platform::testing::setNextSignOn(platform::SignOnReply { manager.access, manager.verify });
    QVERIFY(other.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    rpc::newPt(other, kForm);
    rpc::getPatientData(other, kForm, mKey, mName);
    const QStringList saved
        = rpc::save(other, { { QStringLiteral("1"), QStringLiteral("REMARKS^.091^CALLED THE MANAGER^") + mKey } });
    QVERIFY2(saved.value(0).startsWith(QStringLiteral("Saved for")), qPrintable(saved.join(QLatin1Char('\n'))));

    // The clerk's change over it is refused with who and when, and the typing stays.
    type(QStringLiteral("REMARKS"), QStringLiteral("CALLED THE CLERK"));
    platform::testing::setNextAnswer(platform::Answer::Ok); // the error box
    form().findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList errors = shownOf(Shown::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("REMARKS was changed by ") + manager.name + QStringLiteral(" at ")),
        qPrintable(errors.first()));
    QCOMPARE(textOf(QStringLiteral("REMARKS")), QStringLiteral("CALLED THE CLERK"));
    QVERIFY(fields::isChanged(entry(QStringLiteral("REMARKS"))));
    QCOMPARE(storedRemarks(), QStringLiteral("CALLED THE MANAGER"));
    QVERIFY(lastAudit(mKey, QStringLiteral("refused save")).id > 0);
    other.disconnect();
}

QTEST_MAIN(TestGuardedSave)
#include "tst_guarded.moc"
