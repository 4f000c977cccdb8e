// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "bytes.h"
#include "xwb/cipher.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace xwb;
using xwbtest::printable;
using xwbtest::sourcePath;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string allPrintable()
{
    std::string s;
    for (int c = 32; c < 127; ++c)
        s.push_back(static_cast<char>(c));
    return s;
}

} // namespace

TEST(Cipher, WorkedExamples)
{
    struct Case {
        const char* plain;
        int identifier;
        int associator;
        const char* cipherText;
    };
    const std::vector<Case> cases = {
        { "ABC123;XYZ789!", 4, 12, R"(#;jP%\|wN<[0SnX+)" },
        { "OR CPRS GUI CHART", 1, 20, R"( TNcjCN"cmDlcj`PN[3)" },
    };
    const Cipher& pad = Cipher::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(pad.encrypt(c.plain, c.identifier, c.associator), c.cipherText);
        EXPECT_EQ(pad.decrypt(c.cipherText), c.plain);
    }
}

TEST(Cipher, BuiltInPadIsTheDataFile)
{
    Result<Cipher> fromFile = Cipher::fromFile(sourcePath("data/xwb-cipher-tables.txt"));
    ASSERT_TRUE(fromFile) << fromFile.error();
    EXPECT_EQ(Cipher::standard().text(), readFile(sourcePath("data/xwb-cipher-tables.txt")));
    const std::string text = allPrintable() + "^\x01";
    for (int i = 1; i <= Cipher::kRows; ++i) {
        for (int a = 1; a <= Cipher::kRows; ++a) {
            if (i == a)
                continue;
            ASSERT_EQ(fromFile.value().encrypt(text, i, a), Cipher::standard().encrypt(text, i, a)) << i << "," << a;
        }
    }
}

TEST(Cipher, EveryRowPairRoundTrips)
{
    const Cipher& pad = Cipher::standard();
    const std::string text = allPrintable() + "^\t\x7f\xe9";
    for (int i = 1; i <= Cipher::kRows; ++i) {
        for (int a = 1; a <= Cipher::kRows; ++a) {
            if (i == a)
                continue;
            const std::string enc = pad.encrypt(text, i, a);
            ASSERT_EQ(enc.size(), text.size() + 2);
            EXPECT_EQ(enc.front(), static_cast<char>(i + 31));
            EXPECT_EQ(enc.back(), static_cast<char>(a + 31));
            // '^' and bytes outside the rows pass through unchanged.
            EXPECT_EQ(enc[1 + '^' - 32], '^');
            EXPECT_EQ(enc.substr(96, 4), text.substr(95, 4));
            ASSERT_EQ(pad.decrypt(enc), text) << i << "," << a;
        }
    }
}

TEST(Cipher, RandomRowsDifferAndVary)
{
    const Cipher& pad = Cipher::standard();
    std::set<std::pair<char, char>> seen;
    for (int n = 0; n < 400; ++n) {
        const std::string enc = pad.encrypt("ZZACCESS1;ZZVERIFY1!");
        ASSERT_NE(enc.front(), enc.back());
        ASSERT_GE(enc.front(), ' ');
        ASSERT_LE(enc.front(), static_cast<char>(20 + 31));
        ASSERT_GE(enc.back(), ' ');
        ASSERT_LE(enc.back(), static_cast<char>(20 + 31));
        EXPECT_EQ(pad.decrypt(enc), "ZZACCESS1;ZZVERIFY1!");
        seen.insert({ enc.front(), enc.back() });
    }
    // 380 possible pairs; 400 draws landing on only a handful would mean the rows are not random.
    EXPECT_GT(seen.size(), 100u);
}

TEST(Cipher, DecryptOfOddInput)
{
    const Cipher& pad = Cipher::standard();
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "", "" },
        { "#", "" },
        { "#+", "" },
        { "~abc~", "" }, // row numbers far outside 1..20
        { "\x1f"
          "abc"
          "+",
            "" }, // row 0
        { "#^+", "^" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pad.decrypt(c.input), c.expected) << printable(c.input);
}

TEST(Cipher, RejectsBadRowNumbers)
{
    const Cipher& pad = Cipher::standard();
    for (auto [i, a] : std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 21 }, { 5, 5 }, { -3, 2 } })
        EXPECT_THROW((void)pad.encrypt("x", i, a), std::invalid_argument) << i << "," << a;
}

TEST(Cipher, VariantPadCannotReadCommunityText)
{
    Result<Cipher> variant = Cipher::fromFile(sourcePath("data/xwb-cipher-tables-variant.txt"));
    ASSERT_TRUE(variant) << variant.error();
    const std::string plain = "ZZACCESS1;ZZVERIFY1!";
    for (int i = 1; i <= Cipher::kRows; ++i) {
        const int a = i % Cipher::kRows + 1;
        const std::string enc = Cipher::standard().encrypt(plain, i, a);
        EXPECT_NE(variant.value().decrypt(enc), plain) << i << "," << a;
        EXPECT_EQ(variant.value().decrypt(variant.value().encrypt(plain, i, a)), plain);
    }
}

TEST(Cipher, LoadingChecksEveryRow)
{
    const std::string good = readFile(sourcePath("data/xwb-cipher-tables.txt"));
    ASSERT_EQ(good.size(), 1900u);
    const auto row = [&](int r) { return good.substr(static_cast<std::size_t>(r) * 95, 94); };
    const auto withRow = [&](int r, const std::string& replacement) {
        std::string t = good;
        t.replace(static_cast<std::size_t>(r) * 95, 94, replacement);
        return t;
    };
    std::string crlf;
    for (int r = 0; r < 20; ++r)
        crlf += row(r) + "\r\n";
    std::string duplicate = row(3);
    duplicate[10] = duplicate[11];
    std::string caret = row(7);
    caret[0] = '^';
    std::string control = row(9);
    control[5] = '\t';

    struct Case {
        const char* name;
        std::string text;
        const char* why; // nullptr: loads
    };
    const std::vector<Case> cases = {
        { "the data file", good, nullptr },
        { "without the final LF", good.substr(0, good.size() - 1), nullptr },
        { "CR LF line ends", crlf, nullptr },
        { "empty", "", "0 rows" },
        { "19 rows", good.substr(0, std::size_t { 19 } * 95), "19 rows" },
        { "21 rows", good + row(0) + "\n", "more than" },
        { "short row", withRow(2, row(2).substr(0, 93)), "row 3 has 93 bytes" },
        { "long row", withRow(4, row(4) + "x"), "row 5 has 95 bytes" },
        { "repeated character", withRow(3, duplicate), "row 4 holds" },
        { "caret in a row", withRow(7, caret), "row 8 holds byte 94" },
        { "control byte in a row", withRow(9, control), "row 10 holds byte 9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Cipher> loaded = Cipher::fromText(c.text);
        if (!c.why) {
            ASSERT_TRUE(loaded) << loaded.error();
            EXPECT_EQ(loaded.value().encrypt("OR CPRS GUI CHART", 1, 20), R"( TNcjCN"cmDlcj`PN[3)");
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_NE(loaded.error().find(c.why), std::string::npos) << loaded.error();
        }
    }
    Result<Cipher> missing = Cipher::fromFile(sourcePath("data/no-such-table.txt"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}
