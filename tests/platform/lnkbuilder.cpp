// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "lnkbuilder.h"

// Appends the low byte first, whatever the host byte order, so 0x1234 becomes 34 12.
void LnkBuilder::u16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void LnkBuilder::u32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes a 16-bit count and then the text, with no terminator. The count is in UTF-16 units, not
// bytes: "abc" gives 3 followed by six bytes in unicode mode, or three bytes in Latin-1 mode.
void LnkBuilder::string(QByteArray& out, const QString& s) const
{
    u16(out, static_cast<std::uint16_t>(s.size()));
    if (unicode) {
        for (const QChar c : s)
            u16(out, c.unicode());
    } else {
        out.append(s.toLatin1());
    }
}

// Appends the sections in the fixed order a shell link reader expects. Optional parts carry no tag
// of their own, so the flags gathered first are what tells a reader which ones follow.
QByteArray LnkBuilder::build()
{
    QByteArray out;
    std::uint32_t flags = 0;
    if (idList)
        flags |= 0x01;
    if (linkInfo)
        flags |= 0x02;
    if (name)
        flags |= 0x04;
    if (relativePath)
        flags |= 0x08;
    if (workingDir)
        flags |= 0x10;
    if (arguments || rawArguments)
        flags |= 0x20;
    if (iconLocation)
        flags |= 0x40;
    if (unicode)
        flags |= 0x80;

    // ShellLinkHeader
    u32(out, headerSize);
    const unsigned char clsid[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    // 0x46 occurs only as the last CLSID byte, so badClsid alters exactly that byte.
    for (const unsigned char b : clsid)
        out.append(static_cast<char>(badClsid && b == 0x46 ? 0x47 : b));
    u32(out, flags);
    u32(out, 0x20); // FILE_ATTRIBUTE_ARCHIVE
    for (int i = 0; i < 3; ++i) { // creation, access, write time
        // Low half before high half, as in a FILETIME; adding i keeps the three timestamps
        // distinct.
        u32(out, 0xD53E8000u + static_cast<std::uint32_t>(i));
        u32(out, 0x01D9A2B3u);
    }
    u32(out, 123456); // FileSize
    u32(out, 0); // IconIndex
    u32(out, 1); // SW_SHOWNORMAL
    u16(out, 0); // HotKey
    u16(out, 0);
    u32(out, 0);
    u32(out, 0);

    if (idList) {
        // Two ItemIDs (a root CLSID item and a file item) and the terminal ID.
        QByteArray items;
        const QByteArray root = QByteArray::fromHex("1f50e04fd020ea3a6910a2d808002b30309d");
        // An item's size includes its own two-byte size field, so the 18-byte root is recorded as
        // 20.
        u16(items, static_cast<std::uint16_t>(root.size() + 2));
        items.append(root);
        const QByteArray file = QByteArray("\x32\x00", 2) + QByteArray(30, 'F') + QByteArray("ZEL_Proj1.exe\0", 14);
        u16(items, static_cast<std::uint16_t>(file.size() + 2));
        items.append(file);
        u16(items, 0);
        u16(out, static_cast<std::uint16_t>(items.size()));
        out.append(items);
    }

    if (linkInfo) {
        // LinkInfo with a VolumeID and a local base path, offsets relative to its start.
        const QByteArray basePath("C:\\Program Files\\Zelworks\\ZEL_Proj1.exe\0", 40);
        QByteArray volume;
        u32(volume, 0); // size, patched below
        u32(volume, 3); // DRIVE_FIXED
        u32(volume, 0x1234ABCD); // serial
        u32(volume, 0x10); // label offset
        volume.append("OS\0\0", 4);
        // Patching the low byte is enough because the volume block is 20 bytes, below 256.
        volume[0] = static_cast<char>(volume.size());
        const std::uint32_t headerLen = 0x1C;
        const auto volumeOffset = headerLen;
        const auto baseOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
        const auto suffixOffset = baseOffset + static_cast<std::uint32_t>(basePath.size());
        // The extra byte is the NUL of an empty suffix. Here the offsets are 28, 48 and 88, giving
        // a total of 89.
        const auto total = suffixOffset + 1;
        QByteArray info;
        // An override changes just the declared size; the bytes and offsets that follow stay the
        // same.
        u32(info, linkInfoSizeOverride.value_or(total));
        u32(info, headerLen);
        u32(info, 1); // VolumeIDAndLocalBasePath
        u32(info, volumeOffset);
        u32(info, baseOffset);
        u32(info, 0);
        u32(info, suffixOffset);
        info.append(volume);
        info.append(basePath);
        info.append('\0');
        out.append(info);
    }

    if (name)
        string(out, *name);
    if (relativePath)
        string(out, *relativePath);
    if (workingDir)
        string(out, *workingDir);
    // Raw bytes bypass the Latin-1 conversion and take precedence over arguments when both are
    // set.
    if (rawArguments && !unicode) {
        u16(out, static_cast<std::uint16_t>(rawArguments->size()));
        out.append(*rawArguments);
    } else if (arguments) {
        string(out, *arguments);
    }
    if (iconLocation)
        string(out, *iconLocation);
    // Offset just past the last string, taken before any extra data is appended.
    stringDataEnd = static_cast<int>(out.size());

    if (extraData) {
        // An EnvironmentVariableDataBlock-sized block of filler, then the terminal block.
        QByteArray block;
        u32(block, 0x314);
        u32(block, 0xA0000001);
        // The block size counts its own size and signature fields, hence the 8 bytes subtracted
        // from the filler.
        block.append(QByteArray(0x314 - 8, 'E'));
        out.append(block);
        u32(out, 0);
    }
    return out;
}
