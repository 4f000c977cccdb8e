// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/reg_dictionary.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

using namespace storetest;

namespace {

const server::CivilDate kToday { 2026, 3, 15 };

// A result against its expectation: nullptr means it must be refused.
void expectResult(const xwb::Result<std::string>& result, const char* expected, const std::string& label)
{
    if (expected == nullptr) {
        EXPECT_FALSE(result) << label << " gave " << (result ? result.value() : std::string());
        return;
    }
    ASSERT_TRUE(result) << label << ": " << result.error();
    EXPECT_EQ(result.value(), expected) << label;
}

struct DateCase {
    const char* text;
    const char* stored; // nullptr: refused
};

TEST(Dates, UsualExternalForms)
{
    const DateCase cases[] = {
        { "1/2/1960", "1960-01-02" },
        { "01/02/1960", "1960-01-02" },
        { "1-2-1960", "1960-01-02" },
        { "1960-01-02", "1960-01-02" },
        { "JAN 2,1960", "1960-01-02" },
        { "jan 02, 1960", "1960-01-02" },
        { "January 2 1960", "1960-01-02" },
        { "2 JAN 1960", "1960-01-02" },
        { "SEPT 30,1999", "1999-09-30" },
        { "1/2/60", "1960-01-02" },
        { "1/2/26", "2026-01-02" },
        { "1/2/27", "1927-01-02" }, // two digits never mean the future
        { "2/29/2000", "2000-02-29" },
        { "1960", "1960" },
        { "3/1960", "1960-03" },
        { "MAR 1960", "1960-03" },
        { "T", "2026-03-15" },
        { "NOW", "2026-03-15" },
        { "T+20", "2026-04-04" },
        { "T-15", "2026-02-28" },
        { "JAN 2,1960@14:30", "1960-01-02T14:30" },
        { "1/2/1960@0930", "1960-01-02T09:30" },
        { "2/29/1900", nullptr }, // no leap day in 1900
        { "2/30/2000", nullptr },
        { "13/1/1960", nullptr },
        { "0/1/1960", nullptr },
        { "1/32/1960", nullptr },
        { "1/2/196", nullptr },
        { "FOO 2,1960", nullptr },
        { "JAN FEB 1960", nullptr },
        { "NOV 01,1925@", "1925-11-01" }, // "@" begun and no time typed: the day alone
        { "NOV 01,1925@ ", "1925-11-01" },
        { "1/2/1960 @ ", "1960-01-02" },
        { "13/1/1960@", nullptr }, // a save reads month first only
        { "1/2/1960@25:00", nullptr },
        { "1/2/1960@X", nullptr },
        { "1960@10:00", nullptr },
        { "", nullptr },
        { "12345", nullptr },
    };
    for (const DateCase& c : cases) {
        expectResult(server::parseDate(c.text, kToday), c.stored, c.text);
    }
}

// Dates and times as FileMan users type them. Today is March 15, 2026.
TEST(Dates, FileManTimesAndRelativeDays)
{
    const DateCase cases[] = {
        { "T@2PM", "2026-03-15T14:00" },
        { "@2PM", "2026-03-15T14:00" }, // a time alone is today
        { "@1430", "2026-03-15T14:30" },
        { "@2:30PM", "2026-03-15T14:30" },
        { "@2:30 pm", "2026-03-15T14:30" },
        { "@930", "2026-03-15T09:30" },
        { "@9", "2026-03-15T09:00" },
        { "@9A", "2026-03-15T09:00" },
        { "@12PM", "2026-03-15T12:00" },
        { "@12AM", "2026-03-15T00:00" },
        { "@NOON", "2026-03-15T12:00" },
        { "@MIDNIGHT", "2026-03-15T24:00" }, // the end of the day, as FileMan keeps it
        { "@2400", "2026-03-15T24:00" },
        { "@14:30:15", "2026-03-15T14:30:15" },
        { "NOON", "2026-03-15T12:00" },
        { "midnight", "2026-03-15T24:00" },
        { "NOW", "2026-03-15" },
        { "N", "2026-03-15" },
        { "NOW@8AM", "2026-03-15T08:00" },
        { "TODAY", "2026-03-15" },
        { "TODAY+1", "2026-03-16" },
        { "T+365", "2027-03-15" },
        { "T-366", "2025-03-14" },
        { "T+3@NOON", "2026-03-18T12:00" },
        { "T-1@MIDNIGHT", "2026-03-14T24:00" },
        { "JAN 2,1960@2PM", "1960-01-02T14:00" },
        { "2 JAN 1960@2:30PM", "1960-01-02T14:30" },
        { "1/2/60@0800", "1960-01-02T08:00" },
        { "1960-01-02@23:59", "1960-01-02T23:59" },
        { "1.2.1960", "1960-01-02" },
        { "02/03/1960", "1960-02-03" }, // an ambiguous numeric date stays month first
        { "02.03.1960@NOON", "1960-02-03T12:00" },
        { "@13PM", nullptr },
        { "@0AM", nullptr },
        { "@2401", nullptr },
        { "@24:30", nullptr },
        { "@14:60", nullptr },
        { "@12345", nullptr },
        { "@2:3PM", nullptr },
        { "@NOONISH", nullptr },
        { "@", nullptr },
        { "T+", nullptr },
        { "T+X", nullptr },
        { "T+123456", nullptr },
        { "1960@NOON", nullptr }, // a time needs a whole date
        { "JAN 1960@2PM", nullptr },
    };
    for (const DateCase& c : cases)
        expectResult(server::parseDate(c.text, kToday), c.stored, c.text);
    // What a time was stored as reads back.
    EXPECT_EQ(server::externalDate("2026-03-15T24:00"), "MAR 15,2026@24:00");
    auto back = server::parseDate("MAR 15,2026@24:00", kToday);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), "2026-03-15T24:00");
}

TEST(Dates, SearchReadsNumericDatesEitherWayRound)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "25/12/1960", { "1960-12-25" } }, // no month 25: day first
        { "12/25/1960", { "1960-12-25" } }, // month first as before
        { "02/07/1975", { "1975-02-07", "1975-07-02" } }, // either way a day: month first leads
        { "7/2/1975", { "1975-07-02", "1975-02-07" } },
        { "07/07/1975", { "1975-07-07" } }, // the same day both ways is one
        { "25-12-1960", { "1960-12-25" } },
        { "25/12/60", { "1960-12-25" } },
        { "25/12/1960@10:30", { "1960-12-25T10:30" } },
        { "25/12/1960@", { "1960-12-25" } },
        { "29/2/2000", { "2000-02-29" } },
        { "29/2/1900", {} }, // no such day either way
        { "31/02/1975", {} },
        { "31/31/1975", {} },
        { "0/5/1960", {} }, // day 0 is no day; not May 1960
        { "13/1960", {} }, // month and year only read month first
        { "1960-01-02", { "1960-01-02" } }, // year first is one reading
        { "JAN 2,1960", { "1960-01-02" } },
        { "2 JAN 1960@", { "1960-01-02" } },
        { "FOO", {} },
    };
    for (const auto& [text, dates] : cases)
        EXPECT_EQ(server::searchDates(text, kToday), dates) << text;
}

TEST(Dates, ShownFormReadsBack)
{
    const std::pair<const char*, const char*> cases[] = {
        { "1960-01-02", "JAN 02,1960" },
        { "1960-12", "DEC 1960" },
        { "1960", "1960" },
        { "1960-01-02T14:30", "JAN 02,1960@14:30" },
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(server::externalDate(stored), shown);
        auto back = server::parseDate(shown, kToday);
        ASSERT_TRUE(back) << shown;
        EXPECT_EQ(back.value(), stored);
    }
}

TEST(Identifiers, NamesAndSsns)
{
    const std::pair<const char*, const char*> names[] = {
        { "smith,john", "SMITH,JOHN" }, { "  O'BRIEN , MARY ANN ", "O'BRIEN,MARY ANN" }, { "ST-JOHN,A", "ST-JOHN,A" },
        { "SMITH JOHN", nullptr }, // no comma
        { "SMITH,JOHN,JR", nullptr }, // two commas
        { "SM", nullptr }, { "A,", nullptr }, { ",JOHN", nullptr }, { "SMITH,JOHN2", nullptr },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ,ABCDE", nullptr }, // 32 characters
    };
    for (const auto& [text, expected] : names) {
        expectResult(server::checkPatientName(text), expected, text);
    }
    const std::pair<const char*, const char*> ssns[] = {
        { "123456789", "123456789" },
        { "123-45-6789", "123456789" },
        { "123 45 6789", "123456789" },
        { "12345678", nullptr },
        { "1234567890", nullptr },
        { "12345678X", nullptr },
    };
    for (const auto& [text, expected] : ssns) {
        expectResult(server::checkSsn(text), expected, text);
    }
}

class Values : public StoreTest { };

struct ValueCase {
    const char* ref;
    const char* text;
    const char* stored; // nullptr: refused
};

TEST_F(Values, CheckedByFieldType)
{
    const ValueCase cases[] = {
        { ".02", "M", "M" }, // set of codes by code
        { ".02", "FEMALE", "F" }, // ... or by text
        { ".02", "female", "F" }, { ".02", "X", nullptr }, { ".024", "Transgender Man", "TM" },
        { ".115", "texas", "TEXAS" }, // pointer names an entry, stored in its own spelling
        { ".115", "TEXIS", nullptr }, { ".05", "MARRIED", "MARRIED" }, { ".302", "50", "50" }, // NJ3,0
        { ".302", "1000", nullptr }, { ".302", "5.5", nullptr }, { ".3621", "1234.56", "1234.56" }, // NJ10,2
        { ".3621", "12.345", nullptr }, { ".3621", "abc", nullptr }, { ".114", "AUSTIN", "AUSTIN" },
        { ".114", "PEACHTREE CITY PARCEL RETURN",
            "PEACHTREE CITY PARCEL RETURN" }, // longer than J15, from the ZIP table
        { ".114", "A CITY NAME THAT IS FAR TOO LONG", nullptr }, { ".117", "travis", "TRAVIS" }, // county by name
        { ".091", "A^B", nullptr }, // a caret never
        { ".091", "SAID \"HI\"", nullptr }, // double quotes would shift the client's pieces
        { ".091", "LINE\x01", nullptr }, { ".03", "1/2/1960", "1960-01-02" },
        { ".03", "12/31/1870", nullptr }, // birth dates after 1870
        { ".03", "12/31/1870@23:59", nullptr }, // ... whatever the time of day
        { ".03", "1/1/1871", "1871-01-01" }, { ".03", "T+1", nullptr }, // and not in the future
        { ".03", "1/1/1871@00:01", nullptr }, { ".03", "T-1@2PM", nullptr }, // a birth date takes no time of day
        { ".03", "@2PM", nullptr }, { ".03", "NOON", nullptr }, { ".03", "JAN 2,1960@", "1960-01-02" },
        { ".351", "1/2/2020@14:30", "2020-01-02T14:30" }, // other dates keep theirs
        { ".351", "13/13/2000", nullptr }, { "2.06;.01", "HISPANIC OR LATINO", "HISPANIC OR LATINO" },
        { "1", "SMITH,J", nullptr }, // a multiple takes entries, not a value
    };
    const server::Dictionary& dictionary = db().dictionary();
    for (const ValueCase& c : cases) {
        const server::FieldDef* field = dictionary.find(c.ref);
        ASSERT_NE(field, nullptr) << c.ref;
        expectResult(server::storedValue(db(), *field, c.text, server::localToday()), c.stored,
            std::string(c.ref) + " " + c.text);
    }
}

TEST_F(Values, BirthDateWithATimeSaysWhy)
{
    const server::FieldDef* dob = db().dictionary().find(".03");
    ASSERT_NE(dob, nullptr);
    const auto refused = server::storedValue(db(), *dob, "1/2/1960@2PM", kToday);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "DATE OF BIRTH takes a day without a time of day, not \"1/2/1960@2PM\"");
}

} // namespace

namespace {

// Whatever the postal look-up fills in must pass the save of the fields it fills.
TEST_F(Values, EveryPostalAnswerIsSaveable)
{
    const server::Dictionary& dictionary = db().dictionary();
    const std::pair<const char*, std::vector<const char*>> columns[] = {
        { "city", { ".114", ".216", ".2196", ".336" } },
        { "state", { ".115", ".217", ".337" } },
        { "county", { ".117" } },
    };
    for (const auto& [column, refs] : columns) {
        SQLite::Statement query(db().db(), std::string("SELECT DISTINCT ") + column + " FROM zipcodes");
        int checked = 0;
        while (query.executeStep()) {
            const std::string value = query.getColumn(0).getString();
            for (const char* ref : refs) {
                auto result = server::storedValue(db(), *dictionary.find(ref), value, server::localToday());
                ASSERT_TRUE(result) << ref << " " << value << ": " << result.error();
            }
            ++checked;
        }
        EXPECT_GT(checked, 50) << column;
    }
}

} // namespace
