// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Field packing shared by the request and reply codecs.
namespace xwb {

constexpr std::size_t kMaxSPack = 255;

/// Appends one length byte and the text, cut to 255 bytes (the most a length byte can say).
void appendSPack(std::string& out, std::string_view text);

/// Appends the byte length as exactly `width` decimal digits, then the text. The caller picks a width that fits.
void appendLPack(std::string& out, std::string_view text, int width);

/// Digits needed for `length` in an LPack; the broker's widths are 3 and 5, wider only beyond 99 999 bytes.
int countWidthFor(std::size_t length);

/// Reads a length the way M's unary "+" does: leading signs, digits, a fraction and an "E" exponent count;
/// the first other byte ends the number. Negative and fractional parts give their integer part, at least 0.
/// Results above `cap` are reported as `cap + 1`, so a caller can refuse them without overflow.
std::size_t mLengthValue(std::string_view text, std::size_t cap);

} // namespace xwb
