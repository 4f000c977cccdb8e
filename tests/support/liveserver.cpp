// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/liveserver.h"

#include "tests/support/hostedbackend.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

namespace zeltest {

namespace {

    /// The host named by ZEL_TEST_SERVER_HOST; false when none is.
    bool namedHost(QString& host, int& port)
    {
        // An unset variable gives an empty string, which has no colon and so names no host.
        const QString named = qEnvironmentVariable("ZEL_TEST_SERVER_HOST");
        // The last colon separates the port, so "::1:8000" gives host "::1" and port 8000. A colon
        // in first place leaves no host and is refused.
        const int colon = named.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        bool ok = false;
        port = named.mid(colon + 1).toInt(&ok);
        host = named.left(colon);
        // Both outputs are already written when this says false, so callers may use them only
        // after true.
        return ok && port > 0 && port < 65536;
    }

} // namespace

// These names are what ZEL_TEST_SERVER is compared with and what the test server host is sent, so
// changing one changes both.
QString kindName(ServerKind kind)
{
    switch (kind) {
    case ServerKind::Zelregd:
        return QStringLiteral("zelregd");
    case ServerKind::Vista:
        return QStringLiteral("vista");
    }
    return QString();
}

// Compares with kindName(), so the spellings live in one place; a new kind must also join this
// list to be found. `kind` is unchanged when nothing matches.
bool kindFromName(const QString& name, ServerKind& kind)
{
    for (const ServerKind k : { ServerKind::Zelregd, ServerKind::Vista }) {
        if (kindName(k) == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

// A constructor cannot return the failure, so a bad ZEL_TEST_SERVER is kept in mKindError and
// makes start() fail through ensureBackend(). Until then kind() gives zelregd.
LiveServer::LiveServer()
{
    if (!defaultKind(mKind, &mKindError))
        mKind = ServerKind::Zelregd;
}

LiveServer::LiveServer(ServerKind kind)
    : mKind(kind)
{
}

LiveServer::~LiveServer() { stop(); }

bool LiveServer::defaultKind(ServerKind& kind, QString* why)
{
    // The default applies only when the variable is unset; a misspelt name is an error and does
    // not fall back to zelregd.
    const QString name = qEnvironmentVariable("ZEL_TEST_SERVER", kindName(ServerKind::Zelregd));
    if (kindFromName(name, kind))
        return true;
    if (why)
        *why = QStringLiteral("ZEL_TEST_SERVER names no kind of server: %1").arg(name);
    return false;
}

// A named host counts without being contacted, so start() can still fail after true. The local
// backend is made only to see whether it can be, and is dropped at once.
bool LiveServer::available(QString* why)
{
    ServerKind kind {};
    if (!defaultKind(kind, why))
        return false;
    QString host;
    int port = 0;
    if (namedHost(host, port))
        return true;
    QString local;
    if (makeLocalBackend(kind, local))
        return true;
    if (why)
        *why = local + QStringLiteral(", and no test server host is named (ZEL_TEST_SERVER_HOST)");
    return false;
}

// Makes the backend once and keeps it, so later changes to the environment have no effect on this
// object. A named host wins over a server this build could run itself.
bool LiveServer::ensureBackend()
{
    if (!mKindError.isEmpty()) {
        mError = mKindError;
        return false;
    }
    if (mBackend)
        return true;
    QString host;
    int port = 0;
    if (namedHost(host, port))
        mBackend = makeHostedBackend(mKind, host, port, qEnvironmentVariable("ZEL_TEST_SERVER_TOKEN"));
    else
        mBackend = makeLocalBackend(mKind, mError);
    return mBackend != nullptr;
}

// Reads the file now, so later changes to it do not reach the server. The entries add up and go
// along with each following start().
void LiveServer::addServeFile(const QString& option, const QString& path)
{
    QFile file(path);
    // An unreadable file goes as nothing: the server then refuses it by the option's name, as it would here.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    mSetup.files.append({ option, bytes });
}

bool LiveServer::start(int demoPatients)
{
    if (!ensureBackend())
        return false;
    if (!mDir.isValid()) {
        mError = QStringLiteral("no temporary folder");
        return false;
    }
    mSetup.demoPatients = demoPatients;
    // Drops the reason of an earlier failure, so that error() speaks only of this attempt.
    mError.clear();
    return mBackend->start(mSetup, mWhere, mError);
}

// Keeps the backend, which restart() and a further start() need. Does nothing if no backend was
// ever made, so the destructor can call it in any state.
void LiveServer::stop()
{
    if (mBackend)
        mBackend->stop();
}

bool LiveServer::restart()
{
    if (!mBackend) {
        mError = QStringLiteral("the server was never started");
        return false;
    }
    mError.clear();
    return mBackend->restart(mWhere, mError);
}

QString LiveServer::tempPath(const QString& name) const { return mDir.filePath(name); }

QList<QStringList> LiveServer::query(const QString& sql, const QStringList& params)
{
    QList<QStringList> rows;
    // Stands when there is no backend, since the test below then stops before query() could set
    // another reason.
    QString why = QStringLiteral("the server was never started");
    if (!mBackend || !mBackend->query(sql, params, rows, why)) {
        // No rows from a query that never ran must not read as "nothing there".
        QTest::qFail(qPrintable(QStringLiteral("query failed: %1 (%2)").arg(why, sql)), __FILE__, __LINE__);
        return {};
    }
    return rows;
}

// A false result has two forms: the command did not run and `output` holds the reason, or it
// exited with something other than 0 and `output` holds what it printed.
bool LiveServer::admin(const QStringList& args, const QByteArray& input, QString& output)
{
    AdminResult result;
    QString why = QStringLiteral("the server was never started");
    if (!mBackend || !mBackend->admin(args, input, result, why)) {
        output = why;
        return false;
    }
    output = QString::fromLocal8Bit(result.output);
    return result.exitCode == 0;
}

int closedLoopbackPort()
{
    // Binding to port 0 yields a port that was free a moment ago. The number must be read before
    // close(), after which serverPort() gives 0.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace zeltest
