// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// Builds shell-link files byte by byte, the way the shell writes them, for the reader's tests.
struct LnkBuilder {
    bool unicode = true;
    bool idList = false;
    bool linkInfo = false;
    bool extraData = true;
    std::optional<QString> name;
    std::optional<QString> relativePath;
    std::optional<QString> workingDir;
    std::optional<QString> arguments;
    std::optional<QString> iconLocation;
    std::optional<QByteArray> rawArguments; // ANSI bytes as stored, overrides `arguments` when not unicode
    std::uint32_t headerSize = 0x4C;
    bool badClsid = false;
    std::optional<std::uint32_t> linkInfoSizeOverride;

    /// Offset just past the string data (where ExtraData begins); set by build().
    int stringDataEnd = 0;

    QByteArray build();

private:
    static void u16(QByteArray& out, std::uint16_t v);
    static void u32(QByteArray& out, std::uint32_t v);
    void string(QByteArray& out, const QString& s) const;
};
