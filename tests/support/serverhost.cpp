// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// zelreg_test_server_host: starts test servers for suites that cannot start one themselves (the Windows client's,
// under Wine). It listens on loopback; on each control connection that shows the token of ZEL_TEST_SERVER_TOKEN
// it starts a fresh server of the kind asked for, answers with its host and port, runs the suite's store queries
// and administration commands against it, and ends it when asked or when the connection closes, so an aborted
// suite leaves no server behind.
//   zelreg_test_server_host [--port-file FILE]   writes its port to FILE (else to standard output) once listening
#include "tests/support/controlwire.h"
#include "tests/support/serverbackend.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

using zeltest::ServerBackend;
namespace control = zeltest::control;

void say(const QString& line)
{
    std::fprintf(stderr, "zelreg_test_server_host: %s\n", qPrintable(line));
    std::fflush(stderr);
}

/// One control connection, on a thread of its own: starting a server blocks for seconds, and another suite's
/// connection must not wait for it.
class Connection final : public QThread {
public:
    Connection(qintptr descriptor, QString token)
        : mDescriptor(descriptor)
        , mToken(std::move(token))
    {
    }

protected:
    void run() override
    {
        QTcpSocket socket;
        if (!socket.setSocketDescriptor(mDescriptor))
            return;
        const QString peer = QStringLiteral("%1:%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
        bool greeted = false;
        QString why;
        for (;;) {
            QByteArray request;
            if (!control::receive(socket, request, -1, why))
                break;
            QDataStream in(request);
            in.setVersion(control::kStreamVersion);
            QString verb;
            in >> verb;
            QByteArray reply;
            QDataStream out(&reply, QIODevice::WriteOnly);
            out.setVersion(control::kStreamVersion);
            QString refused;
            if (!greeted && verb != QLatin1String("hello")) {
                refused = QStringLiteral("say hello first");
            } else if (verb == QLatin1String("hello")) {
                refused = hello(in, greeted);
                out << refused.isEmpty() << refused;
            } else {
                handle(verb, in, out);
            }
            if (!refused.isEmpty() && reply.isEmpty())
                out << false << refused;
            if (!control::send(socket, reply) || !refused.isEmpty()) {
                if (!refused.isEmpty())
                    say(QStringLiteral("%1 refused: %2").arg(peer, refused));
                break;
            }
        }
        if (mBackend) {
            mBackend.reset(); // stops its server and removes its store
            say(QStringLiteral("%1 gone; its server is stopped").arg(peer));
        }
    }

private:
    QString hello(QDataStream& in, bool& greeted)
    {
        QString token;
        QString kindName;
        in >> token >> kindName;
        if (in.status() != QDataStream::Ok || token != mToken)
            return QStringLiteral("wrong token (ZEL_TEST_SERVER_TOKEN)");
        zeltest::ServerKind kind {};
        if (!zeltest::kindFromName(kindName, kind))
            return QStringLiteral("no kind of server called %1").arg(kindName);
        QString why;
        mBackend = zeltest::makeLocalBackend(kind, why);
        if (!mBackend)
            return why;
        greeted = true;
        return QString();
    }

    void handle(const QString& verb, QDataStream& in, QDataStream& out)
    {
        QString why;
        if (verb == QLatin1String("start")) {
            zeltest::ServeSetup setup;
            in >> setup.demoPatients >> setup.args >> setup.files;
            zeltest::Endpoint where;
            if (in.status() != QDataStream::Ok)
                why = QStringLiteral("a garbled start");
            else if (mBackend->start(setup, where, why))
                say(QStringLiteral("serving on %1:%2").arg(where.host).arg(where.port));
            answer(out, why) << where.host << where.port;
        } else if (verb == QLatin1String("stop")) {
            mBackend->stop();
            answer(out, why);
        } else if (verb == QLatin1String("restart")) {
            zeltest::Endpoint where;
            mBackend->restart(where, why);
            answer(out, why) << where.host << where.port;
        } else if (verb == QLatin1String("query")) {
            QString sql;
            QStringList params;
            in >> sql >> params;
            QList<QStringList> rows;
            if (in.status() != QDataStream::Ok)
                why = QStringLiteral("a garbled query");
            else
                mBackend->query(sql, params, rows, why);
            answer(out, why) << rows;
        } else if (verb == QLatin1String("admin")) {
            QStringList args;
            QByteArray input;
            in >> args >> input;
            zeltest::AdminResult result;
            if (in.status() != QDataStream::Ok)
                why = QStringLiteral("a garbled command");
            else
                mBackend->admin(args, input, result, why);
            answer(out, why) << result.exitCode << result.output;
        } else {
            answer(out, QStringLiteral("no such request: %1").arg(verb));
        }
    }

    /// The answer's head: ok when there is no reason to refuse.
    static QDataStream& answer(QDataStream& out, const QString& why)
    {
        out << why.isEmpty() << why;
        return out;
    }

    qintptr mDescriptor;
    QString mToken;
    std::unique_ptr<ServerBackend> mBackend;
};

class Host final : public QTcpServer {
public:
    explicit Host(QString token)
        : mToken(std::move(token))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* connection = new Connection(descriptor, mToken);
        connect(connection, &QThread::finished, connection, &QObject::deleteLater);
        connection->start();
    }

private:
    QString mToken;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString portFile;
    for (int n = 1; n < args.size(); ++n) {
        if (args.at(n) == QLatin1String("--port-file") && n + 1 < args.size()) {
            portFile = args.at(++n);
        } else {
            std::fprintf(stderr, "usage: zelreg_test_server_host [--port-file FILE]\n");
            return 2;
        }
    }
    // Whoever can reach loopback could start servers and run their administration commands: only with the token.
    const QString token = qEnvironmentVariable("ZEL_TEST_SERVER_TOKEN");
    if (token.size() < 16) {
        std::fprintf(
            stderr, "zelreg_test_server_host: set ZEL_TEST_SERVER_TOKEN to a secret of 16 characters or more\n");
        return 2;
    }
    Host host(token);
    if (!host.listen(QHostAddress::LocalHost, 0)) {
        say(QStringLiteral("cannot listen: ") + host.errorString());
        return 1;
    }
    const QByteArray port = QByteArray::number(host.serverPort()) + '\n';
    if (portFile.isEmpty()) {
        std::fputs(port.constData(), stdout);
        std::fflush(stdout);
    } else {
        // Written whole under another name first, so a reader never sees half a number.
        QFile file(portFile + QStringLiteral(".part"));
        if (!file.open(QIODevice::WriteOnly) || file.write(port) != port.size() || !file.flush()) {
            say(QStringLiteral("cannot write %1").arg(file.fileName()));
            return 1;
        }
        file.close();
        QFile::remove(portFile);
        if (!QFile::rename(file.fileName(), portFile)) {
            say(QStringLiteral("cannot write %1").arg(portFile));
            return 1;
        }
    }
    say(QStringLiteral("listening on 127.0.0.1:%1").arg(host.serverPort()));
    return QCoreApplication::exec();
}
