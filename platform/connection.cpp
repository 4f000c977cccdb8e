// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/connection.h"

#include "platform/shelllink.h"
#include "text/convert.h"
#include "text/pieces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace platform {

namespace {
    // A connection file is two short lines. A device or a runaway file (/dev/zero) must not fill the memory; what
    // lies beyond this is not read.
    constexpr qint64 kMaxConnectFileBytes = qint64 { 64 } * 1024;

    // Trim the way the shortcut's text was always trimmed: every character up to the blank counts as a blank.
    QString trimBlanks(const QString& s)
    {
        qsizetype begin = 0;
        qsizetype end = s.size();
        while (begin < end && s.at(begin).unicode() <= u' ')
            ++begin;
        while (end > begin && s.at(end - 1).unicode() <= u' ')
            --end;
        return s.mid(begin, end - begin);
    }

    QStringList readLines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot open file \"" + QDir::toNativeSeparators(path).toStdString()
                + "\": " + file.errorString().toStdString());
        QByteArray bytes = file.read(kMaxConnectFileBytes);
        // Notepad writes a byte-order mark; it must not become part of the server name.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringList lines = QString::fromUtf8(bytes).split(u'\n');
        // A final line break ends the last line; it does not start an empty one.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines) {
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
        return lines;
    }
} // namespace

ConnectionPaths connectionPaths(const QProcessEnvironment& env)
{
#ifdef Q_OS_WIN
    Q_UNUSED(env);
    return { QStringLiteral("C:\\Users\\Public\\ZEL_Proj1.exe - Shortcut.lnk"),
        QStringLiteral("C:\\QZREG\\connect.txt") };
#else
    QString base = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (base.isEmpty()) {
        const QString home = env.value(QStringLiteral("HOME"));
        base = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.config");
    }
    base += QStringLiteral("/zelreg/");
    ConnectionPaths paths { base + QStringLiteral("ZEL_Proj1.lnk"), base + QStringLiteral("connect.txt") };
    if (const QString s = env.value(QStringLiteral("ZELREG_SHORTCUT")); !s.isEmpty())
        paths.shortcut = s;
    if (const QString c = env.value(QStringLiteral("ZELREG_CONNECT_FILE")); !c.isEmpty())
        paths.connectFile = c;
    return paths;
#endif
}

ShortcutValues cutShortcutArgs(const QString& args)
{
    ShortcutValues values;
    values.server = trimBlanks(text::piece(text::piece(args, u'=', 2), u' ', 1));
    values.port = trimBlanks(text::piece(args, u'=', 3));
    return values;
}

ConnectionSettings findConnectionSettings(const QStringList& programArgs, const ConnectionPaths& paths)
{
    ConnectionSettings result;
    // Option words alone on the command line still leave the server and port to the shortcut and the file.
    QString args = takeOptionArgs(programArgs, result.options).join(u' ');
    if (!args.isEmpty()) {
        result.fromCommandLine = true;
    } else {
        result.consulted.append(paths.shortcut);
        args = takeOptionWords(shortcutArgs(paths.shortcut), result.options);
    }
    if (!args.isEmpty()) {
        const ShortcutValues values = cutShortcutArgs(args);
        result.server = values.server;
        result.port = values.port;
        if (!result.server.isEmpty() && !result.port.isEmpty()) {
            result.found = true;
            return result;
        }
    }
    result.consulted.append(paths.connectFile);
    // Only a file counts: a folder of that name is as good as no connection file.
    const QFileInfo connectFile(paths.connectFile);
    if (paths.connectFile.isEmpty() || !connectFile.exists() || connectFile.isDir())
        return result;
    for (const QString& line : readLines(paths.connectFile)) {
        if (takeOptionLine(line, result.options))
            continue;
        if (line.contains(u'.'))
            result.server = line;
        else
            result.port = line;
    }
    result.found = true;
    return result;
}

QString missingSettingsMessage(const ConnectionSettings& settings)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settings);
    return QStringLiteral("I could not find the shortcut or C:\\QZREG\\connect.txt;\nApplication not started.");
#else
    QStringList what;
    if (settings.fromCommandLine)
        what.append(QStringLiteral("usable s= p= arguments"));
    for (qsizetype i = 0; i < settings.consulted.size(); ++i) {
        const QString path = QDir::toNativeSeparators(settings.consulted.at(i));
        const bool isShortcut = i == 0 && !settings.fromCommandLine && settings.consulted.size() > 1;
        what.append(isShortcut ? QStringLiteral("the shortcut ") + path : path);
    }
    return QStringLiteral("I could not find ") + what.join(QStringLiteral(" or "))
        + QStringLiteral(";\nApplication not started.");
#endif
}

int portNumber(const QString& portText)
{
    const int port = text::strToInt(portText);
    if (port < 1 || port > 65535)
        throw text::EConvertError("'" + portText.toStdString() + "' is not a valid port number");
    return port;
}

} // namespace platform
