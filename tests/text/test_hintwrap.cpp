// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "text/hintwrap.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

struct WrapCase {
    const char* name;
    int width;
    QString input;
    QString expected;
};

class WrapTable : public ::testing::TestWithParam<WrapCase> { };

TEST_P(WrapTable, Wraps)
{
    const WrapCase& c = GetParam();
    EXPECT_EQ(text::wrapHint(c.input, c.width).toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Hints, WrapTable,
    ::testing::Values(WrapCase { "short_unchanged", 10, "short text", "short text" },
        WrapCase { "exactly_width", 10, "abcde fghi", "abcde fghi" }, WrapCase { "empty", 10, "", "" },
        WrapCase { "last_blank_in_width", 10, "aaa bbb ccc ddd", "aaa bbb \r\nccc ddd" },
        WrapCase { "several_lines", 10, "aaa bbb ccc ddd eee fff", "aaa bbb \r\nccc ddd \r\neee fff" },
        WrapCase { "hyphen_stays_at_end", 10, "aaaa-bbbbbbbb", "aaaa-\r\nbbbbbbbb" },
        WrapCase { "tab_breaks", 10, "aaaa\tbbbbbbbb", "aaaa\t\r\nbbbbbbbb" },
        WrapCase { "break_char_at_width", 10, "aaaaaaaaa bbb", "aaaaaaaaa \r\nbbb" },
        WrapCase { "none_in_width_first_following", 5, "abcdefgh ij", "abcdefgh \r\nij" },
        WrapCase { "no_break_char_at_all", 5, "abcdefghij", "abcdefghij" },
        WrapCase { "break_char_ends_line_no_break_added", 5, "abcdefgh ", "abcdefgh " },
        WrapCase { "break_before_existing_crlf_not_doubled", 5, "abcdefgh \r\nxy", "abcdefgh \r\nxy" },
        WrapCase { "existing_breaks_kept_each_line_wrapped", 8, "aaa bbb ccc\r\nddd eee fff",
            "aaa bbb \r\nccc\r\nddd eee \r\nfff" },
        WrapCase { "lone_lf_kept", 8, "aaa bbb ccc\nx", "aaa bbb \r\nccc\nx" },
        WrapCase { "empty_lines_kept", 8, "a\r\n\r\nb", "a\r\n\r\nb" },
        WrapCase { "double_quotes_not_broken", 10, "ab \"cd ef gh ij\" kl", "ab \r\n\"cd ef gh ij\" \r\nkl" },
        WrapCase { "blank_inside_quotes_skipped", 8, "abc \"d e\" fgh", "abc \r\n\"d e\" \r\nfgh" },
        WrapCase { "single_quotes_not_broken", 10, "ab 'cd ef gh ij' kl", "ab \r\n'cd ef gh ij' \r\nkl" },
        WrapCase {
            "quote_with_no_partner_is_ordinary", 10, "patient's name is long", "patient's \r\nname is \r\nlong" },
        WrapCase { "quotes_do_not_cross_lines", 10, "it's\r\naaa bbb ccc", "it's\r\naaa bbb \r\nccc" },
        WrapCase { "leading_blank_not_a_break", 5, " abcdefgh ij", " abcdefgh \r\nij" },
        WrapCase { "consecutive_blanks_kept", 6, "abcde  fg", "abcde \r\n fg" },
        WrapCase { "width_zero_unchanged", 0, "aaa bbb", "aaa bbb" }),
    [](const ::testing::TestParamInfo<WrapCase>& row) { return std::string(row.param.name); });

TEST(WrapHint, HelpTextAtSixtyFive)
{
    const QString help = QStringLiteral(
        "Enter the patient's date of birth in any of the usual external forms, for example 1/31/1970 or "
        "JAN 31,1970; a two-digit year means the last hundred years.");
    const QString wrapped = text::wrapHint(help, 65);
    const QStringList lines = wrapped.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 65) << line.toStdString();
    EXPECT_EQ(lines.join(QString()), help);
}

// Only CR LF is ever inserted, and lines stay within the width whenever a break character allows it.
TEST(WrapHint, InsertsOnlyBreaksAndKeepsWidthWherePossible)
{
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("abcdefgh   --\t\"'");
    for (int round = 0; round < 500; ++round) {
        QString input;
        const int len = static_cast<int>(rng() % 120);
        for (int i = 0; i < len; ++i)
            input += alphabet.at(static_cast<qsizetype>(rng() % static_cast<unsigned>(alphabet.size())));
        for (const int width : { 40, 50, 55, 65, 7 }) {
            const QString out = text::wrapHint(input, width);
            ASSERT_EQ(QString(out).remove(QStringLiteral("\r\n")), input) << input.toStdString();
            for (const QString& line : out.split(QStringLiteral("\r\n"))) {
                if (line.size() <= width || line.contains(u'"') || line.contains(u'\''))
                    continue;
                // An over-long line may only have break characters at its very start or end.
                for (qsizetype k = 1; k + 1 < line.size(); ++k) {
                    const QChar c = line.at(k);
                    ASSERT_FALSE(c == u' ' || c == u'-' || c == u'\t')
                        << "width " << width << " line '" << line.toStdString() << "'";
                }
            }
        }
    }
}

} // namespace
