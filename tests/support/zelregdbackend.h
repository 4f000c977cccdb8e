// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The reference server as a child process: `zelregd init --demo` into a temporary folder, then `serve --port 0`,
// its port read from the line it logs. Its store is read with SQLite directly.
#pragma once

#include "tests/support/serverbackend.h"

#include <QProcess>
#include <QTemporaryDir>

namespace zeltest {

class ZelregdBackend final : public ServerBackend {
public:
    explicit ZelregdBackend(QString program);
    ~ZelregdBackend() override;

    bool start(const ServeSetup& setup, Endpoint& where, QString& why) override;
    void stop() override;
    bool restart(Endpoint& where, QString& why) override;
    bool query(const QString& sql, const QStringList& params, QList<QStringList>& rows, QString& why) override;
    bool admin(const QStringList& args, const QByteArray& input, AdminResult& result, QString& why) override;

private:
    bool serve(int port, Endpoint& where, QString& why);
    QString databasePath() const;

    QString mProgram;
    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<QProcess> mServe;
    QStringList mServeArgs;
    Endpoint mWhere;
};

} // namespace zeltest
