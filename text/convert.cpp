// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "text/convert.h"

#include <limits>

namespace text {

int strToInt(const QString& text)
{
    const auto fail = [&text]() { return EConvertError("'" + text.toStdString() + "' is not a valid integer value"); };
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }
    if (pos >= text.size())
        throw fail();
    // Accumulate as a negative number so INT_MIN fits.
    long long value = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text.at(pos).unicode();
        if (c < u'0' || c > u'9')
            throw fail();
        value = value * 10 - (c - u'0');
        if (value < std::numeric_limits<int>::min())
            throw fail();
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<int>::max())
            throw fail();
    }
    return static_cast<int>(value);
}

} // namespace text
