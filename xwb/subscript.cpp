// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/subscript.h"

namespace xwb {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // M's canonical numbers only: what M itself would print, so "01", "1.50", "1.", "-0", "+1" and "1E2" are not.
    bool isCanonicalNumber(std::string_view s)
    {
        if (s == "0")
            return true;
        std::size_t i = 0;
        if (i < s.size() && s[i] == '-')
            ++i;
        const std::size_t intStart = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        const std::size_t intLen = i - intStart;
        if (intLen > 0 && s[intStart] == '0')
            return false;
        if (i == s.size())
            return intLen > 0;
        if (s[i] != '.')
            return false;
        ++i;
        const std::size_t fracStart = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        return i == s.size() && i > fracStart && s[i - 1] != '0';
    }

} // namespace

Result<std::vector<std::string>> parseSubscripts(std::string_view text)
{
    using R = Result<std::vector<std::string>>;
    std::vector<std::string> parts;
    std::size_t i = 0;
    if (text.empty())
        return R::fail("empty subscript");
    for (;;) {
        const std::size_t start = i;
        if (i < text.size() && text[i] == '"') {
            std::string part;
            ++i;
            for (;;) {
                if (i >= text.size())
                    return R::fail("unterminated string at offset " + std::to_string(start));
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        part.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part.push_back(text[i++]);
            }
            parts.push_back(std::move(part));
        } else {
            while (i < text.size() && text[i] != ',')
                ++i;
            const std::string_view number = text.substr(start, i - start);
            if (!isCanonicalNumber(number))
                return R::fail("not a canonical number or quoted string: " + std::string(number.substr(0, 40)));
            parts.emplace_back(number);
        }
        if (i == text.size())
            return R::ok(std::move(parts));
        if (text[i] != ',')
            return R::fail("expected ',' at offset " + std::to_string(i));
        ++i;
        if (i == text.size())
            return R::fail("subscript missing after the last ','");
    }
}

} // namespace xwb
