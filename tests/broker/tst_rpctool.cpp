// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// zelreg-rpc as a site engineer runs it: server text shown with its control characters escaped, and TLS.
#include "broker/tools/terminaltext.h"
#include "tests/broker/rpctoolrun.h"
#include "tests/broker/testcerts.h"
#include "tests/broker/tlsfront.h"
#include "tests/support/demousers.h"
#include "tests/support/fakelistener.h"
#include "tests/support/liveserver.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using zeltest::FakeListener;

namespace {

/// The tool with the codes of the fake listener's clerk.
zeltest::RpcToolRun runTool(const QStringList& args, const QByteArray& input = "CLERK1\nCLERK1PW!\n")
{
    return zeltest::runRpcTool(args, input);
}

} // namespace

class TestRpcTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void terminalSafe_data();
    void terminalSafe();
    void serverTextIsEscaped();
    void tls_data();
    void tls();
    void verifyChangeAgainstZelregd();
    void tlsAgainstZelregd();
    void versionNamesTheCommit();

private:
    QTemporaryDir mDir;
    zeltest::TestCerts mCerts;
};

void TestRpcTool::initTestCase()
{
    qputenv("LC_ALL", "C.UTF-8");
    QVERIFY(mDir.isValid());
    QString why;
    QVERIFY2(mCerts.make(mDir.path(), why), qPrintable(why));
}

void TestRpcTool::terminalSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << "SMITH,JOHN^123-45-6789"
                                << "SMITH,JOHN^123-45-6789";
    QTest::newRow("tab stays") << "a\tb"
                               << "a\tb";
    QTest::newRow("clear screen") << "\x1b[2J\x1b[H"
                                  << "\\x1b[2J\\x1b[H";
    QTest::newRow("title and bell") << "\x1b]0;owned\x07"
                                    << "\\x1b]0;owned\\x07";
    QTest::newRow("lone carriage return") << "PAID\rDUE"
                                          << "PAID\\x0dDUE";
    QTest::newRow("NUL and DEL") << QString::fromLatin1("a\0b\x7f", 4) << "a\\x00b\\x7f";
    QTest::newRow("one-byte CSI") << QString(QChar(0x9b)) + "2J"
                                  << "\\x9b2J";
    // NOLINTNEXTLINE(misc-misleading-bidirectional): the override is what this row feeds the tool
    QTest::newRow("right-to-left override") << QString::fromUtf8("abc\u202Edcb") << "abc\\u202edcb";
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Muñoz Zoë 日本") << QString::fromUtf8("Muñoz Zoë 日本");
    QTest::newRow("emoji pair") << QString::fromUtf8("ok \U0001F600") << QString::fromUtf8("ok \U0001F600");
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x"
                                    << "\\ud800x";
}

void TestRpcTool::terminalSafe()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::terminalSafe(text), shown);
}

void TestRpcTool::serverTextIsEscaped()
{
    FakeListener fake;
    fake.script("ZZ ECHO", { FakeListener::lines({ "\x1b[2Jwiped", "PAID\rDUE", "fine" }) });
    fake.script("ZZ FAIL", { FakeListener::refuse("refused \x1b]0;owned\x07 here") });
    fake.script("XUS INTRO MSG", { FakeListener::lines({ "banner \x1b[5m" }) });
    const QStringList where { QStringLiteral("--port"), QString::number(fake.port()), QStringLiteral("--context"),
        QStringLiteral("X") };

    const zeltest::RpcToolRun echo = runTool(where + QStringList { QStringLiteral("ZZ ECHO") });
    QCOMPARE(echo.exitCode, 0);
    QCOMPARE(echo.out, QStringLiteral("\\x1b[2Jwiped\nPAID\\x0dDUE\nfine\n"));
    QVERIFY2(!echo.err.contains(QChar(0x1b)), qPrintable(echo.err));

    const zeltest::RpcToolRun fail = runTool(where + QStringList { QStringLiteral("ZZ FAIL") });
    QCOMPARE(fail.exitCode, 1);
    QVERIFY2(fail.err.contains(QStringLiteral("refused \\x1b]0;owned\\x07 here")), qPrintable(fail.err));
    QVERIFY(!fail.err.contains(QChar(0x1b)));
}

void TestRpcTool::tls_data()
{
    QTest::addColumn<bool>("trustedName"); // the front shows the certificate for localhost, else other.example
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("CA file") << true << QStringList { "--ca-file", "CA" } << 0 << QString();
    QTest::newRow("CA file implies TLS") << true << QStringList { "--tls", "--ca-file", "CA" } << 0 << QString();
    QTest::newRow("system store") << true << QStringList { "--tls" } << 2
                                  << "not signed by an authority this computer trusts";
    QTest::newRow("wrong name") << false << QStringList { "--ca-file", "CA" } << 2
                                << "its certificate is not for localhost (it names other.example)";
    QTest::newRow("plain to a TLS port") << true << QStringList {} << 2 << "localhost:";
}

void TestRpcTool::tls()
{
    QFETCH(bool, trustedName);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, err);

    if (!zeltest::wineVersion().isEmpty())
        QSKIP("Wine's schannel cannot serve TLS to this test (its server handshake closes at once)");
    FakeListener fake;
    TlsFront front;
    QString why;
    QVERIFY2(trustedName ? front.start(mCerts.serverCert, mCerts.serverKey, fake.port(), why)
                         : front.start(mCerts.otherCert, mCerts.otherKey, fake.port(), why),
        qPrintable(why));
    options.replaceInStrings(QRegularExpression(QStringLiteral("^CA$")), mCerts.caFile);
    const zeltest::RpcToolRun run
        = runTool(QStringList { QStringLiteral("--server"), QStringLiteral("localhost"), QStringLiteral("--port"),
                      QString::number(front.serverPort()), QStringLiteral("ZZ ECHO") }
            + options);
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + ": " + run.err));
    if (exitCode == 0) {
        QCOMPARE(run.out, QStringLiteral("echo\n"));
        QCOMPARE(front.handshakes, 1);
        return;
    }
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("localhost:%1").arg(front.serverPort())), qPrintable(run.err));
    // Nothing reached the listener in the clear, nor inside a refused handshake.
    QVERIFY2(fake.received().empty(), qPrintable(fake.names().join(u',')));
}

void TestRpcTool::verifyChangeAgainstZelregd()
{
    QString why;
    if (!zeltest::LiveServer::available(&why))
        QSKIP(qPrintable(why));
    zeltest::LiveServer server;
    QVERIFY2(server.start(5), qPrintable(server.error()));
    QVERIFY2(server.admin({ QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--name"),
                              QStringLiteral("QUINN,ADA"), QStringLiteral("--must-change") },
                 "RPC7ACCESS\nFirst#2026z\n", why),
        qPrintable(why));
    const QStringList call { QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("XWB IM HERE") };

    // Access, verify, then the new code twice: first a code that breaks a rule (asked again), then a good one.
    const zeltest::RpcToolRun changed
        = runTool(call, "RPC7ACCESS\nFirst#2026z\nshort\nshort\nSecond#2027y\nSecond#2027y\n");
    QVERIFY2(changed.exitCode == 0, qPrintable(changed.err));
    QCOMPARE(changed.out, QStringLiteral("1\n"));

    const zeltest::RpcToolRun old = runTool(call, "RPC7ACCESS\nFirst#2026z\n");
    QCOMPARE(old.exitCode, 2);
    QVERIFY2(old.err.contains(QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair.")), qPrintable(old.err));
    const zeltest::RpcToolRun fresh = runTool(call, "RPC7ACCESS\nSecond#2027y\n");
    QVERIFY2(fresh.exitCode == 0, qPrintable(fresh.err));
}

void TestRpcTool::tlsAgainstZelregd()
{
    QString why;
    if (!zeltest::LiveServer::available(&why))
        QSKIP(qPrintable(why));
    zeltest::LiveServer server;
    server.addServeFile(QStringLiteral("--tls-cert"), mCerts.serverCert);
    server.addServeFile(QStringLiteral("--tls-key"), mCerts.serverKey);
    if (!server.start(5)) {
        if (server.error().contains(QStringLiteral("--tls-cert")))
            QSKIP("this zelregd serves no TLS");
        QFAIL(qPrintable(server.error()));
    }
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    const QByteArray codes = clerk.access + "\n" + clerk.verify + "\n";
    const QStringList call { QStringLiteral("--server"), QStringLiteral("localhost"), QStringLiteral("--port"),
        QString::number(server.port()), QStringLiteral("QZ REG ZIP"), QStringLiteral("lit:00501") };

    const zeltest::RpcToolRun untrusted = runTool(call + QStringList { QStringLiteral("--tls") }, codes);
    QCOMPARE(untrusted.exitCode, 2);
    QVERIFY2(untrusted.err.contains(QStringLiteral("Refused the TLS connection to localhost:%1").arg(server.port())),
        qPrintable(untrusted.err));

    if (!zeltest::wineVersion().isEmpty())
        QSKIP("Wine's schannel trusts no authority given only in a CA file (\"The issuer certificate could not be "
              "found\")");
    const zeltest::RpcToolRun secure
        = runTool(call + QStringList { QStringLiteral("--ca-file"), mCerts.caFile }, codes);
    QVERIFY2(secure.exitCode == 0, qPrintable(secure.err));
    QCOMPARE(secure.out, QStringLiteral("NEW YORK\nSUFFOLK\nHOLTSVILLE\n"));
}

void TestRpcTool::versionNamesTheCommit()
{
    const zeltest::RpcToolRun run = runTool({ QStringLiteral("--version") }, QByteArray());
    QCOMPARE(run.exitCode, 0);
    static const QRegularExpression form(QStringLiteral("^zelreg-rpc \\d+\\.\\d+\\.\\d+ \\(commit [^)]+\\)\n$"));
    QVERIFY2(form.match(run.out).hasMatch(), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestRpcTool)
#include "tst_rpctool.moc"
