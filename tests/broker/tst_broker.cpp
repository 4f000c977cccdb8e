// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/trpcbroker.h"

#include "tests/support/fakelistener.h"
#include "tests/support/scriptedsignon.h"
#include "xwb/cipher.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QtTest>

using Kind = EBrokerError::Kind;
using zeltest::FakeListener;
using zeltest::ScriptedSignOn;
Q_DECLARE_METATYPE(Kind)

namespace {

const QString kContext = QStringLiteral("QZ PATIENT REGISTRATION");

std::string decrypt(const std::string& text) { return xwb::Cipher::standard().decrypt(text); }

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

ScriptedSignOn::Pair pair(const char* a, const char* b) { return std::make_pair(QByteArray(a), QByteArray(b)); }

/// A broker pointed at a fake listener, with scripted sign-on answers.
struct Rig {
    FakeListener fake;
    ScriptedSignOn ui;
    TRPCBroker broker;
    Rig()
    {
        broker.Server = QStringLiteral("127.0.0.1");
        broker.ListenerPort = fake.port();
        broker.setSignOnUi(&ui);
        ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
        // A sign-on with greeting lines after the six the broker reads first.
        fake.script("XUS AV CODE",
            { FakeListener::lines({ "42", "0", "0", "", "0", "0", "", "Good morning TEST,CLERK",
                "     You last signed on today at 09:00" }) });
    }
    QString where() const { return QStringLiteral("127.0.0.1:%1").arg(fake.port()); }
    void call(const QString& name)
    {
        broker.setClearParameters(true);
        broker.setClearResults(true);
        broker.RemoteProcedure = name;
        broker.Call();
    }
};

// Only the Linux wait reads the socket itself and sees a line the server closed between calls, with the reset that
// shows the call went unread. Elsewhere the broker looks for the close before each call, so a call that itself
// finds the line shut is not sent again there.
#ifdef Q_OS_LINUX
constexpr bool kSeesLineClosedBetweenCalls = true;
#else
constexpr bool kSeesLineClosedBetweenCalls = false;
#endif
constexpr const char* kLineClosedBetweenCallsGap
    = "only the Linux wait tells a request the server never read from one it read";

/// A literal with embedded NUL bytes, whole.
template <std::size_t N> std::string bytes(const char (&text)[N]) { return std::string(text, N - 1); }

} // namespace

class TestBroker : public QObject {
    Q_OBJECT
private slots:
    void signOnSequence();
    void signOnRetriesAfterRefusal();
    void fatalRefusalStaysUnconnected();
    void verifyChangeChecksConfirmation();
    void cancelLeavesUnconnected_data();
    void cancelLeavesUnconnected();
    void refusedContextKeepsConnection();
    void errors_data();
    void errors();
    void secondEotInALaterPacket_data();
    void secondEotInALaterPacket();
    void results_data();
    void results();
    void paramBytes_data();
    void paramBytes();
    void unsendableParamIsRefused();
    void textEncoding_data();
    void textEncoding();
    void keepAliveBetweenCalls();
    void keepAliveWaitsForARunningCall();
    void serverSignedOnAlreadySkipsPrompt();
    void clearFlagsEmptyAtOnce();
    void disconnectSaysBye();
    void lostConnectionSignsOnAgainBeforeTheCall();
    void closedLineSendsAgainOnlyWhatTheServerNeverRead_data();
    void closedLineSendsAgainOnlyWhatTheServerNeverRead();
    void cancelledSignOnAgainSendsNothing();
    void slowlyTypedCodesGoOnALiveConnection();
    void emptyCodesAreNeverSent();
    void textOutsideTheWireSetIsRefused();
    void messagesForTheClerk_data();
    void messagesForTheClerk();
};

void TestBroker::signOnSequence()
{
    Rig rig;
    QVERIFY(!rig.broker.Connected());
    QVERIFY(rig.broker.CreateContext(kContext));
    QVERIFY(rig.broker.Connected());

    const QStringList expected { "TCPConnect", "XUS SIGNON SETUP", "XUS INTRO MSG", "XUS AV CODE", "XUS GET USER INFO",
        "XWB GET BROKER INFO", "XWB CREATE CONTEXT" };
    QCOMPARE(rig.fake.names(), expected);

    const auto hello = rig.fake.last("TCPConnect");
    QVERIFY(QByteArray::fromStdString(hello->raw).startsWith("[XWB]10304\nTCPConnect5"));
    QCOMPARE(hello->request.params.size(), std::size_t(3));
    QCOMPARE(hello->request.params[0].value, std::string("127.0.0.1"));
    QCOMPARE(hello->request.params[1].value, std::string("0"));
    QCOMPARE(QString::fromStdString(hello->request.params[2].value), QHostInfo::localHostName());

    QCOMPARE(rig.fake.last("XUS SIGNON SETUP")->raw,
        bytes("[XWB]11302\x01"
              "0\x10XUS SIGNON SETUP50000f00011f\x04"));

    const auto av = rig.fake.last("XUS AV CODE");
    QCOMPARE(av->request.params.size(), std::size_t(1));
    QCOMPARE(decrypt(av->request.params[0].value), std::string("CLERK1;CLERK1PW!"));
    QVERIFY(av->raw.find("CLERK1") == std::string::npos);
    QCOMPARE(decrypt(rig.fake.last("XWB CREATE CONTEXT")->request.params.at(0).value), kContext.toStdString());

    QCOMPARE(rig.ui.intros, QStringList { "Welcome to the fake listener.\nAuthorised use only." });
    QCOMPARE(rig.ui.codeMessages, QStringList { QString() });
    QCOMPARE(rig.ui.shown, QStringList { "Good morning TEST,CLERK\n     You last signed on today at 09:00" });
    QCOMPARE(rig.broker.userDuz(), QStringLiteral("42"));
    QCOMPARE(rig.broker.userName(), QStringLiteral("TEST,CLERK"));
    QCOMPARE(rig.broker.keepAliveIntervalMs(), 81000);

    // Signed on already: only the context is asked for, on the same connection.
    QVERIFY(rig.broker.CreateContext(QStringLiteral("OR CPRS GUI CHART")));
    QCOMPARE(rig.fake.names().size(), expected.size() + 1);
    QCOMPARE(rig.fake.connections(), 1);
}

void TestBroker::signOnRetriesAfterRefusal()
{
    Rig rig;
    rig.fake.script("XUS AV CODE",
        { FakeListener::lines({ "0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair.", "0", "0" }),
            FakeListener::lines({ "42", "0", "0", "", "0", "0" }) });
    rig.ui.codes.push_back(pair("CLERK1", "RIGHT1PW!"));

    QVERIFY(rig.broker.CreateContext(kContext));
    QVERIFY(rig.broker.Connected());
    QCOMPARE(rig.fake.count("XUS AV CODE"), 2);
    QCOMPARE(decrypt(rig.fake.last("XUS AV CODE")->request.params.at(0).value), std::string("CLERK1;RIGHT1PW!"));
    QCOMPARE(rig.ui.codeMessages, (QStringList { QString(), "Not a valid ACCESS CODE/VERIFY CODE pair." }));
    QCOMPARE(rig.ui.intros.size(), 2);
    QCOMPARE(rig.ui.intros.at(1), rig.ui.intros.at(0));
    QVERIFY(rig.ui.shown.isEmpty()); // no greeting lines in that answer
}

void TestBroker::fatalRefusalStaysUnconnected()
{
    Rig rig;
    const char* locked = "Device/IP address is locked due to too many invalid signon attempts.";
    rig.fake.script("XUS AV CODE", { FakeListener::lines({ "0", "1", "0", locked, "0", "0" }) });

    QVERIFY(!rig.broker.CreateContext(kContext));
    QVERIFY(!rig.broker.Connected());
    QCOMPARE(rig.ui.shown, QStringList { locked });
    QCOMPARE(rig.ui.codeMessages.size(), 1); // no second prompt
    QTRY_COMPARE(rig.fake.names().mid(3), (QStringList { "XUS AV CODE", "#BYE#" }));
    QVERIFY_THROWS_EXCEPTION(EBrokerError, rig.call(QStringLiteral("ZZ ECHO")));
}

void TestBroker::verifyChangeChecksConfirmation()
{
    Rig rig;
    rig.fake.script("XUS AV CODE",
        { FakeListener::lines({ "0", "0", "1", "VERIFY CODE must be changed before continued use.", "0", "0" }) });
    rig.fake.script("XUS CVC",
        { FakeListener::lines({ "3", "This code is the same as the current one." }), FakeListener::lines({ "0" }) });
    rig.ui.newVerify
        = { pair("NEWCODE1!", "NEWCODE2!"), pair("CLERK1PW!", "CLERK1PW!"), pair("NEWCODE3!", "NEWCODE3!") };

    QVERIFY(rig.broker.CreateContext(kContext));
    QVERIFY(rig.broker.Connected());
    QCOMPARE(rig.ui.verifyMessages.size(), 3);
    QCOMPARE(rig.ui.verifyMessages.at(0), QStringLiteral("VERIFY CODE must be changed before continued use."));
    QVERIFY2(rig.ui.verifyMessages.at(1).contains("do not match"), qPrintable(rig.ui.verifyMessages.at(1)));
    QCOMPARE(rig.ui.verifyMessages.at(2), QStringLiteral("This code is the same as the current one."));

    // The mismatch never reached the server: two changes were sent, the rejected one and the accepted one.
    QCOMPARE(rig.fake.count("XUS CVC"), 2);
    const std::vector<std::string> parts = split(rig.fake.last("XUS CVC")->request.params.at(0).value, '^');
    QCOMPARE(parts.size(), std::size_t(3));
    QCOMPARE(decrypt(parts[0]), std::string("CLERK1PW!"));
    QCOMPARE(decrypt(parts[1]), std::string("NEWCODE3!"));
    QCOMPARE(decrypt(parts[2]), std::string("NEWCODE3!"));
    QCOMPARE(rig.fake.names().mid(3, 4), (QStringList { "XUS AV CODE", "XUS CVC", "XUS CVC", "XUS GET USER INFO" }));
}

void TestBroker::cancelLeavesUnconnected_data()
{
    QTest::addColumn<bool>("atVerifyChange");
    QTest::addColumn<QStringList>("afterIntro");
    QTest::newRow("codes prompt") << false << QStringList { "#BYE#" };
    QTest::newRow("verify change") << true << QStringList { "XUS AV CODE", "#BYE#" };
}

void TestBroker::cancelLeavesUnconnected()
{
    QFETCH(bool, atVerifyChange);
    QFETCH(QStringList, afterIntro);
    Rig rig;
    if (atVerifyChange) {
        rig.fake.script("XUS AV CODE", { FakeListener::lines({ "0", "0", "1", "VERIFY CODE must be changed." }) });
        rig.ui.newVerify.emplace_back(std::nullopt);
    } else {
        rig.ui.codes = { std::nullopt };
    }
    QVERIFY(!rig.broker.CreateContext(kContext));
    QVERIFY(!rig.broker.Connected());
    QCOMPARE(rig.ui.unexpected, 0);
    QTRY_COMPARE(rig.fake.names().mid(3), afterIntro);
    // A later attempt starts afresh on a new connection.
    rig.ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    rig.fake.script("XUS AV CODE", { FakeListener::lines({ "42", "0", "0", "" }) });
    QVERIFY(rig.broker.CreateContext(kContext));
    QCOMPARE(rig.fake.connections(), 2);
}

void TestBroker::refusedContextKeepsConnection()
{
    Rig rig;
    rig.fake.script("XWB CREATE CONTEXT",
        { FakeListener::raw(xwb::encodeReply({ "User TEST,CLERK does not have access to option X", "",
            "User TEST,CLERK does not have access to option X" })) });
    QVERIFY(!rig.broker.CreateContext(QStringLiteral("X")));
    QVERIFY(rig.broker.Connected());
}

enum class Scenario {
    RefusedPort,
    UnknownHost,
    NotConnected,
    Reject,
    Lost,
    Timeout,
    Security,
    U411,
    MError,
    Trailing,
    Oversized,
    ShortAvAnswer
};
Q_DECLARE_METATYPE(Scenario)

void TestBroker::errors_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("survives");
    QTest::newRow("refused port") << Scenario::RefusedPort << Kind::Connect << "connection refused" << false;
    QTest::newRow("unknown host") << Scenario::UnknownHost << Kind::Connect << "host not found" << false;
    QTest::newRow("not connected") << Scenario::NotConnected << Kind::NotConnected << "cannot call ZZ CALL" << false;
    QTest::newRow("listener rejects") << Scenario::Reject << Kind::Connect << "refused the connection" << false;
    QTest::newRow("lost mid-call") << Scenario::Lost << Kind::Lost << "lost during ZZ CALL" << false;
    QTest::newRow("time-out") << Scenario::Timeout << Kind::Timeout << "within 0.3 s" << false;
    QTest::newRow("security segment") << Scenario::Security << Kind::ErrorReply
                                      << "The remote procedure ZZ CALL is not registered to the option "
                                         "QZ PATIENT REGISTRATION."
                                      << true;
    QTest::newRow("error segment") << Scenario::U411 << Kind::ErrorReply << "U411 Data Transfer Error to Server"
                                   << true;
    QTest::newRow("M error") << Scenario::MError << Kind::MError << "Undefined local variable: X" << true;
    QTest::newRow("bytes after the reply") << Scenario::Trailing << Kind::Malformed << "bytes after the end" << false;
    QTest::newRow("oversized reply") << Scenario::Oversized << Kind::Malformed << "larger than 1024" << false;
    QTest::newRow("short sign-on answer") << Scenario::ShortAvAnswer << Kind::Malformed << "XUS AV CODE" << false;
}

void TestBroker::errors()
{
    QFETCH(Scenario, scenario);
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(bool, survives);

    Rig rig;
    QString where = rig.where();
    const std::string merror = "M  ERROR=MERR+2^ZZQZREG, Undefined local variable: X\r\nLAST REF=^ZZQZ(\"MERR\")";
    switch (scenario) {
    case Scenario::RefusedPort: {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        rig.broker.ListenerPort = probe.serverPort();
        probe.close();
        where = QStringLiteral("127.0.0.1:%1").arg(rig.broker.ListenerPort);
        break;
    }
    case Scenario::UnknownHost:
        rig.broker.Server = QStringLiteral("no-such-host.invalid");
        where = QStringLiteral("no-such-host.invalid:%1").arg(rig.fake.port());
        break;
    case Scenario::NotConnected:
        break;
    case Scenario::Reject:
        rig.fake.script("TCPConnect", { FakeListener::value("reject") });
        break;
    case Scenario::Lost:
        rig.fake.script("ZZ CALL", { FakeListener::close(bytes("\0\0partial")) });
        break;
    case Scenario::Timeout:
        rig.fake.script("ZZ CALL", { FakeListener::silent() });
        rig.broker.setCallTimeout(300);
        break;
    case Scenario::Security:
        rig.fake.script("ZZ CALL", { FakeListener::refuse(text.toStdString()) });
        break;
    case Scenario::U411:
        rig.fake.script("ZZ CALL",
            { FakeListener::raw(xwb::encodeReply({ "", "U411",
                "\x18"
                "Data Transfer Error to Server" })) });
        break;
    case Scenario::MError:
        rig.fake.script("ZZ CALL", { FakeListener::raw(xwb::encodeMError(merror)) });
        break;
    case Scenario::Trailing:
        rig.fake.script("ZZ CALL", { FakeListener::raw(xwb::encodeValueReply("1") + "junk\x04") });
        break;
    case Scenario::Oversized:
        rig.fake.script("ZZ CALL", { FakeListener::lines({ std::string(4096, 'x') }) });
        rig.broker.setMaxReplyBytes(1024);
        break;
    case Scenario::ShortAvAnswer:
        rig.fake.script("XUS AV CODE", { FakeListener::lines({ "42" }) });
        break;
    }

    try {
        if (scenario != Scenario::NotConnected) {
            QVERIFY(rig.broker.CreateContext(kContext));
            QVERIFY(rig.broker.Connected());
        }
        rig.call(QStringLiteral("ZZ CALL"));
        QFAIL("no EBrokerError");
    } catch (const EBrokerError& e) {
        const QString message = QString::fromStdString(e.what());
        QCOMPARE(e.kind(), kind);
        QVERIFY2(message.contains(text), qPrintable(message));
        QVERIFY2(message.contains(where), qPrintable(message));
    }
    QVERIFY(rig.broker.Results.isEmpty());
    QCOMPARE(rig.broker.Connected(), survives);
    if (survives) {
        // The same connection goes on: the next reply is read in step.
        rig.call(QStringLiteral("ZZ ECHO"));
        QCOMPARE(rig.broker.Results, QStringList { "echo" });
        QCOMPARE(rig.fake.connections(), 1);
    }
}

void TestBroker::secondEotInALaterPacket_data()
{
    QTest::addColumn<bool>("mError");
    QTest::addColumn<int>("pauseMs"); // between the first call's end and the next call
    QTest::addColumn<int>("nextReplyMs"); // the next reply's delay at the listener
    QTest::addColumn<bool>("nextSucceeds");
    QTest::newRow("M error, EOT there before the next call") << true << 150 << 0 << true;
    QTest::newRow("M error, EOT arrives during the next call") << true << 0 << 200 << true;
    QTest::newRow("plain reply, stray EOT is out of step") << false << 150 << 0 << false;
}

void TestBroker::secondEotInALaterPacket()
{
    QFETCH(bool, mError);
    QFETCH(int, pauseMs);
    QFETCH(int, nextReplyMs);
    QFETCH(bool, nextSucceeds);
    Rig rig;
    std::string first
        = mError ? xwb::encodeMError("M  ERROR=X+1^ZZQZ, Undefined local variable: X") : xwb::encodeValueReply("1");
    if (mError) {
        QVERIFY(first.size() >= 2 && first.back() == xwb::kEot && first[first.size() - 2] == xwb::kEot);
        first.pop_back();
    }
    rig.fake.script("ZZ CALL", { FakeListener::split(first, 50, std::string(1, xwb::kEot)) });
    rig.fake.script("ZZ NEXT", { FakeListener::later(nextReplyMs, xwb::encodeArrayReply({ "next" })) });
    QVERIFY(rig.broker.CreateContext(kContext));
    if (mError)
        QVERIFY_THROWS_EXCEPTION(EBrokerError, rig.call(QStringLiteral("ZZ CALL")));
    else
        rig.call(QStringLiteral("ZZ CALL"));
    if (pauseMs > 0)
        QTest::qWait(pauseMs);
    if (nextSucceeds) {
        rig.call(QStringLiteral("ZZ NEXT"));
        QCOMPARE(rig.broker.Results, QStringList { "next" });
        // Only the one EOT goes: the reply after it is read in step, on the same connection.
        rig.call(QStringLiteral("ZZ ECHO"));
        QCOMPARE(rig.broker.Results, QStringList { "echo" });
        QCOMPARE(rig.fake.connections(), 1);
    } else {
        try {
            rig.call(QStringLiteral("ZZ NEXT"));
            QFAIL("no EBrokerError");
        } catch (const EBrokerError& e) {
            QCOMPARE(e.kind(), Kind::Malformed);
            QVERIFY2(QString::fromStdString(e.what()).contains("unexpected bytes"), e.what());
        }
    }
}

void TestBroker::results_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("array") << QByteArray::fromStdString(bytes("\0\0a\r\nb^c\r\n\r\nd\r\n\x04"))
                           << QStringList { "a", "b^c", "", "d" };
    QTest::newRow("single value") << QByteArray::fromStdString(bytes("\0\0SINGLE^hello^1\x04"))
                                  << QStringList { "SINGLE^hello^1" };
    QTest::newRow("empty array") << QByteArray::fromStdString(bytes("\0\0\x04")) << QStringList {};
    QTest::newRow("trailing blank line kept once")
        << QByteArray::fromStdString(bytes("\0\0x\r\n\r\n\x04")) << QStringList { "x", "" };
}

void TestBroker::results()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    Rig rig;
    rig.fake.script("ZZ CALL", { FakeListener::raw(reply.toStdString()) });
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.Results = QStringList { "stale" };
    rig.call(QStringLiteral("ZZ CALL"));
    QCOMPARE(rig.broker.Results, lines);
}

void TestBroker::paramBytes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QByteArray>("wire");
    // The list example of the protocol notes, byte for byte (the empty value goes as \x01).
    QTest::newRow("list 0,1,2") << 0
                                << QByteArray("[XWB]11302\x01"
                                              "0\x0cZZ LIST ECHO520010005alphat0011001\x01t0012007charlief\x04");
    QTest::newRow("empty literal and empty list") << 1
                                                  << QByteArray("[XWB]11302\x01"
                                                                "0\x0cZZ LIST ECHO50000f2000f\x04");
    QTest::newRow("subscripts as given") << 2
                                         << QByteArray("[XWB]11302\x01"
                                                       "0\x0cZZ LIST ECHO52010\"TEXT\",1,0003onet003\"B\"003twof\x04");
    QTest::newRow("long literal widens the counts") << 3
                                                    << QByteArray("[XWB]11502\x01"
                                                                  "0\x0cZZ LIST ECHO5001500")
            + QByteArray(1500, 'y') + QByteArray("f\x04");
}

void TestBroker::paramBytes()
{
    QFETCH(int, shape);
    QFETCH(QByteArray, wire);
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.setClearParameters(true);
    TParams& p = rig.broker.Param;
    switch (shape) {
    case 0:
        p[0].PType = TParamType::list;
        p[0].Mult["0"] = "alpha";
        p[0].Mult["1"] = "";
        p[0].Mult["2"] = "charlie";
        break;
    case 1:
        p[0].Value = "";
        p[1].PType = TParamType::list;
        break;
    case 2:
        p[0].PType = TParamType::list;
        p[0].Mult["\"TEXT\",1,0"] = "one";
        p[0].Mult["\"B\""] = "two";
        break;
    case 3:
        p[0].Value = QString(1500, QLatin1Char('y'));
        break;
    }
    rig.broker.RemoteProcedure = QStringLiteral("ZZ LIST ECHO");
    rig.fake.script("ZZ LIST ECHO", { FakeListener::lines({ "ok" }) });
    rig.broker.Call();
    QCOMPARE(QByteArray::fromStdString(rig.fake.last("ZZ LIST ECHO")->raw), wire);
}

void TestBroker::unsendableParamIsRefused()
{
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.setClearParameters(true);
    rig.broker.Param[0].PType = TParamType::list;
    rig.broker.Param[0].Mult[""] = "lost otherwise";
    rig.broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
    QVERIFY_THROWS_EXCEPTION(EBrokerError, rig.broker.Call());
    QCOMPARE(rig.fake.count("ZZ ECHO"), 0);
    QVERIFY(rig.broker.Connected());
}

void TestBroker::textEncoding_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("literal");
    const QString jose = QStringLiteral("Jos\u00e9");
    QTest::newRow("windows-1252 default") << QString() << jose
                                          << QByteArray("0004Jos\xe9"
                                                        "f");
    // The 27 characters Windows-1252 adds to Latin-1 survive the trip.
    QTest::newRow("euro sign and curly quotes") << QString() << QStringLiteral("\u20AC5 \u201CA\u201D")
                                                << QByteArray("0006\x80"
                                                              "5 \x93"
                                                              "A\x94"
                                                              "f");
    QTest::newRow("latin1 setting") << QStringLiteral("latin1") << jose
                                    << QByteArray("0004Jos\xe9"
                                                  "f");
    QTest::newRow("utf8 setting") << QStringLiteral("utf8") << jose
                                  << QByteArray("0005Jos\xc3\xa9"
                                                "f");
}

void TestBroker::textEncoding()
{
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, literal);
    Rig rig;
    if (!encoding.isEmpty())
        rig.broker.setEncoding(encoding);
    // The reply carries the same bytes back, so decoding is checked with the same setting.
    const QByteArray back = literal.mid(4, literal.size() - 5);
    rig.fake.script("ZZ ECHO", { FakeListener::lines({ back.toStdString() }) });
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.setClearParameters(true);
    rig.broker.Param[0].Value = text;
    rig.broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
    rig.broker.Call();
    const QByteArray raw = QByteArray::fromStdString(rig.fake.last("ZZ ECHO")->raw);
    QVERIFY2(raw.endsWith("5" + literal + "\x04"), raw.toHex().constData());
    QCOMPARE(rig.broker.Results, QStringList { text });
}

void TestBroker::keepAliveBetweenCalls()
{
    Rig rig;
    rig.fake.script("XWB GET BROKER INFO", { FakeListener::lines({ "1" }) });
    QVERIFY(rig.broker.CreateContext(kContext));
    QCOMPARE(rig.broker.keepAliveIntervalMs(), 450);
    rig.call(QStringLiteral("ZZ ECHO"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.fake.count("XWB IM HERE") >= 2, 10000);
    const auto ping = rig.fake.last("XWB IM HERE");
    QVERIFY(QByteArray::fromStdString(ping->raw).endsWith("XWB IM HERE54f\x04"));
    // The pulse is the broker's own business: the caller's answer lines stay as they were.
    QCOMPARE(rig.broker.Results, QStringList { "echo" });
    QVERIFY(rig.broker.Connected());
}

void TestBroker::keepAliveWaitsForARunningCall()
{
    Rig rig;
    rig.fake.script("XWB GET BROKER INFO", { FakeListener::lines({ "1" }) });
    // Answered after more than one keep-alive period.
    rig.fake.script("ZZ SLOW", { FakeListener::later(1000, xwb::encodeArrayReply({ "done" })) });
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.call(QStringLiteral("ZZ SLOW"));
    const int pulsesDuringCall = rig.fake.count("XWB IM HERE");
    QCOMPARE(rig.broker.Results, QStringList { "done" });
    QCOMPARE(pulsesDuringCall, 0);
    // And it starts again once the call is over.
    QTRY_VERIFY_WITH_TIMEOUT(rig.fake.count("XWB IM HERE") >= 1, 10000);
}

void TestBroker::serverSignedOnAlreadySkipsPrompt()
{
    Rig rig;
    rig.fake.script("XUS SIGNON SETUP", { FakeListener::lines({ "fake", "ROU", "VAH", "/dev/null", "5", "1" }) });
    QVERIFY(rig.broker.CreateContext(kContext));
    QVERIFY(rig.ui.intros.isEmpty());
    QCOMPARE(rig.fake.count("XUS AV CODE"), 0);
    QCOMPARE(
        rig.fake.names().mid(2), (QStringList { "XUS GET USER INFO", "XWB GET BROKER INFO", "XWB CREATE CONTEXT" }));
}

void TestBroker::clearFlagsEmptyAtOnce()
{
    TRPCBroker broker;
    broker.Param[2].Value = QStringLiteral("x");
    QCOMPARE(broker.Param.Count(), 3);
    broker.Results = QStringList { "a" };
    broker.setClearParameters(false);
    broker.setClearResults(false);
    QCOMPARE(broker.Param.Count(), 3);
    QCOMPARE(broker.Results.size(), 1);
    broker.setClearParameters(true);
    broker.setClearResults(true);
    QCOMPARE(broker.Param.Count(), 0);
    QVERIFY(broker.Results.isEmpty());
}

void TestBroker::disconnectSaysBye()
{
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.disconnect();
    QVERIFY(!rig.broker.Connected());
    QTRY_COMPARE(rig.fake.names().back(), QStringLiteral("#BYE#"));
}

void TestBroker::lostConnectionSignsOnAgainBeforeTheCall()
{
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    // The server goes away between calls; the client has not yet noticed.
    rig.fake.dropConnections();
    rig.call(QStringLiteral("ZZ ECHO"));
    QCOMPARE(rig.broker.Results, QStringList { "echo" });
    QVERIFY(rig.broker.Connected());
    QCOMPARE(rig.fake.connections(), 2);
    QCOMPARE(rig.fake.count("XUS AV CODE"), 2);
    QCOMPARE(rig.fake.count("ZZ ECHO"), 1); // sent once, on the new connection
    QCOMPARE(decrypt(rig.fake.last("XWB CREATE CONTEXT")->request.params.at(0).value), kContext.toStdString());
    // The context is open again before the call.
    QCOMPARE(rig.fake.names().mid(rig.fake.names().size() - 2), (QStringList { "XWB CREATE CONTEXT", "ZZ ECHO" }));
    QCOMPARE(rig.ui.codeMessages.size(), 2);
    QVERIFY2(
        rig.ui.codeMessages.at(1).contains(QStringLiteral("Sign on again")), qPrintable(rig.ui.codeMessages.at(1)));
}

void TestBroker::closedLineSendsAgainOnlyWhatTheServerNeverRead_data()
{
    QTest::addColumn<bool>("dropFirst"); // the server closes the idle line before the call
    QTest::addColumn<bool>("closes"); // or reads the call, sends `partial` and closes
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<bool>("sentAgain");
    QTest::newRow("closed while idle: never read, sent again") << true << false << QByteArray() << true;
    QTest::newRow("read, then closed without a word") << false << true << QByteArray() << false;
    QTest::newRow("read, then closed after part of an answer") << false << true << QByteArray("\0\0par", 5) << false;
}

void TestBroker::closedLineSendsAgainOnlyWhatTheServerNeverRead()
{
    QFETCH(bool, dropFirst);
    QFETCH(bool, closes);
    QFETCH(QByteArray, partial);
    QFETCH(bool, sentAgain);
    // In a thread of its own, as a real server runs: it answers while the broker waits on its socket alone,
    // outside any event loop of the test's thread.
    FakeListener fake(FakeListener::Home::OwnThread);
    if (closes)
        fake.script("ZZ CALL", { FakeListener::close(partial.toStdString()), FakeListener::value("1") });
    else
        fake.script("ZZ CALL", { FakeListener::value("1") });
    ScriptedSignOn ui;
    ui.codes = { pair("CLERK1", "CLERK1PW!"), pair("CLERK1", "CLERK1PW!") };
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = fake.port();
    broker.setSignOnUi(&ui);
    QVERIFY(broker.CreateContext(kContext));
    if (dropFirst && !kSeesLineClosedBetweenCalls)
        QSKIP(kLineClosedBetweenCallsGap);
    if (dropFirst)
        fake.dropConnections();
    broker.RemoteProcedure = QStringLiteral("ZZ CALL");
    bool failed = false;
    try {
        broker.Call();
    } catch (const EBrokerError& e) {
        failed = true;
        QCOMPARE(e.kind(), Kind::Lost);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("lost during ZZ CALL")), e.what());
    }
    QCOMPARE(failed, !sentAgain);
    const QStringList names = fake.names();
    // What the server read is never sent twice; what it never read goes once, on the new connection.
    QCOMPARE(fake.count("ZZ CALL"), 1);
    QCOMPARE(fake.connections(), sentAgain ? 2 : 1);
    QCOMPARE(ui.codeMessages.size(), sentAgain ? 2 : 1);
    if (sentAgain) {
        QCOMPARE(broker.Results, QStringList { "1" });
        QCOMPARE(names.mid(names.size() - 2), (QStringList { "XWB CREATE CONTEXT", "ZZ CALL" }));
        QVERIFY(broker.Connected());
    } else {
        QVERIFY(!broker.Connected());
    }
}

void TestBroker::cancelledSignOnAgainSendsNothing()
{
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.ui.codes.emplace_back(std::nullopt);
    rig.fake.dropConnections();
    try {
        rig.call(QStringLiteral("ZZ ECHO"));
        QFAIL("no EBrokerError");
    } catch (const EBrokerError& e) {
        QCOMPARE(e.kind(), Kind::NotConnected);
        QVERIFY2(QString::fromStdString(e.message()).contains(QStringLiteral("not signed on")), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("ZZ ECHO was not sent")), e.what());
    }
    QCOMPARE(rig.fake.count("ZZ ECHO"), 0);
    QVERIFY(!rig.broker.Connected());
    // The next command asks again, and goes through.
    rig.ui.codes.push_back(pair("CLERK1", "CLERK1PW!"));
    rig.call(QStringLiteral("ZZ ECHO"));
    QCOMPARE(rig.broker.Results, QStringList { "echo" });
    // A session ended on purpose (sign-off) is not opened again behind the clerk's back.
    rig.broker.disconnect();
    QVERIFY_THROWS_EXCEPTION(EBrokerError, rig.call(QStringLiteral("ZZ ECHO")));
    QCOMPARE(rig.ui.codeMessages.size(), 3); // the first sign-on, the cancelled one, the good one: no fourth
    QCOMPARE(rig.fake.count("ZZ ECHO"), 1);
}

void TestBroker::slowlyTypedCodesGoOnALiveConnection()
{
    Rig rig;
    // While the prompt is open the server gives up on the idle connection.
    bool dropped = false;
    rig.ui.whileAsking = [&] {
        if (!dropped) {
            dropped = true;
            rig.fake.dropConnections();
            QTest::qWait(20);
        }
    };
    QVERIFY(rig.broker.CreateContext(kContext));
    QVERIFY(rig.broker.Connected());
    QCOMPARE(rig.fake.connections(), 2);
    QCOMPARE(rig.fake.count("XUS AV CODE"), 1);
    QCOMPARE(rig.ui.codeMessages.size(), 1); // asked once: the codes typed are the ones sent
    QCOMPARE(decrypt(rig.fake.last("XUS AV CODE")->request.params.at(0).value), std::string("CLERK1;CLERK1PW!"));
    QCOMPARE(rig.fake.count("TCPConnect"), 2);
}

void TestBroker::emptyCodesAreNeverSent()
{
    Rig rig;
    rig.ui.codes = { pair("", "CLERK1PW!"), pair("CLERK1", ""), pair("CLERK1", "CLERK1PW!") };
    QVERIFY(rig.broker.CreateContext(kContext));
    QCOMPARE(rig.fake.count("XUS AV CODE"), 1);
    QCOMPARE(rig.ui.codeMessages.size(), 3);
    QVERIFY2(rig.ui.codeMessages.at(1).contains(QStringLiteral("access code and the verify code")),
        qPrintable(rig.ui.codeMessages.at(1)));
}

void TestBroker::textOutsideTheWireSetIsRefused()
{
    Rig rig;
    QVERIFY(rig.broker.CreateContext(kContext));
    rig.broker.setClearParameters(true);
    rig.broker.Param[0].PType = TParamType::list;
    rig.broker.Param[0].Mult["1"] = QStringLiteral("STREET^.111^1 \u0141\u00D3D\u0179 ST^");
    rig.broker.RemoteProcedure = QStringLiteral("ZZ ECHO");
    try {
        rig.broker.Call();
        QFAIL("no EBrokerError");
    } catch (const EBrokerError& e) {
        QVERIFY2(QString::fromStdString(e.message()).contains(QStringLiteral("\u0141")), e.what());
        QVERIFY2(QString::fromStdString(e.message()).contains(QStringLiteral("nothing was sent")), e.what());
    }
    QCOMPARE(rig.fake.count("ZZ ECHO"), 0);
    QVERIFY(rig.broker.Connected());
}

void TestBroker::messagesForTheClerk_data()
{
    QTest::addColumn<bool>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("server refusal: its own words") << true << "Not saved: DATE OF BIRTH is not a date.";
    QTest::newRow("unreachable: plain words") << false << "The server cannot be reached";
}

void TestBroker::messagesForTheClerk()
{
    QFETCH(bool, refusal);
    QFETCH(QString, message);
    Rig rig;
    if (refusal) {
        rig.fake.script("ZZ CALL", { FakeListener::refuse(message.toStdString()) });
        QVERIFY(rig.broker.CreateContext(kContext));
    } else {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        rig.broker.ListenerPort = probe.serverPort();
        probe.close();
    }
    try {
        if (refusal)
            rig.call(QStringLiteral("ZZ CALL"));
        else
            rig.broker.CreateContext(kContext);
        QFAIL("no EBrokerError");
    } catch (const EBrokerError& e) {
        const QString plain = QString::fromStdString(e.message());
        QVERIFY2(plain.startsWith(message), qPrintable(plain));
        QVERIFY2(!plain.contains(QStringLiteral("127.0.0.1")), qPrintable(plain));
        // The technical line keeps host and port for the details.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("127.0.0.1:")), e.what());
        if (refusal)
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Error returned by 127.0.0.1:")), e.what());
    }
}

QTEST_GUILESS_MAIN(TestBroker)
#include "tst_broker.moc"
