// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The session's safeguards against a live zelregd: the idle lock (cover, verify code checked by the server, three
// wrong answers, sign off, keep-alives are no input) and the verify-code change that a new user must make.
#include "tests/e2e/e2e_support.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/clock.h"
#include "app/idlelock.h"
#include "app/zel1.h"
#include "platform/modal.h"
#include "tests/broker/testcerts.h"
#include "tests/broker/tlsfront.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using platform::testing::Shown;

using e2e::shownOf;

namespace {

platform::SignOnReply verifyOnly(const QByteArray& verify) { return platform::SignOnReply { QByteArray(), verify }; }

/// The answer to the verify-code change: the new code, typed twice.
platform::SignOnReply newVerify(const QByteArray& code)
{
    platform::SignOnReply reply;
    reply.newVerify = code;
    reply.confirm = code;
    return reply;
}

/// The lock's prompts: every sign-on prompt after the start-up's own.
QStringList lockPrompts() { return shownOf(Shown::Kind::SignOn).mid(1); }

// The new user's codes: within the Kernel rules, none holding a part of the name.
const QByteArray kNewAccess("QZ7ACCESS");
const QByteArray kFirstVerify("Start#2026a");
const QByteArray kTooShort("Ab1!");
const QByteArray kNextVerify("Bright#2027b");

/// The lock's time in these tests: it moves only when the test says, so no test waits for the idle time to pass.
class ManualClock : public Clock {
public:
    qint64 nowMs() const override { return mNow; }
    void advance(qint64 ms)
    {
        mNow += ms;
        emit jumped();
    }

private:
    qint64 mNow = 0;
};

/// What the clerk could see while the lock was on, noted when it came on.
struct Seen {
    bool locked = false;
    bool coverOnTop = false;
    QString title;
    QString typed;
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inputPostponesTheLock();
    void lockCoversAndKeepsTheTyping();
    void openDialogsAreCoveredToo();
    void wrongAnswers_data();
    void wrongAnswers();
    void keepAlivesAreNoInput();
    void lockWaitsForTheCallToEnd();
    void lockTimeFromTheServer();
    void lockGoesBeforeTheBroker();
    void verifyChangeAtFirstSignOn();
    void tlsToTheServer_data();
    void tlsToTheServer();
    void tlsServedByZelregd();
    void unlockPromptIsAFixedDialog();

private:
    std::unique_ptr<TForm1> signedOn(const QStringList& extraArgs);
    QLineEdit* buildFormAndType(TForm1& form, const QString& text);
    void watch(TForm1& form, QLineEdit* field);
    bool addUserWhoMustChange(QString& why);

    zeltest::LiveServer mServer;
    QTemporaryDir mCertDir;
    zeltest::TestCerts mCerts;
    zeltest::DemoUser mClerk;
    Seen mSeen;
    int mEnded = 0;
    ManualClock mClock;
};

void TestSession::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    platform::testing::enable(true);
    qputenv("ZELREG_SHORTCUT", QByteArrayLiteral("/nonexistent/zelreg.lnk"));
    qputenv("ZELREG_CONNECT_FILE", QByteArrayLiteral("/nonexistent/connect.txt"));
    mClerk = zeltest::demoUser(QStringLiteral("clerk"));
    QVERIFY(!mClerk.access.isEmpty());
    // Wrong answers on purpose must not lock the address for the other tests; a short broker time-out makes the
    // keep-alive run every 0.9 s.
    mServer.setServeArgs(
        { QStringLiteral("--lockout-attempts"), QStringLiteral("1000"), QStringLiteral("--lockout-address-attempts"),
            QStringLiteral("10000"), QStringLiteral("--broker-timeout"), QStringLiteral("2") });
    QVERIFY2(mServer.start(), qPrintable(mServer.error()));
    QString why;
    QVERIFY2(mCerts.make(mCertDir.path(), why), qPrintable(why));
}

void TestSession::init()
{
    platform::testing::reset();
    mSeen = {};
    mEnded = 0;
}

void TestSession::cleanup()
{
    const QStringList problems = platform::testing::problems();
    platform::testing::reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

std::unique_ptr<TForm1> TestSession::signedOn(const QStringList& extraArgs)
{
    platform::testing::setNextSignOn(platform::SignOnReply { mClerk.access, mClerk.verify });
    auto form = std::make_unique<TForm1>(
        QStringList { QStringLiteral("s=") + mServer.host(), QStringLiteral("p=") + QString::number(mServer.port()) }
        + extraArgs);
    if (form->idleLock()) {
        form->idleLock()->onSessionEnded = [this] { ++mEnded; };
        form->idleLock()->setClock(mClock);
    }
    return form;
}

QLineEdit* TestSession::buildFormAndType(TForm1& form, const QString& text)
{
    form.show();
    const QList<QAction*> forms = form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions();
    if (forms.isEmpty())
        return nullptr;
    forms.front()->trigger();
    for (QLineEdit* edit : form.fieldHost()->findChildren<QLineEdit*>()) {
        if (edit->objectName().startsWith(QLatin1String("elbl")) && edit->isVisible()) {
            edit->clear();
            QTest::keyClicks(edit, text);
            return edit;
        }
    }
    return nullptr;
}

void TestSession::watch(TForm1& form, QLineEdit* field)
{
    connect(form.idleLock(), &IdleLock::lockedChanged, this, [this, &form, field](bool on) {
        if (!on)
            return;
        mSeen.locked = true;
        // Whatever stands at the window's middle hides the fields.
        QWidget* top = form.childAt(form.rect().center());
        while (top && top->objectName() != QLatin1String("idleCover"))
            top = top->parentWidget();
        mSeen.coverOnTop = top != nullptr && top->geometry() == form.rect();
        mSeen.title = form.windowTitle();
        mSeen.typed = field ? field->text() : QString();
    });
}

void TestSession::inputPostponesTheLock()
{
    auto form = signedOn({ QStringLiteral("idle=2") });
    QVERIFY(form->idleLock());
    QCOMPARE(form->idleLock()->idleSeconds(), 2);
    QLineEdit* field = buildFormAndType(*form, QStringLiteral("A"));
    QVERIFY(field);
    watch(*form, field);
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));

    // A key every half second for longer than the idle time: no lock.
    for (int key = 0; key < 6; ++key) {
        QTest::keyClick(field, Qt::Key_B);
        mClock.advance(500);
        QVERIFY2(!mSeen.locked, "locked while the clerk was typing");
    }
    // The idle time counts from the last key, to the millisecond.
    mClock.advance(1499);
    QVERIFY2(!mSeen.locked, "locked before the idle time was up");
    mClock.advance(1);
    QTRY_VERIFY(mSeen.locked);
    QTRY_VERIFY(!form->idleLock()->locked());
}

void TestSession::lockCoversAndKeepsTheTyping()
{
    auto form = signedOn({ QStringLiteral("idle=1") });
    QLineEdit* field = buildFormAndType(*form, QStringLiteral("KEPT TEXT"));
    QVERIFY(field);
    const QString title = form->windowTitle();
    watch(*form, field);
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));

    mClock.advance(1000);
    QTRY_VERIFY(mSeen.locked);
    QVERIFY(mSeen.coverOnTop);
    QCOMPARE(mSeen.title, QStringLiteral("Locked"));
    QCOMPARE(mSeen.typed, QStringLiteral("KEPT TEXT"));
    const QStringList prompts = lockPrompts();
    QCOMPARE(prompts.size(), 1);
    QVERIFY2(prompts.front().contains(QStringLiteral("locked after 1 second")), qPrintable(prompts.front()));

    // The server took the code: everything is back as it was, and the session goes on.
    QTRY_VERIFY(!form->idleLock()->locked());
    QVERIFY(form->findChildren<QWidget*>(QStringLiteral("idleCover")).isEmpty());
    QCOMPARE(form->windowTitle(), title);
    QCOMPARE(field->text(), QStringLiteral("KEPT TEXT"));
    QVERIFY(form->broker().Connected());
    QCOMPARE(mEnded, 0);
    form->broker().RemoteProcedure = QStringLiteral("XWB IM HERE");
    form->broker().Call();
    QCOMPARE(form->broker().Results, QStringList { "1" });
}

void TestSession::openDialogsAreCoveredToo()
{
    auto form = signedOn({ QStringLiteral("idle=1") });
    form->show();
    // A dialog open over the main window, with typing in it, as the entry dialogs are.
    QDialog dialog(form.get());
    dialog.setWindowTitle(QStringLiteral("SMITH,JOHN  123-45-6789"));
    auto* edit = new QLineEdit(&dialog);
    dialog.resize(300, 120);
    dialog.show();
    QTest::keyClicks(edit, QStringLiteral("IN THE DIALOG"));
    bool dialogCovered = false;
    QString dialogTitle;
    connect(form->idleLock(), &IdleLock::lockedChanged, this, [&](bool on) {
        if (!on)
            return;
        const auto covers = dialog.findChildren<QWidget*>(QStringLiteral("idleCover"));
        dialogCovered
            = covers.size() == 1 && covers.front()->isVisible() && covers.front()->geometry() == dialog.rect();
        dialogTitle = dialog.windowTitle();
    });
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));
    mClock.advance(1000);
    QTRY_VERIFY(!dialogTitle.isEmpty());
    QVERIFY(dialogCovered);
    QCOMPARE(dialogTitle, QStringLiteral("Locked"));
    QTRY_VERIFY(!form->idleLock()->locked());
    QVERIFY(dialog.isVisible());
    QCOMPARE(edit->text(), QStringLiteral("IN THE DIALOG"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("SMITH,JOHN  123-45-6789"));
    QVERIFY(dialog.findChildren<QWidget*>(QStringLiteral("idleCover")).isEmpty());
}

void TestSession::wrongAnswers_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // "-" = Sign Off
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("lastWords");
    QTest::newRow("two wrong, then right")
        << QList<QByteArray> { "WRONG#one1", "WRONG#two2", "" } << false << QString();
    QTest::newRow("three wrong end the session") << QList<QByteArray> { "WRONG#one1", "WRONG#two2", "WRONG#three3" }
                                                 << true << "Signed off: the verify code was wrong 3 times.";
    QTest::newRow("sign off") << QList<QByteArray> { "-" } << true << "Signed off.";
    QTest::newRow("an empty answer is asked again") << QList<QByteArray> { "x", "" } << false << QString();
}

void TestSession::wrongAnswers()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, ended);
    QFETCH(QString, lastWords);

    auto form = signedOn({ QStringLiteral("idle=1") });
    QLineEdit* field = buildFormAndType(*form, QStringLiteral("TYPED"));
    QVERIFY(field);
    watch(*form, field);
    for (const QByteArray& a : answers) {
        if (a == "-")
            platform::testing::setNextSignOn(std::nullopt);
        else if (a == "x")
            platform::testing::setNextSignOn(verifyOnly(QByteArray()));
        else
            platform::testing::setNextSignOn(verifyOnly(a.isEmpty() ? mClerk.verify : a));
    }
    if (ended)
        platform::testing::setNextAnswer(platform::Answer::Ok);

    mClock.advance(1000);
    QTRY_VERIFY(mSeen.locked);
    const QStringList prompts = lockPrompts();
    QCOMPARE(prompts.size(), answers.size());
    if (ended) {
        QCOMPARE(mEnded, 1);
        QVERIFY(!form->broker().Connected());
        QCOMPARE(shownOf(Shown::Kind::Message).back(), lastWords);
        // Nothing of the session shows again.
        QVERIFY(form->idleLock()->locked());
        QCOMPARE(form->windowTitle(), QStringLiteral("Locked"));
        QCOMPARE(form->findChildren<QWidget*>(QStringLiteral("idleCover")).size(), 1);
        return;
    }
    QCOMPARE(mEnded, 0);
    QVERIFY(!form->idleLock()->locked());
    QVERIFY(form->broker().Connected());
    QCOMPARE(field->text(), QStringLiteral("TYPED"));
    if (answers.front() == "x") {
        QVERIFY2(prompts.at(1).startsWith(QStringLiteral("Enter your verify code")), qPrintable(prompts.at(1)));
    } else {
        QVERIFY2(prompts.at(1).contains(QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair.")),
            qPrintable(prompts.at(1)));
        QVERIFY2(prompts.at(1).contains(QStringLiteral("2 more tries")), qPrintable(prompts.at(1)));
        QVERIFY2(prompts.at(2).contains(QStringLiteral("1 more try")), qPrintable(prompts.at(2)));
    }
}

void TestSession::keepAlivesAreNoInput()
{
    // The server's broker time-out is 2 s, so the broker pulses every 0.9 s; the lock comes all the same, and the
    // session is still alive under it because the pulses went on.
    auto form = signedOn({ QStringLiteral("idle=3") });
    QCOMPARE(form->broker().keepAliveIntervalMs(), 900);
    watch(*form, nullptr);
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));
    int pulses = 0;
    connect(&form->broker(), &TRPCBroker::busyChanged, this, [&pulses](bool busy) { pulses += busy ? 1 : 0; });
    // A second of the lock's time after each pulse: the last pulse came a second before the idle time was up, so a
    // pulse taken for input would hold the lock back.
    for (int pulse = 1; pulse <= 3; ++pulse) {
        QTRY_VERIFY_WITH_TIMEOUT(pulses >= pulse, 15000);
        QVERIFY2(!mSeen.locked, qPrintable(QStringLiteral("locked after %1 s").arg(pulse - 1)));
        mClock.advance(1000);
    }
    QTRY_VERIFY(mSeen.locked);
    QTRY_VERIFY(!form->idleLock()->locked());
    QVERIFY(form->broker().Connected());
}

void TestSession::lockWaitsForTheCallToEnd()
{
    // The idle time runs out while a call waits for its answer: the prompt would stand on the call's own loop, so
    // the lock comes once the call is over and its caller has the answer.
    auto form = signedOn({ QStringLiteral("idle=1") });
    watch(*form, nullptr);
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));
    bool lockedInCall = false;
    const QMetaObject::Connection during
        = connect(&form->broker(), &TRPCBroker::busyChanged, this, [this, &lockedInCall](bool busy) {
              if (busy)
                  mClock.advance(1000);
              lockedInCall = lockedInCall || mSeen.locked;
          });
    form->broker().RemoteProcedure = QStringLiteral("XWB IM HERE");
    form->broker().Call();
    disconnect(during);
    QCOMPARE(form->broker().Results, QStringList { "1" });
    QVERIFY(!lockedInCall);
    QVERIFY(!mSeen.locked);
    QTRY_VERIFY(mSeen.locked);
    QTRY_VERIFY(!form->idleLock()->locked());
    QVERIFY(form->broker().Connected());
}

void TestSession::lockTimeFromTheServer()
{
    // Without a setting the lock follows Kernel's user time-out (DTIME) that the server reports.
    auto form = signedOn({});
    QVERIFY(form->idleLock());
    QCOMPARE(form->idleLock()->idleSeconds(), form->broker().userTimeoutSeconds());
    QCOMPARE(form->idleLock()->idleSeconds(), 300);
}

void TestSession::lockGoesBeforeTheBroker()
{
    auto form = signedOn({ QStringLiteral("idle=1") });
    const QPointer<IdleLock> lock(form->idleLock());
    QVERIFY(lock);
    bool lockAliveAtBrokersEnd = true;
    connect(&form->broker(), &QObject::destroyed, this, [&] { lockAliveAtBrokersEnd = !lock.isNull(); });
    form.reset();
    QVERIFY(!lockAliveAtBrokersEnd);
    QVERIFY(lock.isNull());
}

bool TestSession::addUserWhoMustChange(QString& why)
{
    return mServer.admin({ QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--name"),
                             QStringLiteral("PARKER,ROSE"), QStringLiteral("--must-change") },
        kNewAccess + "\n" + kFirstVerify + "\n", why);
}

void TestSession::verifyChangeAtFirstSignOn()
{
    QString why;
    QVERIFY2(addUserWhoMustChange(why), qPrintable(why));
    const QStringList args { QStringLiteral("s=") + mServer.host(),
        QStringLiteral("p=") + QString::number(mServer.port()) };

    // First sign-on: the server asks for a change; a code that breaks a rule is refused with the rule, the
    // dialog asks again, the second is taken and the start-up goes on to the Forms menu.
    platform::testing::setNextSignOn(platform::SignOnReply { kNewAccess, kFirstVerify });
    platform::testing::setNextSignOn(newVerify(kTooShort));
    platform::testing::setNextSignOn(newVerify(kNextVerify));
    {
        TForm1 form(args);
        QCOMPARE(form.startupResult(), TForm1::Startup::Running);
        QVERIFY(form.broker().Connected());
        QVERIFY(!form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
        const QStringList prompts = shownOf(Shown::Kind::SignOn);
        QCOMPARE(prompts.size(), 3);
        QCOMPARE(prompts.at(1), QStringLiteral("VERIFY CODE must be changed before continued use."));
        QVERIFY2(prompts.at(2).contains(QStringLiteral("8-20 characters")), qPrintable(prompts.at(2)));
    }
    QVERIFY(platform::testing::problems().isEmpty());
    platform::testing::reset();

    // The old code is gone and the new one signs on with no change asked.
    platform::testing::setNextSignOn(platform::SignOnReply { kNewAccess, kFirstVerify });
    platform::testing::setNextSignOn(platform::SignOnReply { kNewAccess, kNextVerify });
    {
        TForm1 form(args);
        QVERIFY(form.broker().Connected());
        const QStringList prompts = shownOf(Shown::Kind::SignOn);
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts.at(1), QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair."));
    }
}

void TestSession::tlsToTheServer_data()
{
    QTest::addColumn<QString>("trust"); // the tlsca= word, or empty for the system's store
    QTest::addColumn<QString>("refusal"); // empty: signs on
    QTest::newRow("site authority") << "CA" << QString();
    QTest::newRow("system store") << QString() << "not signed by an authority this computer trusts";
}

void TestSession::tlsToTheServer()
{
    QFETCH(QString, trust);
    QFETCH(QString, refusal);
    if (!zeltest::wineVersion().isEmpty())
        QSKIP("Wine's schannel cannot serve TLS to this test (its server handshake closes at once)");
    // The client's TLS in front of the real server, the verify-code check of the lock included.
    TlsFront front;
    QString why;
    QVERIFY2(
        front.start(mCerts.serverCert, mCerts.serverKey, static_cast<quint16>(mServer.port()), why), qPrintable(why));
    const QStringList args { QStringLiteral("s=localhost"), QStringLiteral("p=%1").arg(front.serverPort()),
        trust.isEmpty() ? QStringLiteral("tls") : QStringLiteral("tlsca=") + mCerts.caFile, QStringLiteral("idle=1") };

    if (!refusal.isEmpty()) {
        platform::testing::setNextAnswer(platform::Answer::Ok); // why
        platform::testing::setNextAnswer(platform::Answer::Ok); // the fixed message
        TForm1 form(args);
        QCOMPARE(form.startupResult(), TForm1::Startup::NotConnected);
        const QStringList errors = shownOf(Shown::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(
                     QStringLiteral("Refused the TLS connection to localhost:%1").arg(front.serverPort())),
            qPrintable(errors.front()));
        QVERIFY2(errors.front().contains(refusal), qPrintable(errors.front()));
        QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
        return;
    }
    platform::testing::setNextSignOn(platform::SignOnReply { mClerk.access, mClerk.verify });
    TForm1 form(args);
    QVERIFY(form.broker().Connected());
    QVERIFY(!form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
    QCOMPARE(front.handshakes, 1);
    form.idleLock()->onSessionEnded = [this] { ++mEnded; };
    form.idleLock()->setClock(mClock);
    watch(form, nullptr);
    platform::testing::setNextSignOn(verifyOnly(mClerk.verify));
    mClock.advance(1000);
    QTRY_VERIFY(mSeen.locked);
    QTRY_VERIFY(!form.idleLock()->locked());
    QCOMPARE(front.handshakes, 2);
    QCOMPARE(mEnded, 0);
}

void TestSession::tlsServedByZelregd()
{
    // zelregd's own TLS listener: the client signs on, works and unlocks over it; a plain client gets nowhere.
    zeltest::LiveServer tlsServer;
    tlsServer.addServeFile(QStringLiteral("--tls-cert"), mCerts.serverCert);
    tlsServer.addServeFile(QStringLiteral("--tls-key"), mCerts.serverKey);
    if (!tlsServer.start(5)) {
        if (tlsServer.error().contains(QStringLiteral("--tls-cert")))
            QSKIP("this zelregd serves no TLS");
        QFAIL(qPrintable(tlsServer.error()));
    }
    const QStringList where { QStringLiteral("s=localhost"), QStringLiteral("p=%1").arg(tlsServer.port()) };

    const bool caFileTrusted = zeltest::wineVersion().isEmpty();
    platform::testing::setNextSignOn(platform::SignOnReply { mClerk.access, mClerk.verify });
    platform::testing::setNextAnswer(platform::Answer::Ok); // the greeting
    if (caFileTrusted) {
        TForm1 form(where + QStringList { QStringLiteral("tlsca=") + mCerts.caFile, QStringLiteral("idle=1") });
        QVERIFY(form.broker().Connected());
        QVERIFY(!form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions().isEmpty());
        form.idleLock()->onSessionEnded = [this] { ++mEnded; };
        form.idleLock()->setClock(mClock);
        watch(form, nullptr);
        platform::testing::setNextSignOn(verifyOnly(QByteArrayLiteral("WRONG#one1")));
        platform::testing::setNextSignOn(verifyOnly(mClerk.verify));
        mClock.advance(1000);
        QTRY_VERIFY(mSeen.locked);
        QTRY_VERIFY(!form.idleLock()->locked());
        QCOMPARE(lockPrompts().size(), 2);
        QCOMPARE(mEnded, 0);
        form.broker().RemoteProcedure = QStringLiteral("QZ REG ZIP");
        form.broker().Param[0].Value = QStringLiteral("00501");
        form.broker().Call();
        QCOMPARE(form.broker().Results.value(2), QStringLiteral("HOLTSVILLE"));
    }
    platform::testing::reset();

    // Without TLS the client's TCPConnect meets a TLS handshake: no sign-on prompt, the fixed failure.
    platform::testing::setNextAnswer(platform::Answer::Ok);
    TForm1 plain(where);
    QCOMPARE(plain.startupResult(), TForm1::Startup::NotConnected);
    QVERIFY(shownOf(Shown::Kind::SignOn).isEmpty());
    if (!caFileTrusted)
        QSKIP("Wine's schannel trusts no authority given only in a CA file (\"The issuer certificate could not be "
              "found\")");
}

// The prompt is no window to resize: a resizable one gets the window manager's resize strip along its bottom.
void TestSession::unlockPromptIsAFixedDialog()
{
    QSize shownMinimum;
    QSize shownMaximum;
    QString buttons;
    QTimer::singleShot(0, this, [&] {
        QWidget* prompt = nullptr;
        if (!QTest::qWaitFor([&] { return (prompt = QApplication::activeModalWidget()) != nullptr; }))
            return;
        shownMinimum = prompt->minimumSize();
        shownMaximum = prompt->maximumSize();
        auto* signOff = prompt->findChild<QPushButton*>(QStringLiteral("btnSignOff"));
        buttons = signOff ? signOff->text() : QString();
        if (signOff)
            signOff->click();
        else
            prompt->close();
    });
    const std::optional<QByteArray> code = runUnlockDialog(QStringLiteral("The session was locked after 1 minute "
                                                                          "without input. Enter your verify code "
                                                                          "to go on."));
    QVERIFY(!code); // Sign Off
    QCOMPARE(buttons, QStringLiteral("&Sign Off"));
    QVERIFY(!shownMinimum.isEmpty());
    QCOMPARE(shownMaximum, shownMinimum);
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
