// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The link under the broker: TLS with certificates made at test time, and the second check of a verify code.
#include "broker/trpcbroker.h"

#include "tests/broker/testcerts.h"
#include "tests/broker/tlsfront.h"
#include "tests/support/fakelistener.h"
#include "tests/support/scriptedsignon.h"
#include "xwb/cipher.h"

#include <QTemporaryDir>
#include <QtTest>

using zeltest::FakeListener;
using zeltest::ScriptedSignOn;

namespace {

const QString kContext = QStringLiteral("QZ PATIENT REGISTRATION");

ScriptedSignOn::Pair pair(const char* a, const char* b) { return std::make_pair(QByteArray(a), QByteArray(b)); }

std::string decrypt(const std::string& text) { return xwb::Cipher::standard().decrypt(text); }

enum class ServerCert { Trusted, OtherName, SelfSigned, Expired, PlainServer };
enum class Trust { TestAuthority, UnrelatedAuthority, SystemStore, MissingFile, NotACertificate };

} // namespace

Q_DECLARE_METATYPE(ServerCert)
Q_DECLARE_METATYPE(Trust)
Q_DECLARE_METATYPE(TRPCBroker::Recheck)

class TestBrokerLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tls_data();
    void tls();
    void recheckOverTls();
    void recheck_data();
    void recheck();
    void recheckNeedsASignOn();

private:
    QTemporaryDir mDir;
    zeltest::TestCerts mCerts;
};

void TestBrokerLink::initTestCase()
{
    QVERIFY(mDir.isValid());
    QString why;
    QVERIFY2(mCerts.make(mDir.path(), why), qPrintable(why));
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here");
}

void TestBrokerLink::tls_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<ServerCert>("cert");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("refusal"); // empty: signs on

    QTest::newRow("trusted, by name") << "localhost" << ServerCert::Trusted << Trust::TestAuthority << QString();
    QTest::newRow("trusted, by address") << "127.0.0.1" << ServerCert::Trusted << Trust::TestAuthority << QString();
    QTest::newRow("name does not match") << "localhost" << ServerCert::OtherName << Trust::TestAuthority
                                         << "its certificate is not for localhost (it names other.example)";
    QTest::newRow("expired") << "localhost" << ServerCert::Expired << Trust::TestAuthority
                             << "its certificate has expired";
    QTest::newRow("self-signed") << "localhost" << ServerCert::SelfSigned << Trust::TestAuthority
                                 << "not signed by an authority this computer trusts";
    QTest::newRow("another authority") << "localhost" << ServerCert::Trusted << Trust::UnrelatedAuthority
                                       << "not signed by an authority this computer trusts";
    QTest::newRow("system store lacks the authority") << "localhost" << ServerCert::Trusted << Trust::SystemStore
                                                      << "not signed by an authority this computer trusts";
    QTest::newRow("server without TLS") << "localhost" << ServerCert::PlainServer << Trust::TestAuthority
                                        << "the TLS handshake failed";
    QTest::newRow("CA file missing") << "localhost" << ServerCert::Trusted << Trust::MissingFile
                                     << "cannot read the CA file";
    QTest::newRow("CA file holds no certificate")
        << "localhost" << ServerCert::Trusted << Trust::NotACertificate << "holds no certificate";
}

void TestBrokerLink::tls()
{
    QFETCH(QString, host);
    QFETCH(ServerCert, cert);
    QFETCH(Trust, trust);
    QFETCH(QString, refusal);

    const bool handshakes = cert != ServerCert::PlainServer
        && (trust == Trust::TestAuthority || trust == Trust::UnrelatedAuthority || trust == Trust::SystemStore);
    if (handshakes && !zeltest::wineVersion().isEmpty())
        QSKIP("Wine's schannel cannot serve TLS to this test (its server handshake closes at once)");
    FakeListener fake;
    TlsFront front;
    QString why;
    if (cert == ServerCert::Trusted)
        QVERIFY2(front.start(mCerts.serverCert, mCerts.serverKey, fake.port(), why), qPrintable(why));
    else if (cert == ServerCert::OtherName)
        QVERIFY2(front.start(mCerts.otherCert, mCerts.otherKey, fake.port(), why), qPrintable(why));
    else if (cert == ServerCert::SelfSigned)
        QVERIFY2(front.start(mCerts.selfCert, mCerts.selfKey, fake.port(), why), qPrintable(why));
    else if (cert == ServerCert::Expired)
        QVERIFY2(front.start(mCerts.expiredCert, mCerts.expiredKey, fake.port(), why), qPrintable(why));
    const quint16 port = cert == ServerCert::PlainServer ? fake.port() : front.serverPort();

    ScriptedSignOn ui;
    ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    TRPCBroker broker;
    broker.Server = host;
    broker.ListenerPort = port;
    broker.setSignOnUi(&ui);
    broker.UseSecureConnection = TSecure::secureTLS;
    switch (trust) {
    case Trust::TestAuthority:
        broker.TlsCaFile = mCerts.caFile;
        break;
    case Trust::UnrelatedAuthority:
        broker.TlsCaFile = mCerts.otherCaFile;
        break;
    case Trust::SystemStore:
        break;
    case Trust::MissingFile:
        broker.TlsCaFile = mDir.filePath(QStringLiteral("no-such-ca.pem"));
        break;
    case Trust::NotACertificate:
        broker.TlsCaFile = mCerts.serverKey;
        break;
    }

    if (refusal.isEmpty()) {
        QVERIFY(broker.CreateContext(kContext));
        QVERIFY(broker.Connected());
        QCOMPARE(front.handshakes, 1);
        QCOMPARE(decrypt(fake.last("XUS AV CODE")->request.params.at(0).value), std::string("CLERK1;CLERK1PW!"));
        broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
        broker.Call();
        QCOMPARE(broker.Results, QStringList { "echo" });
        return;
    }
    try {
        broker.CreateContext(kContext);
        QFAIL("the connection was not refused");
    } catch (const EBrokerError& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains(refusal), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("%1:%2").arg(host).arg(port)), qPrintable(text));
        QCOMPARE(e.kind(), EBrokerError::Kind::Connect);
    }
    QVERIFY(!broker.Connected());
    // Never plain instead: not one request reached the listener, and nobody was asked for codes.
    QCOMPARE(front.handshakes, 0);
    QTest::qWait(50);
    QVERIFY2(fake.received().empty(), qPrintable(fake.names().join(u',')));
    QVERIFY(ui.intros.isEmpty());
}

void TestBrokerLink::recheckOverTls()
{
    if (!zeltest::wineVersion().isEmpty())
        QSKIP("Wine's schannel cannot serve TLS to this test (its server handshake closes at once)");
    FakeListener fake;
    TlsFront front;
    QString why;
    QVERIFY2(front.start(mCerts.serverCert, mCerts.serverKey, fake.port(), why), qPrintable(why));
    ScriptedSignOn ui;
    ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    TRPCBroker broker;
    broker.Server = QStringLiteral("localhost");
    broker.ListenerPort = front.serverPort();
    broker.UseSecureConnection = TSecure::secureTLS;
    broker.TlsCaFile = mCerts.caFile;
    broker.setSignOnUi(&ui);
    QVERIFY(broker.CreateContext(kContext));

    QByteArray verify("CLERK1PW!");
    QCOMPARE(broker.recheckVerifyCode(verify).outcome, TRPCBroker::Recheck::Accepted);
    QCOMPARE(front.handshakes, 2);
    QCOMPARE(fake.connections(), 2);
}

void TestBrokerLink::recheck_data()
{
    QTest::addColumn<QStringList>("answer");
    QTest::addColumn<TRPCBroker::Recheck>("outcome");
    QTest::addColumn<QString>("message");
    QTest::newRow("right code") << QStringList { "42", "0", "0", "", "0", "0", "Good morning" }
                                << TRPCBroker::Recheck::Accepted << QString();
    QTest::newRow("wrong code") << QStringList { "0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair.", "0", "0" }
                                << TRPCBroker::Recheck::Refused << "Not a valid ACCESS CODE/VERIFY CODE pair.";
    QTest::newRow("locked now") << QStringList { "0", "1", "0",
        "Device/IP address is locked due to too many invalid signon attempts.", "0", "0" }
                                << TRPCBroker::Recheck::Stopped
                                << "Device/IP address is locked due to too many invalid signon attempts.";
    QTest::newRow("right, change now due")
        << QStringList { "0", "0", "1", "VERIFY CODE must be changed before continued use.", "0", "0" }
        << TRPCBroker::Recheck::Accepted << "VERIFY CODE must be changed before continued use.";
    QTest::newRow("another user") << QStringList { "77", "0", "0", "", "0", "0" } << TRPCBroker::Recheck::Refused
                                  << "The server signed on a different user.";
}

void TestBrokerLink::recheck()
{
    QFETCH(QStringList, answer);
    QFETCH(TRPCBroker::Recheck, outcome);
    QFETCH(QString, message);

    FakeListener fake;
    fake.script(
        "XUS AV CODE", { FakeListener::lines({ "42", "0", "0", "", "0", "0" }), FakeListener::linesOf(answer) });
    ScriptedSignOn ui;
    ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = fake.port();
    broker.setSignOnUi(&ui);
    QVERIFY(broker.CreateContext(kContext));
    const auto before = fake.received().size();

    QByteArray verify("TYPED2PW!");
    const TRPCBroker::RecheckResult result = broker.recheckVerifyCode(verify);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.message, message);
    QVERIFY(verify.isEmpty());
    QVERIFY(ui.intros.size() == 1); // nobody was asked anything

    // A fresh connection: handshake, setup, the codes, goodbye; the session's own connection goes on.
    QCOMPARE(fake.connections(), 2);
    QTRY_COMPARE(fake.names().mid(static_cast<qsizetype>(before)),
        (QStringList { "TCPConnect", "XUS SIGNON SETUP", "XUS AV CODE", "#BYE#" }));
    QCOMPARE(decrypt(fake.last("XUS AV CODE")->request.params.at(0).value), std::string("CLERK1;TYPED2PW!"));
    QVERIFY(broker.Connected());
    broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
    broker.Call();
    QCOMPARE(broker.Results, QStringList { "echo" });
    QCOMPARE(fake.connections(), 2);
}

void TestBrokerLink::recheckNeedsASignOn()
{
    FakeListener fake;
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = fake.port();
    QByteArray verify("TYPED2PW!");
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.recheckVerifyCode(verify));
    QVERIFY(verify.isEmpty());
    QCOMPARE(fake.connections(), 0);

    // After "#BYE#" the kept access code is gone too.
    ScriptedSignOn ui;
    ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    broker.setSignOnUi(&ui);
    QVERIFY(broker.CreateContext(kContext));
    broker.disconnect();
    verify = "CLERK1PW!";
    QVERIFY_THROWS_EXCEPTION(EBrokerError, broker.recheckVerifyCode(verify));
    QCOMPARE(fake.connections(), 1);
}

QTEST_GUILESS_MAIN(TestBrokerLink)
#include "tst_brokerlink.moc"
