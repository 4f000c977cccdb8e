// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/busycursor.h"
#include "broker/signondialog.h"

#include "platform/modal.h"
#include "tests/support/fakelistener.h"
#include "tests/support/scriptedsignon.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using zeltest::FakeListener;
using zeltest::ScriptedSignOn;

namespace {

/// Types into the named fields of the modal window that is about to open, then presses OK or Cancel.
void answerNextDialog(const QStringList& fields, const QStringList& texts, bool ok)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return; // the caller's exec() then never returns accepted; its QCOMPARE reports it
        for (qsizetype i = 0; i < fields.size(); ++i)
            QTest::keyClicks(dialog->findChild<QLineEdit*>(fields.at(i)), texts.at(i));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

} // namespace

class TestSignOnDialog : public QObject {
    Q_OBJECT
private slots:
    void signOnWindowShowsIntroAndMasksCodes();
    void answers_data();
    void answers();
    void waitCursorOnlyDuringCall();
    void emptyCodesAreAskedFor_data();
    void emptyCodesAreAskedFor();
    void textGoesThroughTheModalSeam();
};

void TestSignOnDialog::signOnWindowShowsIntroAndMasksCodes()
{
    broker::SignOnDialog dialog;
    dialog.setIntro(QStringLiteral("Welcome\nAuthorised use only"));
    auto* intro = dialog.findChild<QPlainTextEdit*>(QStringLiteral("mIntro"));
    QVERIFY(intro->isReadOnly());
    QCOMPARE(intro->toPlainText(), QStringLiteral("Welcome\nAuthorised use only"));
    for (const char* name : { "eAccessCode", "eVerifyCode" })
        QCOMPARE(dialog.findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password);

    auto* message = dialog.findChild<QLabel*>(QStringLiteral("lblMessage"));
    QVERIFY(!message->isVisibleTo(&dialog));
    dialog.setMessage(QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair."));
    QVERIFY(message->isVisibleTo(&dialog));
    QCOMPARE(message->text(), QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair."));

    dialog.findChild<QLineEdit*>(QStringLiteral("eAccessCode"))->setText(QStringLiteral("ACC1"));
    dialog.findChild<QLineEdit*>(QStringLiteral("eVerifyCode"))->setText(QStringLiteral("VER1!"));
    const SignOnUi::Codes codes = dialog.takeCodes();
    QCOMPARE(codes.access, QByteArray("ACC1"));
    QCOMPARE(codes.verify, QByteArray("VER1!"));
    // Taken means gone from the window.
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("eAccessCode"))->text().isEmpty());
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("eVerifyCode"))->text().isEmpty());

    broker::VerifyChangeDialog change;
    for (const char* name : { "eNewVerifyCode", "eConfirmVerifyCode" })
        QCOMPARE(change.findChild<QLineEdit*>(name)->echoMode(), QLineEdit::Password);
}

void TestSignOnDialog::answers_data()
{
    QTest::addColumn<bool>("changeVerify");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("typed");
    const QStringList codes { "eAccessCode", "eVerifyCode" };
    const QStringList change { "eNewVerifyCode", "eConfirmVerifyCode" };
    QTest::newRow("codes, OK") << false << true << codes << QStringList { "DEMOCLERK1", "CLERK1VERIFY!" };
    QTest::newRow("codes, Cancel") << false << false << codes << QStringList { "DEMOCLERK1", "CLERK1VERIFY!" };
    QTest::newRow("new verify, OK") << true << true << change << QStringList { "NEW1CODE!", "NEW2CODE!" };
    QTest::newRow("new verify, Cancel") << true << false << change << QStringList { "NEW1CODE!", "NEW1CODE!" };
}

void TestSignOnDialog::answers()
{
    QFETCH(bool, changeVerify);
    QFETCH(bool, ok);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, typed);
    answerNextDialog(fields, typed, ok);
    const auto reply = broker::runSignOnDialog(QStringLiteral("Banner"), QStringLiteral("Try again"), changeVerify);
    QCOMPARE(reply.has_value(), ok);
    if (ok) {
        // Each window fills its own two fields and leaves the other two empty.
        QCOMPARE(changeVerify ? reply->newVerify : reply->access, typed.at(0).toLatin1());
        QCOMPARE(changeVerify ? reply->confirm : reply->verify, typed.at(1).toLatin1());
        QVERIFY((changeVerify ? reply->access : reply->newVerify).isEmpty());
        QVERIFY((changeVerify ? reply->verify : reply->confirm).isEmpty());
    }
}

void TestSignOnDialog::waitCursorOnlyDuringCall()
{
    FakeListener fake;
    ScriptedSignOn ui;
    ui.codes.emplace_back(std::make_pair(QByteArray("A1"), QByteArray("V1!")));
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = fake.port();
    broker.setSignOnUi(&ui);
    broker::showWaitCursorWhileBusy(broker);
    broker::showWaitCursorWhileBusy(broker); // once is all it takes; a second does not stack cursors
    int shapeDuringCall = -1;
    fake.onRequest([&](const xwb::Request& request) {
        if (request.name == "ZZ ECHO" && QGuiApplication::overrideCursor())
            shapeDuringCall = QGuiApplication::overrideCursor()->shape();
    });
    QVERIFY(broker.CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    QVERIFY(!QGuiApplication::overrideCursor());
    broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
    broker.Call();
    QCOMPARE(shapeDuringCall, int(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());

    // A failing call restores the cursor too.
    fake.script("ZZ ECHO", { FakeListener::refuse("Remote procedure is locked.") });
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.Call());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestSignOnDialog::emptyCodesAreAskedFor_data()
{
    QTest::addColumn<bool>("changeVerify");
    QTest::newRow("sign-on") << false;
    QTest::newRow("new verify code") << true;
}

void TestSignOnDialog::emptyCodesAreAskedFor()
{
    QFETCH(bool, changeVerify);
    const QString firstName = changeVerify ? QStringLiteral("eNewVerifyCode") : QStringLiteral("eAccessCode");
    const QString secondName = changeVerify ? QStringLiteral("eConfirmVerifyCode") : QStringLiteral("eVerifyCode");
    QStringList messages;
    QStringList focusAfter;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* first = dialog->findChild<QLineEdit*>(firstName);
        auto* second = dialog->findChild<QLineEdit*>(secondName);
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("lblMessage"));
        auto* ok = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok);
        // OK with both empty: the first box is asked for, and the window stays.
        ok->click();
        messages << message->text();
        focusAfter << (dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString());
        // Enter in the first box moves on instead of sending an empty second code.
        QTest::keyClicks(first, QStringLiteral("ACC1"));
        QTest::keyClick(first, Qt::Key_Return);
        focusAfter << (dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString());
        QVERIFY(dialog->isVisible());
        ok->click();
        messages << message->text();
        QTest::keyClicks(second, QStringLiteral("VER1!"));
        QTest::keyClick(second, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    const auto reply = broker::runSignOnDialog(QString(), QString(), changeVerify);
    QVERIFY(reply.has_value());
    QCOMPARE(changeVerify ? reply->newVerify : reply->access, QByteArray("ACC1"));
    QCOMPARE(changeVerify ? reply->confirm : reply->verify, QByteArray("VER1!"));
    QCOMPARE(focusAfter, (QStringList { firstName, secondName }));
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(0).startsWith(QStringLiteral("Enter ")), qPrintable(messages.at(0)));
    QVERIFY(messages.at(0) != messages.at(1));
}

// A refusal for good is shown as every other box is, so a test answers it and the program's boxes look alike.
void TestSignOnDialog::textGoesThroughTheModalSeam()
{
    platform::testing::enable(true);
    platform::testing::reset();
    struct Off {
        ~Off()
        {
            platform::testing::reset();
            platform::testing::enable(false);
        }
    } off;
    SignOnDialogUi ui;
    ui.showText(QString()); // nothing to say: no box
    platform::testing::setNextAnswer(platform::Answer::Ok);
    ui.showText(QStringLiteral("Your access has been terminated."));
    const auto& shown = platform::testing::shown();
    QCOMPARE(shown.size(), std::size_t { 1 });
    QCOMPARE(shown.front().kind, platform::testing::Shown::Kind::Message);
    QCOMPARE(shown.front().text, QStringLiteral("Your access has been terminated."));
    const QStringList problems = platform::testing::problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestSignOnDialog)
#include "tst_signondialog.moc"
