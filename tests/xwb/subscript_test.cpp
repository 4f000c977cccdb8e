// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/subscript.h"

#include <gtest/gtest.h>

using namespace xwb;

TEST(Subscripts, AcceptsMSyntax)
{
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        { "0", { "0" } },
        { "1", { "1" } },
        { "12.5", { "12.5" } },
        { "-3", { "-3" } },
        { ".5", { ".5" } },
        { "-.25", { "-.25" } },
        { R"("TEXT",1,0)", { "TEXT", "1", "0" } },
        { R"("A",1)", { "A", "1" } },
        { R"("say ""hi""")", { R"(say "hi")" } },
        { R"("")", { "" } },
        { R"("""")", { "\"" } },
        { R"("a,b","c)d")", { "a,b", "c)d" } },
        { R"("$J",1)", { "$J", "1" } },
    };
    for (const Case& c : cases) {
        Result<std::vector<std::string>> parsed = parseSubscripts(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), c.parts) << c.text;
    }
}

TEST(Subscripts, RefusesAnythingElse)
{
    // None of these may reach an evaluator: expressions, variables, non-canonical numbers, bad quoting.
    const std::vector<const char*> cases = {
        "",
        "01",
        "1.50",
        "1.",
        "-0",
        "+1",
        "1E2",
        "0.5",
        "-",
        ".",
        "$J",
        "DUZ",
        "X",
        "@X",
        "$$FN^RTN",
        "1+1",
        R"("open)",
        R"("a""b)",
        R"("a"b)",
        R"("a",)",
        R"(,1)",
        "1,,2",
        " 1",
        "1 ",
        R"("a" )",
        R"(1,"a)",
    };
    for (const char* text : cases) {
        Result<std::vector<std::string>> parsed = parseSubscripts(text);
        EXPECT_FALSE(parsed) << "accepted: " << text;
    }
}
