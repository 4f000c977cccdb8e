// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// zelreg-rpc against a real zelregd on a free loopback port with a temporary database.
#include "tests/broker/rpctoolrun.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestBrokerE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainLines();
    void outcomes_data();
    void outcomes();
    void nothingListening();
    void textOutsideTheWireSetIsRefusedBeforeConnecting();

private:
    QTemporaryDir mDir;
    zeltest::LiveServer mServer;
    QByteArray mClerkCodes;
};

void TestBrokerE2e::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer + QStringLiteral("; end-to-end broker tests skipped")));
    QVERIFY(mDir.isValid());
    QVERIFY2(mServer.start(10), qPrintable(mServer.error()));
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    QVERIFY2(!clerk.access.isEmpty(), "no clerk in data/demo-users.tsv");
    mClerkCodes = clerk.access + "\n" + clerk.verify + "\n";
}

void TestBrokerE2e::mainLines()
{
    const zeltest::RpcToolRun run = zeltest::runRpcTool(
        { QStringLiteral("--port"), QString::number(mServer.port()), QStringLiteral("QZ REG MAIN") }, mClerkCodes);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.outLines().size() >= 4);
    const QStringList head = run.outLines().front().split(QLatin1Char('^'));
    QCOMPARE(head.size(), 5);
    QCOMPARE(head.at(1), QStringLiteral("CLERK,DEMO"));
    QCOMPARE(head.at(0), QStringLiteral("0")); // the clerk is no manager
    QCOMPARE(run.outLines().at(1), QStringLiteral("[FORMS]"));
    const qsizetype id = run.outLines().indexOf(QStringLiteral("[ID]"));
    QVERIFY2(id > 2, qPrintable(run.outLines().join(QLatin1Char('|'))));
    QVERIFY(run.outLines().mid(2, id - 2).contains(head.at(3))); // the default form is offered
}

void TestBrokerE2e::outcomes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("rightCodes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("literal parameter") << QStringList { "QZ REG ZIP", "lit:00501" } << true << 0
                                       << QStringList { "NEW YORK", "SUFFOLK", "HOLTSVILLE" } << QString();
    QTest::newRow("wrong codes") << QStringList { "QZ REG MAIN" } << false << 2 << QStringList {}
                                 << "Not a valid ACCESS CODE/VERIFY CODE pair.";
    QTest::newRow("unknown procedure") << QStringList { "ZZ NO SUCH RPC" } << true << 1 << QStringList {}
                                       << "doesn't exist on the server";
    QTest::newRow("refused context") << QStringList { "--context", "NO SUCH CONTEXT", "QZ REG MAIN" } << true << 2
                                     << QStringList {} << "refused the context";
    QTest::newRow("bad parameter") << QStringList { "QZ REG ZIP", "00501" } << true << 2 << QStringList {}
                                   << "must start with lit: or list:";
}

void TestBrokerE2e::outcomes()
{
    QFETCH(QStringList, args);
    QFETCH(bool, rightCodes);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    const zeltest::RpcToolRun run
        = zeltest::runRpcTool(QStringList { "--port", QString::number(mServer.port()) } + args,
            rightCodes ? mClerkCodes : QByteArray("DEMOCLERK1\nnot-the-code\n"));
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + ": " + run.err));
    QCOMPARE(run.outLines(), out);
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    if (exitCode == 2 && !err.startsWith(QLatin1String("must")))
        QVERIFY2(run.err.contains(QStringLiteral("127.0.0.1:%1").arg(mServer.port())), qPrintable(run.err));
}

void TestBrokerE2e::nothingListening()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const zeltest::RpcToolRun run = zeltest::runRpcTool(
        { QStringLiteral("--port"), QString::number(port), QStringLiteral("QZ REG MAIN") }, mClerkCodes);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.outLines().isEmpty());
    QVERIFY2(run.err.contains(QStringLiteral("Unable to connect to 127.0.0.1:%1: connection refused").arg(port)),
        qPrintable(run.err));
}

void TestBrokerE2e::textOutsideTheWireSetIsRefusedBeforeConnecting()
{
    // Nothing listens: an answer about the character shows that no connection was tried.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const zeltest::RpcToolRun run
        = zeltest::runRpcTool({ QStringLiteral("--port"), QString::number(port), QStringLiteral("QZ REG ZIP"),
                                  QStringLiteral("lit:1 \u0141\u00D3D\u0179 ST") },
            QByteArray());
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.outLines().isEmpty());
    // The code point says which character even where the console's code page shows another in its place.
    QVERIFY2(run.err.contains(QStringLiteral("(U+0141), which Windows-1252 cannot carry")), qPrintable(run.err));
#ifndef Q_OS_WIN
    QVERIFY2(run.err.contains(QStringLiteral("\"\u0141\" (U+0141)")), qPrintable(run.err));
#endif
    QVERIFY2(!run.err.contains(QStringLiteral("Unable to connect")), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestBrokerE2e)
#include "tst_broker_e2e.moc"
