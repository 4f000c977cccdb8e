// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "text/pieces.h"

#include <string>

namespace text {

namespace {
    constexpr QChar kQuote = u'"';

    std::string indexMessage(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

    // Reads a quoted piece whose opening quote is at `pos`; returns the position after the closing quote.
    qsizetype readQuoted(const QString& text, qsizetype pos, QString& out)
    {
        const qsizetype size = text.size();
        ++pos;
        while (pos < size) {
            if (text.at(pos) == kQuote) {
                if (pos + 1 < size && text.at(pos + 1) == kQuote) {
                    out += kQuote;
                    pos += 2;
                    continue;
                }
                return pos + 1;
            }
            out += text.at(pos);
            ++pos;
        }
        return pos; // unclosed: the rest of the text
    }
} // namespace

EIndexError::EIndexError(int index)
    : std::out_of_range(indexMessage(index))
    , mIndex(index)
{
}

void split(QChar delimiter, const QString& text, QStringList& list)
{
    list.clear();
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        QString part;
        if (text.at(pos) == kQuote) {
            pos = readQuoted(text, pos, part);
        } else {
            qsizetype end = text.indexOf(delimiter, pos);
            if (end < 0)
                end = size;
            part = text.mid(pos, end - pos);
            pos = end;
        }
        list.append(part);
        if (pos < size && text.at(pos) == delimiter) {
            if (pos == size - 1)
                list.append(QString());
            ++pos;
        }
    }
}

QString piece(const QString& text, QChar delimiter, int n)
{
    if (text.isEmpty())
        return QString();
    QStringList parts;
    split(delimiter, text, parts);
    if (n < 1 || n > parts.size())
        throw EIndexError(n - 1);
    return parts.at(n - 1);
}

int countDelims(const QString& text, QChar delimiter) { return static_cast<int>(text.count(delimiter)); }

} // namespace text
