// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// The command-line argument text stored in the shell link (.lnk) at `path`, at most 259 characters.
/// A missing, unreadable or damaged file gives "". Never throws.
QString shortcutArgs(const QString& path);

/// The same for shell-link bytes already in memory.
QString shortcutArgsFromBytes(const QByteArray& bytes);

#ifdef Q_OS_WIN
/// The argument text as the shell's own link object (IShellLinkW through IPersistFile) reads it, at most 259
/// characters; false when the shell cannot load the file. shortcutArgs() asks it first on Windows and falls back
/// to the project's reader.
bool shellLinkArgs(const QString& path, QString& args);
#endif

} // namespace platform
