// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/hostedbackend.h"

#include "tests/support/controlwire.h"

#include <QDataStream>
#include <QTcpSocket>

namespace zeltest {

namespace {

    // Making a demo store with its hashed demo codes takes seconds on a loaded machine.
    constexpr int kStartTimeoutMs = 180000;
    // Bounds the wait for each answer except those to start and restart, which get the longer
    // limit above.
    constexpr int kCallTimeoutMs = 90000;

    // Turns each ServerBackend call into one request on mSocket, a verb followed by its arguments,
    // and blocks until the answer comes. An answer is an ok flag, a reason and then the verb's own
    // results. Only start() opens the connection; the other calls use the one it left.
    class HostedBackend final : public ServerBackend {
    public:
        HostedBackend(ServerKind kind, QString host, int port, QString token)
            : mKind(kind)
            , mHost(std::move(host))
            , mPort(port)
            , mToken(std::move(token))
        {
        }

        bool start(const ServeSetup& setup, Endpoint& where, QString& why) override
        {
            if (!connected(why))
                return false;
            QByteArray answer;
            if (!call(
                    [&](QDataStream& out) {
                        // The fields carry no names, so their order and types are the protocol:
                        // the host has to read them exactly as written here. The same holds for
                        // the other verbs.
                        out << QStringLiteral("start") << setup.demoPatients << setup.args << setup.files;
                    },
                    kStartTimeoutMs, answer, why))
                return false;
            return readWhere(answer, where, why);
        }

        // Has no way to report failure, so the reason is dropped. Without a connection it does
        // nothing, which makes it harmless before start() and from a destructor. The connection
        // stays open for a later restart().
        void stop() override
        {
            QByteArray answer;
            QString why;
            if (mSocket.state() == QAbstractSocket::ConnectedState)
                call([](QDataStream& out) { out << QStringLiteral("stop"); }, kCallTimeoutMs, answer, why);
        }

        // Waits as long as start() does, and reads the endpoint anew from the answer. `where`
        // stays untouched when the call itself fails.
        bool restart(Endpoint& where, QString& why) override
        {
            QByteArray answer;
            return call([](QDataStream& out) { out << QStringLiteral("restart"); }, kStartTimeoutMs, answer, why)
                && readWhere(answer, where, why);
        }

        bool query(const QString& sql, const QStringList& params, QList<QStringList>& rows, QString& why) override
        {
            QByteArray answer;
            if (!call([&](QDataStream& out) { out << QStringLiteral("query") << sql << params; }, kCallTimeoutMs,
                    answer, why))
                return false;
            QDataStream in(answer);
            // The encoding of Qt types depends on the stream version, so writer and reader must
            // set the same one.
            in.setVersion(control::kStreamVersion);
            in >> rows;
            return wellFormed(in, why);
        }

        // True means that the command ran and its answer was readable, not that it succeeded: a
        // command exiting with 1 still gives true, with the 1 in result.exitCode.
        bool admin(const QStringList& args, const QByteArray& input, AdminResult& result, QString& why) override
        {
            QByteArray answer;
            if (!call([&](QDataStream& out) { out << QStringLiteral("admin") << args << input; }, kCallTimeoutMs,
                    answer, why))
                return false;
            QDataStream in(answer);
            in.setVersion(control::kStreamVersion);
            in >> result.exitCode >> result.output;
            return wellFormed(in, why);
        }

    private:
        // QDataStream throws nothing and keeps its first error, so one check after the last read
        // covers all the reads before it.
        static bool wellFormed(const QDataStream& in, QString& why)
        {
            if (in.status() == QDataStream::Ok)
                return true;
            why = QStringLiteral("a garbled answer from the test server host");
            return false;
        }

        static bool readWhere(const QByteArray& answer, Endpoint& where, QString& why)
        {
            QDataStream in(answer);
            in.setVersion(control::kStreamVersion);
            in >> where.host >> where.port;
            return wellFormed(in, why);
        }

        // Returns at once on an open connection. A new one is introduced by "hello", with the
        // token and the kind, before any other verb is sent.
        bool connected(QString& why)
        {
            if (mSocket.state() == QAbstractSocket::ConnectedState)
                return true;
            mSocket.connectToHost(mHost, static_cast<quint16>(mPort));
            if (!mSocket.waitForConnected(30000)) {
                why = QStringLiteral("no test server host at %1:%2 (ZEL_TEST_SERVER_HOST): %3")
                          .arg(mHost)
                          .arg(mPort)
                          .arg(mSocket.errorString());
                return false;
            }
            QByteArray answer;
            // The kind travels as its name, so the host does not depend on the numbering of the
            // enum.
            return call([&](QDataStream& out) { out << QStringLiteral("hello") << mToken << kindName(mKind); },
                kCallTimeoutMs, answer, why);
        }

        /// One request and its answer; `answer` holds what follows the answer's ok and why.
        template <typename Write> bool call(Write write, int timeoutMs, QByteArray& answer, QString& why)
        {
            QByteArray request;
            {
                // The inner scope ends the stream before the request is sent.
                QDataStream out(&request, QIODevice::WriteOnly);
                out.setVersion(control::kStreamVersion);
                write(out);
            }
            QByteArray reply;
            if (!control::send(mSocket, request)) {
                why = QStringLiteral("the test server host's connection broke: ") + mSocket.errorString();
                return false;
            }
            if (!control::receive(mSocket, reply, timeoutMs, why))
                return false;
            QDataStream in(reply);
            in.setVersion(control::kStreamVersion);
            bool ok = false;
            QString said;
            in >> ok >> said;
            // Checked before `ok`: a truncated answer leaves `ok` false and would otherwise pass
            // for a refusal without a reason.
            if (!wellFormed(in, why))
                return false;
            if (!ok) {
                why = said;
                return false;
            }
            // The stream's position is the length of the header just read. With an empty reason
            // that is 1 byte for the flag and 4 for the string's length, so the results start at
            // offset 5.
            answer = reply.mid(static_cast<int>(in.device()->pos()));
            return true;
        }

        ServerKind mKind;
        QString mHost;
        int mPort;
        QString mToken;
        QTcpSocket mSocket;
    };

} // namespace

// Does not connect yet, so an unreachable host shows only in start().
std::unique_ptr<ServerBackend> makeHostedBackend(ServerKind kind, const QString& host, int port, const QString& token)
{
    return std::make_unique<HostedBackend>(kind, host, port, token);
}

} // namespace zeltest
