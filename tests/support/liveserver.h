// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// A live server for end-to-end tests, screenshot tools and benches: a fresh demo store served on a free loopback
// port, stopped on destruction. Started here when this build has the server; otherwise, as in the Windows build
// under Wine, by the test server host whose address ZEL_TEST_SERVER_HOST names (host:port, with the token of
// ZEL_TEST_SERVER_TOKEN), which ends the server when this side goes.
#pragma once

#include "tests/support/serverbackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zeltest {

class LiveServer {
public:
    /// The kind ZEL_TEST_SERVER names (default zelregd).
    LiveServer();
    explicit LiveServer(ServerKind kind);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    /// Whether a server of the default kind can be started, here or by a host; `why` when not.
    static bool available(QString* why = nullptr);
    /// The kind ZEL_TEST_SERVER names; false, with `why`, for a name no kind has.
    static bool defaultKind(ServerKind& kind, QString* why = nullptr);
    /// The kind this server is.
    ServerKind kind() const { return mKind; }

    /// Further serve options for the next start() (time-outs, lock-out).
    void setServeArgs(const QStringList& args) { mSetup.args = args; }
    /// A serve option naming a file here (a TLS certificate): its bytes go to the server with it.
    void addServeFile(const QString& option, const QString& path);

    /// Creates the demo store and starts serving it. False, with error(), when either fails.
    bool start(int demoPatients = 50);
    /// Stops the server; the store stays.
    void stop();
    /// Serves the same store again on the same port. False, with error(), when it does not come up.
    bool restart();

    QString error() const { return mError; }
    QString host() const { return mWhere.host; }
    int port() const { return mWhere.port; }
    /// A file name in a folder of this process's that lives as long as the server, for the tests' own files.
    QString tempPath(const QString& name) const;

    /// Rows of a read-only query on the server's store with bound text parameters, each row's columns as text.
    /// A query that cannot run fails the running test with the reason and gives no rows.
    QList<QStringList> query(const QString& sql, const QStringList& params = {});
    /// Runs an administration command of the server on its store (`user add --name …`; the store is added), with
    /// `input` on its standard input. False, with `output` holding what it said, unless it ran and exited 0.
    bool admin(const QStringList& args, const QByteArray& input, QString& output);

private:
    bool ensureBackend();

    ServerKind mKind = ServerKind::Zelregd;
    QString mKindError;
    std::unique_ptr<ServerBackend> mBackend;
    ServeSetup mSetup;
    Endpoint mWhere;
    QString mError;
    QTemporaryDir mDir;
};

/// A loopback port where nothing listens (bound once, then closed).
int closedLoopbackPort();

} // namespace zeltest
