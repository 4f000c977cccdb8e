// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/wire.h"

#include <cassert>

namespace xwb {

void appendSPack(std::string& out, std::string_view text)
{
    const std::string_view cut = text.substr(0, kMaxSPack);
    out.push_back(static_cast<char>(static_cast<unsigned char>(cut.size())));
    out.append(cut);
}

void appendLPack(std::string& out, std::string_view text, int width)
{
    assert(width >= 1 && width <= 9 && countWidthFor(text.size()) <= width);
    std::string digits = std::to_string(text.size());
    if (digits.size() < static_cast<std::size_t>(width))
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out.append(digits);
    out.append(text);
}

int countWidthFor(std::size_t length)
{
    if (length <= 999)
        return 3;
    if (length <= 99999)
        return 5;
    int digits = 0;
    for (std::size_t n = length; n > 0; n /= 10)
        ++digits;
    return digits;
}

std::size_t mLengthValue(std::string_view text, std::size_t cap)
{
    // Saturate far above any sane length; only the final comparison uses the caller's cap.
    constexpr unsigned long long kBig = 1000000000000000000ULL;
    const auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    const auto push = [&](unsigned long long value, char digit) {
        const unsigned long long d = static_cast<unsigned long long>(digit - '0');
        return value > (kBig - d) / 10 ? kBig : value * 10 + d;
    };

    std::size_t i = 0;
    bool negative = false;
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = negative != (text[i] == '-');
        ++i;
    }
    unsigned long long value = 0;
    bool sawDigit = false;
    for (; isDigit(i); ++i) {
        sawDigit = true;
        value = push(value, text[i]);
    }
    // Fraction digits only matter when an exponent shifts them into the integer part.
    std::string fraction;
    if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i); ++i) {
            sawDigit = true;
            if (fraction.size() < 32)
                fraction.push_back(text[i]);
        }
    }
    if (!sawDigit || negative)
        return 0;
    long exponent = 0;
    if (i < text.size() && text[i] == 'E') {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            expNegative = text[j] == '-';
            ++j;
        }
        for (; isDigit(j); ++j) {
            if (exponent < 100)
                exponent = exponent * 10 + (text[j] - '0');
        }
        if (expNegative)
            exponent = -exponent;
    }
    for (long e = 0; e < exponent && value < kBig; ++e) {
        const std::size_t at = static_cast<std::size_t>(e);
        value = push(value, at < fraction.size() ? fraction[at] : '0');
    }
    for (long e = exponent; e < 0 && value > 0; ++e)
        value /= 10;
    if (value > cap)
        return cap == static_cast<std::size_t>(-1) ? cap : cap + 1;
    return static_cast<std::size_t>(value);
}

} // namespace xwb
