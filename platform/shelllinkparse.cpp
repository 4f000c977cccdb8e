// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/shelllinkparse.h"

#include <array>

namespace platform {

namespace {
    constexpr std::uint32_t kHeaderSize = 0x4C;
    // LinkCLSID 00021401-0000-0000-C000-000000000046 in its on-disk byte order.
    constexpr std::array<unsigned char, 16> kLinkClsid { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };

    constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
    constexpr std::uint32_t kHasLinkInfo = 0x02;
    constexpr std::uint32_t kHasName = 0x04;
    constexpr std::uint32_t kHasRelativePath = 0x08;
    constexpr std::uint32_t kHasWorkingDir = 0x10;
    constexpr std::uint32_t kHasArguments = 0x20;
    constexpr std::uint32_t kHasIconLocation = 0x40;
    constexpr std::uint32_t kIsUnicode = 0x80;

    // Code points of bytes 0x80..0x9F in Windows-1252; the rest of the page equals Latin-1.
    constexpr std::array<char16_t, 32> kCp1252High { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

    // Bounds-checked little-endian cursor; every read says whether the bytes were there.
    class Cursor {
    public:
        Cursor(const unsigned char* data, std::size_t size)
            : mData(data)
            , mSize(size)
        {
        }
        bool skip(std::size_t n)
        {
            if (n > mSize - mPos)
                return false;
            mPos += n;
            return true;
        }
        bool u16(std::uint16_t& out)
        {
            if (mSize - mPos < 2)
                return false;
            out = static_cast<std::uint16_t>(mData[mPos] | (mData[mPos + 1] << 8));
            mPos += 2;
            return true;
        }
        bool u32(std::uint32_t& out)
        {
            if (mSize - mPos < 4)
                return false;
            out = static_cast<std::uint32_t>(mData[mPos]) | (static_cast<std::uint32_t>(mData[mPos + 1]) << 8)
                | (static_cast<std::uint32_t>(mData[mPos + 2]) << 16)
                | (static_cast<std::uint32_t>(mData[mPos + 3]) << 24);
            mPos += 4;
            return true;
        }
        const unsigned char* here() const { return mData + mPos; }
        std::size_t left() const { return mSize - mPos; }

    private:
        const unsigned char* mData;
        std::size_t mSize;
        std::size_t mPos = 0;
    };

    // Reads one StringData entry; `keep` decides whether its text is wanted.
    bool readString(Cursor& in, bool unicode, std::u16string* keep)
    {
        std::uint16_t count = 0;
        if (!in.u16(count))
            return false;
        const std::size_t bytes = unicode ? std::size_t { count } * 2 : std::size_t { count };
        if (bytes > in.left())
            return false;
        if (keep) {
            const unsigned char* p = in.here();
            keep->reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (unicode) {
                    keep->push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
                } else {
                    const unsigned char b = p[i];
                    keep->push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
                }
            }
        }
        return in.skip(bytes);
    }

    void cutArguments(std::u16string& args)
    {
        const std::size_t nul = args.find(u'\0');
        if (nul != std::u16string::npos)
            args.resize(nul);
        if (args.size() > kMaxShortcutArgs) {
            args.resize(kMaxShortcutArgs);
            // Never hand back half of a surrogate pair.
            if (args.back() >= 0xD800 && args.back() <= 0xDBFF)
                args.pop_back();
        }
    }
} // namespace

std::u16string parseShortcutArgs(const unsigned char* data, std::size_t size) noexcept
{
    if (!data)
        return {};
    Cursor in(data, size);
    std::uint32_t headerSize = 0;
    if (!in.u32(headerSize) || headerSize != kHeaderSize || in.left() < kHeaderSize - 4)
        return {};
    for (std::size_t i = 0; i < kLinkClsid.size(); ++i) {
        if (in.here()[i] != kLinkClsid[i])
            return {};
    }
    std::uint32_t flags = 0;
    if (!in.skip(kLinkClsid.size()) || !in.u32(flags) || !in.skip(kHeaderSize - 24))
        return {};

    if (flags & kHasLinkTargetIdList) {
        std::uint16_t idListSize = 0;
        if (!in.u16(idListSize) || !in.skip(idListSize))
            return {};
    }
    if (flags & kHasLinkInfo) {
        std::uint32_t linkInfoSize = 0;
        // The size counts its own four bytes; anything smaller cannot be a LinkInfo.
        if (!in.u32(linkInfoSize) || linkInfoSize < 4 || !in.skip(linkInfoSize - 4))
            return {};
    }

    const bool unicode = (flags & kIsUnicode) != 0;
    std::u16string args;
    for (const std::uint32_t bit : { kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation }) {
        if ((flags & bit) && !readString(in, unicode, bit == kHasArguments ? &args : nullptr))
            return {};
    }
    cutArguments(args);
    return args;
}

} // namespace platform
