// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/tools/consolesignon.h"

#include "broker/tools/terminaltext.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

bool stdinIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

/// Turns terminal echo off for its lifetime.
class NoEcho {
public:
    NoEcho()
    {
#ifdef _WIN32
        mHandle = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(mHandle, &mMode)) {
            SetConsoleMode(mHandle, mMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
            mChanged = true;
        }
#else
        if (tcgetattr(STDIN_FILENO, &mSaved) == 0) {
            termios quiet = mSaved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            mChanged = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~NoEcho()
    {
        if (!mChanged)
            return;
#ifdef _WIN32
        SetConsoleMode(mHandle, mMode);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &mSaved);
#endif
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    bool mChanged = false;
#ifdef _WIN32
    HANDLE mHandle = nullptr;
    DWORD mMode = 0;
#else
    termios mSaved {};
#endif
};

void wipe(std::string& s)
{
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

/// Prints the server's words (banner, refusals, greeting) to standard error, escaped.
void printErr(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = terminalSafe(line);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

} // namespace

ConsoleSignOn::ConsoleSignOn()
    : mInteractive(stdinIsTerminal())
{
}

std::optional<QByteArray> ConsoleSignOn::readSecret(const char* prompt)
{
    std::string line;
    bool got = false;
    if (mInteractive) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        NoEcho quiet;
        got = static_cast<bool>(std::getline(std::cin, line));
        std::fputc('\n', stderr);
    } else {
        got = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!got) {
        wipe(line);
        mCancelled = true;
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    wipe(line);
    return bytes;
}

std::optional<SignOnUi::Codes> ConsoleSignOn::askCodes(const QString& intro, const QString& message)
{
    if (!message.isEmpty()) {
        mLastMessage = message;
        if (mInteractive)
            printErr(message);
    }
    if (mInteractive && !mIntroShown && !intro.isEmpty())
        printErr(intro);
    mIntroShown = true;
    Codes codes;
    std::optional<QByteArray> access = readSecret("Access code: ");
    if (!access)
        return std::nullopt;
    std::optional<QByteArray> verify = readSecret("Verify code: ");
    if (!verify) {
        access->fill('\0');
        return std::nullopt;
    }
    codes.access = std::move(*access);
    codes.verify = std::move(*verify);
    return codes;
}

std::optional<SignOnUi::NewVerify> ConsoleSignOn::askNewVerify(const QString& message)
{
    mLastMessage = message;
    printErr(message);
    NewVerify codes;
    std::optional<QByteArray> fresh = readSecret("New verify code: ");
    if (!fresh)
        return std::nullopt;
    std::optional<QByteArray> confirm = readSecret("New verify code again: ");
    if (!confirm) {
        fresh->fill('\0');
        return std::nullopt;
    }
    codes.newVerify = std::move(*fresh);
    codes.confirm = std::move(*confirm);
    return codes;
}

void ConsoleSignOn::showText(const QString& text)
{
    // A greeting is noise in a script; a refusal is reported in the closing message either way.
    mLastMessage = text;
    if (mInteractive && !text.isEmpty())
        printErr(text);
}
