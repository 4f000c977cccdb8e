// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "bytes.h"

#include <cctype>

namespace xwbtest {

namespace {
    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
} // namespace

std::string bytes(std::string_view escaped)
{
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\' || i + 1 >= escaped.size()) {
            out.push_back(c);
            continue;
        }
        const char next = escaped[i + 1];
        if (next == 'x' && i + 3 < escaped.size() && hexValue(escaped[i + 2]) >= 0 && hexValue(escaped[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexValue(escaped[i + 2]) * 16 + hexValue(escaped[i + 3])));
            i += 3;
        } else if (next == 'r' || next == 'n' || next == 't' || next == '\\' || next == '\'' || next == '"') {
            out.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next);
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string printable(std::string_view raw)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u >= 32 && u < 127) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

std::string sourcePath(std::string_view relative)
{
    return std::string(XWB_TEST_SOURCE_DIR) + "/" + std::string(relative);
}

} // namespace xwbtest
