// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/shelllink.h"

#include "platform/shelllinkparse.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <shlobj.h>
#endif

namespace platform {

namespace {
    // Real shortcuts are a few kilobytes; a bigger file is only read this far and then fails to parse.
    constexpr qint64 kMaxLinkBytes = qint64 { 4 } * 1024 * 1024;
}

QString shortcutArgsFromBytes(const QByteArray& bytes)
{
    const std::u16string args = parseShortcutArgs(
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    return QString::fromStdU16String(args);
}

#ifdef Q_OS_WIN
bool shellLinkArgs(const QString& path, QString& args)
{
    // COM for this call: Qt's GUI thread has it already (single-threaded), any other thread gets it here.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
        return false;
    bool loaded = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(
            CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
            wchar_t buffer[kMaxShortcutArgs + 1] = {};
            if (SUCCEEDED(file->Load(native.c_str(), STGM_READ))
                && SUCCEEDED(link->GetArguments(buffer, static_cast<int>(kMaxShortcutArgs + 1)))) {
                args = QString::fromWCharArray(buffer);
                loaded = true;
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return loaded;
}
#endif

QString shortcutArgs(const QString& path)
{
    if (path.isEmpty())
        return QString();
#ifdef Q_OS_WIN
    // The shell reads its own links best; our reader stands in when it cannot (no COM, a link it refuses).
    QString args;
    if (shellLinkArgs(path, args))
        return args;
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return shortcutArgsFromBytes(file.read(kMaxLinkBytes));
}

} // namespace platform
