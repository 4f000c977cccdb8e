// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "text/hintwrap.h"

#include <vector>

namespace text {

namespace {
    const QString kBreak = QStringLiteral("\r\n");

    bool isBreakChar(QChar c) { return c == u' ' || c == u'-' || c == u'\t'; }

    bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

    // Marks the positions where a break may follow. A quote only opens a span when its partner comes later on the
    // same line, so a lone apostrophe ("patient's") does not stop the wrapping of the rest of the hint.
    std::vector<bool> breakableAt(const QString& line)
    {
        const qsizetype size = line.size();
        std::vector<bool> breakable(static_cast<std::size_t>(size), false);
        qsizetype pos = 0;
        while (pos < size) {
            const QChar c = line.at(pos);
            if (isQuote(c)) {
                const qsizetype close = line.indexOf(c, pos + 1);
                if (close > pos) {
                    pos = close + 1;
                    continue;
                }
            }
            breakable[static_cast<std::size_t>(pos)] = isBreakChar(c);
            ++pos;
        }
        return breakable;
    }

    void wrapLine(const QString& line, qsizetype width, QString& out)
    {
        const qsizetype size = line.size();
        const std::vector<bool> breakable = breakableAt(line);
        const auto canBreak = [&breakable](qsizetype k) { return breakable[static_cast<std::size_t>(k)]; };
        qsizetype start = 0;
        while (size - start > width) {
            qsizetype cut = -1;
            // A break character that starts the line would leave a line of its own; it does not count.
            for (qsizetype k = start + width - 1; k > start; --k) {
                if (canBreak(k)) {
                    cut = k;
                    break;
                }
            }
            for (qsizetype k = start + width; cut < 0 && k < size; ++k) {
                if (canBreak(k))
                    cut = k;
            }
            if (cut < 0 || cut == size - 1)
                break; // nowhere to break, or a line break (or the end) follows already
            out += QStringView(line).mid(start, cut - start + 1);
            out += kBreak;
            start = cut + 1;
        }
        out += QStringView(line).mid(start);
    }
} // namespace

QString wrapHint(const QString& text, int width)
{
    if (width < 1)
        return text;
    QString out;
    out.reserve(text.size() + text.size() / width * 2 + 2);
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        wrapLine(text.mid(pos, end - pos), width, out);
        if (end < size) {
            // Keep the existing break exactly as it was written (CR LF, LF or a lone CR).
            const qsizetype len = (text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n') ? 2 : 1;
            out += QStringView(text).mid(end, len);
            end += len;
        }
        pos = end;
    }
    return out;
}

} // namespace text
