// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The QZ REG package on the VistA test platform (GT.M, VistA's own broker listener and Kernel sign-on over
// FileMan): a work folder made by scripts/vista-load from a fresh zelregd demo store, so both kinds hold the same
// patients and users, served by the kit's bin/start. Its store is FileMan's: it is read through the package's
// test reader (m/demo/QZREGTQ), never by SQL.
#pragma once

#include "tests/support/serverbackend.h"

#include <QTemporaryDir>

#include <memory>

namespace zeltest {

class VistaBackend final : public ServerBackend {
public:
    /// `zelregd` makes the demo store the platform is loaded from.
    explicit VistaBackend(QString zelregd);
    ~VistaBackend() override;

    /// The platform's folder (VISTA_KIT, else where the workplace keeps it); empty, with `why`, when it is not
    /// here or GT.M, socat or sqlite3 is missing.
    static QString kit(QString* why = nullptr);

    bool start(const ServeSetup& setup, Endpoint& where, QString& why) override;
    void stop() override;
    bool restart(Endpoint& where, QString& why) override;
    /// Always false: FileMan is not read by SQL; see admin().
    bool query(const QString& sql, const QStringList& params, QList<QStringList>& rows, QString& why) override;
    /// `read FACT ARG...`: one fact of the store from the package's test reader, a row a line, columns split by
    /// tabs (patients; field DFN REF; entries DFN REF; policies DFN; audit DFN; template NAME; manager NAME).
    bool admin(const QStringList& args, const QByteArray& input, AdminResult& result, QString& why) override;

private:
    bool listen(int port, Endpoint& where, QString& why);
    QString work() const;

    QString mZelregd;
    QString mKit;
    std::unique_ptr<QTemporaryDir> mDir;
    bool mListening = false;
    int mPort = 0;
};

} // namespace zeltest
