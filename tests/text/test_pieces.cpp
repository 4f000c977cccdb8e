// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "text/convert.h"
#include "text/pieces.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct PieceCase {
    const char* name;
    QString text;
    char delimiter;
    int n;
    std::optional<QString> expected; // nullopt: index error
};

class PieceTable : public ::testing::TestWithParam<PieceCase> { };

TEST_P(PieceTable, CutsOrFails)
{
    const PieceCase& c = GetParam();
    if (c.expected) {
        EXPECT_EQ(text::piece(c.text, QChar::fromLatin1(c.delimiter), c.n), *c.expected);
    } else {
        EXPECT_THROW(text::piece(c.text, QChar::fromLatin1(c.delimiter), c.n), text::EIndexError);
    }
}

const QString kQuotedCaret = QStringLiteral("\"x^y\"^z");

INSTANTIATE_TEST_SUITE_P(Pieces, PieceTable,
    ::testing::Values(PieceCase { "beyond_last", "a^b", '^', 3, std::nullopt },
        PieceCase { "no_delimiter_second", "abc", '^', 2, std::nullopt },
        PieceCase { "below_one", "a^b", '^', 0, std::nullopt }, PieceCase { "negative", "a^b", '^', -1, std::nullopt },
        PieceCase { "trailing_empty", "a^", '^', 2, QString() },
        PieceCase { "after_trailing_empty", "a^", '^', 3, std::nullopt },
        PieceCase { "doubled_delimiter", "a^^b", '^', 3, QStringLiteral("b") },
        PieceCase { "doubled_delimiter_middle", "a^^b", '^', 2, QString() },
        PieceCase { "leading_delimiter", "^a", '^', 1, QString() },
        PieceCase { "empty_text_any_n", "", '^', 7, QString() }, PieceCase { "empty_text_zero", "", '^', 0, QString() },
        PieceCase { "whole_text", "abc def", '^', 1, QStringLiteral("abc def") },
        PieceCase { "only_delimiter_first", "^", '^', 1, QString() },
        PieceCase { "only_delimiter_second", "^", '^', 2, QString() },
        PieceCase { "only_delimiter_third", "^", '^', 3, std::nullopt },
        PieceCase { "quoted_keeps_delimiter", kQuotedCaret, '^', 1, QStringLiteral("x^y") },
        PieceCase { "after_quoted", kQuotedCaret, '^', 2, QStringLiteral("z") },
        PieceCase { "after_quoted_none", kQuotedCaret, '^', 3, std::nullopt },
        PieceCase { "doubled_quote", "\"a\"\"b\"^c", '^', 1, QStringLiteral("a\"b") },
        PieceCase { "unclosed_quote_takes_rest", "\"a^b", '^', 1, QStringLiteral("a^b") },
        PieceCase { "unclosed_quote_single_piece", "\"a^b", '^', 2, std::nullopt },
        PieceCase { "text_after_closing_quote", "\"x\"y^z", '^', 2, QStringLiteral("y") },
        PieceCase { "text_after_closing_quote_then", "\"x\"y^z", '^', 3, QStringLiteral("z") },
        PieceCase { "quote_not_at_start_is_plain", "a\"b^c\"", '^', 2, QStringLiteral("c\"") },
        PieceCase { "empty_quoted", "\"\"^b", '^', 1, QString() },
        PieceCase { "quoted_then_trailing", "\"x\"^", '^', 2, QString() },
        PieceCase { "blanks_are_ordinary", " a ^ b ", '^', 2, QStringLiteral(" b ") },
        PieceCase { "blank_delimiter", "s=host p=1", ' ', 1, QStringLiteral("s=host") },
        PieceCase { "key_in_parens", "100 (42)^NAME", '(', 2, QStringLiteral("42)^NAME") }),
    [](const ::testing::TestParamInfo<PieceCase>& row) { return std::string(row.param.name); });

TEST(Split, FillsPiecesAndEmptiesTheListFirst)
{
    QStringList list { QStringLiteral("old") };
    text::split(u'^', QStringLiteral("a^b^"), list);
    EXPECT_EQ(list, (QStringList { "a", "b", "" }));

    text::split(u'^', QString(), list);
    EXPECT_TRUE(list.isEmpty());

    text::split(u'^', QStringLiteral("\"x^y\"^z"), list);
    EXPECT_EQ(list, (QStringList { "x^y", "z" }));
}

TEST(Split, WithoutQuotesKDelimitersGiveKPlusOnePieces)
{
    for (const QString& t : { QStringLiteral("^"), QStringLiteral("^^"), QStringLiteral("a^b^c"), QStringLiteral("^a^"),
             QStringLiteral("a;b;;c;") }) {
        const QChar d = t.contains(u';') ? u';' : u'^';
        QStringList list;
        text::split(d, t, list);
        EXPECT_EQ(list.size(), t.count(d) + 1) << t.toStdString();
        EXPECT_EQ(list.join(d), t) << t.toStdString();
    }
}

TEST(Piece, IndexErrorNamesTheListIndex)
{
    try {
        (void)text::piece(QStringLiteral("a^b"), u'^', 3);
        FAIL() << "no index error";
    } catch (const text::EIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
        EXPECT_EQ(e.index(), 2);
    }
}

TEST(CountDelims, CountsEveryDelimiterIgnoringQuotes)
{
    EXPECT_EQ(text::countDelims(QStringLiteral("A:X;B:Y;"), u';'), 2);
    EXPECT_EQ(text::countDelims(QString(), u';'), 0);
    EXPECT_EQ(text::countDelims(QStringLiteral("\"a^b\"^c"), u'^'), 2);
}

struct IntCase {
    const char* text;
    std::optional<int> expected;
};

TEST(StrToInt, AcceptsOnlyDecimalIntegers)
{
    const IntCase cases[] = {
        { "9200", 9200 },
        { "0", 0 },
        { "-12", -12 },
        { "+7", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", std::nullopt },
        { "-2147483649", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { " 9200", std::nullopt },
        { "9200 ", std::nullopt },
        { "92a0", std::nullopt },
        { "0x10", std::nullopt },
        { "1.5", std::nullopt },
    };
    for (const IntCase& c : cases) {
        const QString t = QString::fromLatin1(c.text);
        if (c.expected) {
            EXPECT_EQ(text::strToInt(t), *c.expected) << c.text;
        } else {
            EXPECT_THROW(text::strToInt(t), text::EConvertError) << c.text;
        }
    }
}

TEST(StrToInt, MessageQuotesTheText)
{
    try {
        (void)text::strToInt(QStringLiteral("abc"));
        FAIL();
    } catch (const text::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

} // namespace
