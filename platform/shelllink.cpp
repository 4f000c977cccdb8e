// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/shelllink.h"

#include "platform/shelllinkparse.h"

#include <QFile>

namespace platform {

namespace {
    // Real shortcuts are a few kilobytes; a bigger file is only read this far and then fails to parse.
    constexpr qint64 kMaxLinkBytes = 4 * 1024 * 1024;
}

QString shortcutArgsFromBytes(const QByteArray& bytes)
{
    const std::u16string args = parseShortcutArgs(
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    return QString::fromStdU16String(args);
}

QString shortcutArgs(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return shortcutArgsFromBytes(file.read(kMaxLinkBytes));
}

} // namespace platform
