// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// One kind of test server, started where this process can start it. LiveServer holds one; the test server host
// (serverhost.cpp) holds one per control connection, so every kind a Linux build can start runs for the Windows
// suites too.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace zeltest {

/// The kinds of server the suites run against. A new kind adds its name here, a backend, and a case in
/// makeLocalBackend().
enum class ServerKind {
    Zelregd,
    /// The QZ REG package on the VistA test platform (vistabackend.h).
    Vista,
};

/// The kind's name on the command line, in ZEL_TEST_SERVER and on the control connection.
QString kindName(ServerKind kind);
/// The kind of that name; false when there is none.
bool kindFromName(const QString& name, ServerKind& kind);

/// What a server is started with.
struct ServeSetup {
    int demoPatients = 50;
    /// Further options of the serve command (time-outs, lock-out).
    QStringList args;
    /// Options that name a file, with the file's bytes: the backend writes each into its own folder and passes
    /// that path, so the file need not be where the server runs.
    QList<QPair<QString, QByteArray>> files;
};

/// Where a started server listens.
struct Endpoint {
    QString host;
    int port = 0;
};

/// What an administration command said.
struct AdminResult {
    int exitCode = -1;
    QByteArray output; // standard output and error together
};

class ServerBackend {
public:
    ServerBackend() = default;
    virtual ~ServerBackend() = default;
    ServerBackend(const ServerBackend&) = delete;
    ServerBackend& operator=(const ServerBackend&) = delete;

    /// A fresh demo store, served on a free loopback port.
    virtual bool start(const ServeSetup& setup, Endpoint& where, QString& why) = 0;
    /// Stops serving (connections close); the store stays.
    virtual void stop() = 0;
    /// Serves the same store again on the same port, as a restarted site server does.
    virtual bool restart(Endpoint& where, QString& why) = 0;
    /// Rows of a read-only query on the store, as an auditor would make it, with bound text parameters; each
    /// row's columns as text.
    virtual bool query(const QString& sql, const QStringList& params, QList<QStringList>& rows, QString& why) = 0;
    /// One of the server's administration commands on its store (`user add …`), with `input` on its standard
    /// input.
    virtual bool admin(const QStringList& args, const QByteArray& input, AdminResult& result, QString& why) = 0;
};

/// A backend that starts the server in this process's machine; null, with `why`, when this build cannot.
std::unique_ptr<ServerBackend> makeLocalBackend(ServerKind kind, QString& why);

} // namespace zeltest
