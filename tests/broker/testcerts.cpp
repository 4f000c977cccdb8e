// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/broker/testcerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zeltest {

namespace {

    // Beside this source file; the programs that use them run from the build tree on the same machine.
    QString certsDir() { return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("certs")); }

    bool copyIn(const QString& name, const QString& dir, QString& why)
    {
        const QString from = QDir(certsDir()).filePath(name);
        const QString to = QDir(dir).filePath(name);
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            why = QStringLiteral("cannot copy %1 to %2").arg(from, to);
            return false;
        }
        // A copy keeps the source's read-only bit; the tests' temporary folders must be able to remove it.
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

} // namespace

bool TestCerts::make(const QString& dir, QString& why)
{
    for (const char* base : { "ca", "other-ca", "server", "other", "self", "expired" }) {
        const QString name = QString::fromLatin1(base);
        if (!copyIn(name + QStringLiteral(".pem"), dir, why))
            return false;
        if (!copyIn(name + QStringLiteral(".key"), dir, why))
            return false;
    }
    const QDir d(dir);
    caFile = d.filePath(QStringLiteral("ca.pem"));
    otherCaFile = d.filePath(QStringLiteral("other-ca.pem"));
    serverCert = d.filePath(QStringLiteral("server.pem"));
    serverKey = d.filePath(QStringLiteral("server.key"));
    otherCert = d.filePath(QStringLiteral("other.pem"));
    otherKey = d.filePath(QStringLiteral("other.key"));
    selfCert = d.filePath(QStringLiteral("self.pem"));
    selfKey = d.filePath(QStringLiteral("self.key"));
    expiredCert = d.filePath(QStringLiteral("expired.pem"));
    expiredKey = d.filePath(QStringLiteral("expired.key"));
    return true;
}

QString wineVersion()
{
#ifdef Q_OS_WIN
    // Wine's ntdll exports this; Windows' does not.
    using WineGetVersion = const char*(__cdecl*)();
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        if (FARPROC proc = GetProcAddress(ntdll, "wine_get_version"))
            return QString::fromLatin1(reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(proc))());
    }
#endif
    return QString();
}

} // namespace zeltest
