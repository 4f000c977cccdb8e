// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Reading the "QZ REG MAIN" answer: the start-up line and the Forms-menu lines.
#include "app/startupline.h"
#include "text/convert.h"
#include "text/pieces.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    QStringList answer;
    bool signedOff;
    int level;
    const char* defaultForm;
    const char* userKey;
};

class StartupLine : public ::testing::TestWithParam<LineCase> { };

TEST_P(StartupLine, ReadsTheFivePieces)
{
    const LineCase& c = GetParam();
    const StartupValues v = readStartupLine(c.answer);
    EXPECT_EQ(v.signedOff, c.signedOff);
    EXPECT_EQ(v.managerLevel, c.level);
    EXPECT_EQ(v.defaultFormName, QString::fromLatin1(c.defaultForm));
    EXPECT_EQ(v.userKey, QString::fromLatin1(c.userKey));
}

INSTANTIATE_TEST_SUITE_P(Lines, StartupLine,
    ::testing::Values(LineCase { "manager", { "1^x^y^ADMISSION^42" }, false, 1, "ADMISSION", "42" },
        LineCase { "zeroAlone", { "0", "HEADER", "ADMISSION" }, true, 0, "", "" },
        LineCase { "zeroLevelIsNotSpecial", { "0^^^A^9" }, false, 0, "A", "9" },
        LineCase { "extraPieces", { "2^^^B^7^more" }, false, 2, "B", "7" }),
    [](const ::testing::TestParamInfo<LineCase>& row) { return row.param.name; });

TEST(StartupLineFailures, ShortOrBadLinesThrow)
{
    EXPECT_THROW(readStartupLine({}), text::EIndexError);
    EXPECT_THROW(readStartupLine({ "1^^^A" }), text::EIndexError); // four pieces
    EXPECT_THROW(readStartupLine({ "x^^^A^9" }), text::EConvertError);
    EXPECT_THROW(readStartupLine({ "" }), text::EConvertError); // every piece of "" is ""
    EXPECT_THROW(readStartupLine({ " 1^^^A^9" }), text::EConvertError);
}

TEST(FormItems, StopAtTheIdLineAndSkipLineOne)
{
    const QList<FormItem> items
        = formItems({ "1^^^A^9", "HEADER", "ADMISSION", "DEMOGRAPHICS", "[ID]", "SSN", "LATER" });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).line, 2);
    EXPECT_EQ(items.at(0).caption, QStringLiteral("ADMISSION"));
    EXPECT_EQ(items.at(1).line, 3);
    EXPECT_EQ(items.at(1).caption, QStringLiteral("DEMOGRAPHICS"));
}

TEST(FormItems, EdgeCases)
{
    EXPECT_TRUE(formItems({ "1^^^A^9", "HEADER" }).isEmpty()); // fewer than three lines
    EXPECT_TRUE(formItems({ "1^^^A^9", "[ID]", "[ID]" }).isEmpty());
    // "[ID]" anywhere in a line stops; a different case does not.
    const QList<FormItem> items = formItems({ "L", "H", "A [id]", "B", "C [ID] D", "E" });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).caption, QStringLiteral("A [id]"));
    EXPECT_EQ(items.at(1).caption, QStringLiteral("B"));
    // With no "[ID]" line everything from line 2 is a form.
    EXPECT_EQ(formItems({ "L", "H", "A", "B" }).size(), 2);
}

} // namespace
