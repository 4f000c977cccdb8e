// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/broker/rpctoolrun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

namespace zeltest {

namespace {

    constexpr int kRunBoundMs = 30000;

    QString textOf(const QByteArray& bytes)
    {
        QString text = QString::fromLocal8Bit(bytes);
#ifdef Q_OS_WIN
        // Windows ends the tool's text lines with CR LF; a CR from the server is still escaped as \x0d.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
        return text;
    }

} // namespace

QStringList RpcToolRun::outLines() const
{
    QStringList lines = out.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

RpcToolRun runRpcTool(const QStringList& args, const QByteArray& input)
{
    QProcess tool;
    tool.start(QStringLiteral(ZELREG_RPC_PATH), args);
    RpcToolRun run;
    if (!tool.waitForStarted(10000))
        return run;
    tool.write(input);
    tool.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (tool.state() != QProcess::NotRunning && clock.elapsed() < kRunBoundMs)
        QTest::qWait(20);
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(5000);
        return run;
    }
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = textOf(tool.readAllStandardOutput());
    run.err = textOf(tool.readAllStandardError());
    return run;
}

} // namespace zeltest
