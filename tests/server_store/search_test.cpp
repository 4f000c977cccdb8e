// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/reg_text.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

using namespace storetest;
using server::pieceOf;

namespace {

class Search : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Known patients beside the generated ones.
        const char* rows[] = {
            "(9001, 'Z0009001', 'QUIXOTE,ALONSO', 'QUIXOTE,ALONSO', 'M', '1960-01-02', '111223333', "
            "'(555) 123-4567', '5551234567', 'x', 'x')",
            "(9002, 'Z0009002', 'QUIXOTE,BEATRIZ', 'QUIXOTE,BEATRIZ', 'F', '1960-01-02', '111224444', "
            "'555.987.6543', '5559876543', 'x', 'x')",
            "(9003, 'Z0009003', 'QUIXANO,CARLA', 'QUIXANO,CARLA', 'F', '1961-05-06', '111225555', "
            "'555-123-4567', '5551234567', 'x', 'x')",
            // Birthdays that a numeric date reads either way round, and a local number 447-0188 that one
            // holds after its area code and the other begins with.
            "(9004, 'Z0009004', 'PANZA,DORA', 'PANZA,DORA', 'F', '1975-03-08', '111226666', "
            "'(512) 447-0188', '5124470188', 'x', 'x')",
            "(9005, 'Z0009005', 'PANZA,ELENA', 'PANZA,ELENA', 'F', '1975-08-03T08:15', '111227777', "
            "'447-018-8123', '4470188123', 'x', 'x')",
            "(9006, 'Z0009006', 'PANZA,FELIPE', 'PANZA,FELIPE', 'M', '1960-12-25', '111228888', "
            "'', '', 'x', 'x')",
        };
        for (const char* row : rows)
            db().db().exec(std::string("INSERT INTO patients (id, hrn, name, name_key, sex, dob, ssn, phone, "
                                       "phone_digits, created_at, updated_at) VALUES ")
                + row);
    }

    std::vector<std::string> mode(const std::string& search) { return alist("", search, false); }
    std::vector<std::string> letter(const std::string& letterText) { return alist(letterText, "", true); }
    std::vector<std::string> alist(const std::string& first, const std::string& second, bool third)
    {
        std::vector<xwb::Param> params { literal(first), literal(second) };
        if (third)
            params.push_back(literal(""));
        return lines("QZ REG ALIST", params);
    }
    static std::vector<std::string> names(const std::vector<std::string>& lines)
    {
        std::vector<std::string> out;
        out.reserve(lines.size());
        for (const std::string& line : lines)
            out.push_back(pieceOf(line, '^', 2));
        return out;
    }
};

struct SearchCase {
    const char* what;
    const char* search;
    std::vector<std::string> names;
};

TEST_F(Search, EachModeFindsItsPatients)
{
    const SearchCase cases[] = {
        { "name prefix", "2:^QUIXOTE^^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "name with first name", "2:^quixote, b^^", { "QUIXOTE,BEATRIZ" } },
        { "name prefix spans surnames", "2:^QUIX^^", { "QUIXANO,CARLA", "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "hrn", "1:Z0009002^^^", { "QUIXOTE,BEATRIZ" } },
        { "hrn in lower case", "1:z0009003^^^", { "QUIXANO,CARLA" } },
        { "ssn with dashes", "1:111-22-3333^^^", { "QUIXOTE,ALONSO" } },
        { "ssn digits", "1:111225555^^^", { "QUIXANO,CARLA" } },
        { "hrn is exact, not a prefix", "1:Z000900^^^", {} },
        { "date of birth", "3:^^JAN 2,1960^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "date of birth numeric", "3:^^1/2/1960^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "not a date", "3:^^FOO^", {} },
        { "phone as typed elsewhere", "4:^^^555-123-4567", { "QUIXANO,CARLA", "QUIXOTE,ALONSO" } },
        { "phone digits only", "4:^^^5551234567", { "QUIXANO,CARLA", "QUIXOTE,ALONSO" } },
        { "phone with dots", "4:^^^555.123.4567", { "QUIXANO,CARLA", "QUIXOTE,ALONSO" } },
        { "phone with country code", "4:^^^1 (555) 987-6543", { "QUIXOTE,BEATRIZ" } },
        { "placeholder left in the box", "2:^<Lastname,[first MI Title]>^^", {} },
        { "no mode chosen", "", {} },
        { "empty box", "2:^^^", {} },
        { "text in the wrong position", "2:QUIXOTE^^^", {} },
        { "too few phone digits", "4:^^^555", {} },
        // Numeric dates as the hint gives them, day first, beside the month-first reading.
        { "date day first", "3:^^25/12/1960^", { "PANZA,FELIPE" } },
        { "date month first", "3:^^12/25/1960^", { "PANZA,FELIPE" } },
        { "date day first with a time", "3:^^25/12/1960@10:30^", { "PANZA,FELIPE" } },
        { "date day first, two-digit year", "3:^^25-12-60^", { "PANZA,FELIPE" } },
        { "date either way round finds both days", "3:^^03/08/1975^", { "PANZA,DORA", "PANZA,ELENA" } },
        { "the other way round, the same two", "3:^^8/3/1975^", { "PANZA,DORA", "PANZA,ELENA" } },
        { "date neither way round", "3:^^31/02/1975^", {} },
        // "@" begun, no time typed.
        { "date with a bare @", "3:^^JAN 2,1960@^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "date with @ and a blank", "3:^^JAN 2,1960@ ^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "numeric date with a bare @", "3:^^1/2/1960@^", { "QUIXOTE,ALONSO", "QUIXOTE,BEATRIZ" } },
        { "date with @ and no time of day", "3:^^JAN 2,1960@XY^", {} },
        // Seven digits: the local number without its area code, or the start of a number.
        { "local number", "4:^^^447-0188", { "PANZA,DORA", "PANZA,ELENA" } },
        { "local number digits", "4:^^^4470188", { "PANZA,DORA", "PANZA,ELENA" } },
        { "local number with blanks", "4:^^^447 0188", { "PANZA,DORA", "PANZA,ELENA" } },
        { "local number of a shared phone", "4:^^^123-4567", { "QUIXANO,CARLA", "QUIXOTE,ALONSO" } },
        { "six digits are a start only", "4:^^^447018", { "PANZA,ELENA" } },
        { "eight digits are a start only", "4:^^^24470188", {} },
        { "ten digits are the whole number", "4:^^^512-447-0188", { "PANZA,DORA" } },
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(names(mode(c.search)), c.names) << c.what;
}

// The ID/HRN box takes what VistA's own patient look-up takes in its one box.
TEST_F(Search, IdBoxReadsWhatTheVistaLookUpTakes)
{
    // The last four digits below belong to no other patient of the file, so each reading's result is exact.
    for (const char* lastFour : { "3333", "4444", "5555", "8888" })
        ASSERT_EQ(count(std::string("SELECT COUNT(*) FROM patients WHERE substr(ssn, -4) = '") + lastFour + "'"), 1)
            << lastFour;
    const SearchCase cases[] = {
        { "name", "1:QUIXOTE,BEATRIZ^^^", { "QUIXOTE,BEATRIZ" } },
        { "last name and first initial", "1:QUIXOTE,A^^^", { "QUIXOTE,ALONSO" } },
        { "name in lower case, blank after the comma", "1:quixote, b^^^", { "QUIXOTE,BEATRIZ" } },
        { "last name alone", "1:PANZA^^^", { "PANZA,DORA", "PANZA,ELENA", "PANZA,FELIPE" } },
        { "full SSN", "1:111-22-5555^^^", { "QUIXANO,CARLA" } },
        { "last four of the SSN", "1:3333^^^", { "QUIXOTE,ALONSO" } },
        { "last four with blanks around", "1: 8888 ^^^", { "PANZA,FELIPE" } },
        { "initial and last four", "1:Q4444^^^", { "QUIXOTE,BEATRIZ" } },
        { "initial in lower case", "1:p8888^^^", { "PANZA,FELIPE" } },
        { "initial of another name", "1:P4444^^^", {} },
        { "ID/HRN as before", "1:Z0009005^^^", { "PANZA,ELENA" } },
        { "three digits are nothing", "1:333^^^", {} },
        { "five digits are no last four", "1:23333^^^", {} },
        { "two letters and four digits", "1:QU4444^^^", {} },
        { "letters with digits are no name", "1:QUIX1^^^", {} },
        { "the placeholder", "1:<ID/HRN>^^^", {} },
    };
    for (const SearchCase& c : cases)
        EXPECT_EQ(names(mode(c.search)), c.names) << c.what;
    // The answer lines are the usual patient result lines, whichever reading found them.
    EXPECT_EQ(mode("1:Q3333^^^"), mode("1:Z0009001^^^"));
    EXPECT_EQ(mode("1:QUIXOTE,ALONSO^^^"), mode("2:^QUIXOTE,ALONSO^^"));
}

TEST_F(Search, ResultLineCarriesTheKey)
{
    std::vector<std::string> found = mode("1:Z0009001^^^");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "Z0009001 (9001)^QUIXOTE,ALONSO^JAN 02,1960^(555) 123-4567");
}

TEST_F(Search, PartialBirthDateSearchesTheWholeYear)
{
    std::vector<std::string> found = mode("3:^^1961^");
    EXPECT_NE(std::find(found.begin(), found.end(), mode("1:Z0009003^^^").front()), found.end());
    for (const std::string& line : found)
        EXPECT_NE(pieceOf(line, '^', 3).find("1961"), std::string::npos) << line;
}

TEST_F(Search, LetterSearchIsOrderedByNameAndCapped)
{
    SQLite::Statement insert(db().db(),
        "INSERT INTO patients (hrn, name, name_key, ssn, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 'x', 'x')");
    for (int i = 0; i < 250; ++i) {
        std::string name = "YZ" + std::string(1, static_cast<char>('A' + (i * 7) % 26)) + ",PAT " + std::to_string(i);
        insert.bind(1, "Y" + std::to_string(i));
        insert.bind(2, name);
        insert.bind(3, name);
        insert.bind(4, std::to_string(222000000 + i));
        insert.exec();
        insert.reset();
    }
    std::vector<std::string> found = names(letter("Y"));
    ASSERT_EQ(found.size(), 200u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    for (const std::string& name : found)
        EXPECT_EQ(name[0], 'Y');
    EXPECT_EQ(names(mode("2:^Y^^")), found);
    EXPECT_EQ(names(letter("q")), names(mode("2:^Q^^")));
    EXPECT_TRUE(letter("1").empty());
}

// A search made of two look-ups (both readings of a date, start and end of a phone number) still gives
// each patient once, in name order, and no more than the cap.
TEST_F(Search, TwoWaySearchesAreMergedOrderedAndCapped)
{
    SQLite::Statement insert(db().db(),
        "INSERT INTO patients (hrn, name, name_key, dob, ssn, phone_digits, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, 'x', 'x')");
    for (int i = 0; i < 300; ++i) {
        std::string name = "WQ" + std::string(1, static_cast<char>('A' + (i * 11) % 26)) + ",PAT " + std::to_string(i);
        insert.bind(1, "W" + std::to_string(i));
        insert.bind(2, name);
        insert.bind(3, name);
        insert.bind(4, i % 2 == 0 ? "1988-03-04" : "1988-04-03");
        insert.bind(5, std::to_string(333000000 + i));
        insert.bind(6, i % 2 == 0 ? "4447778" + std::to_string(100 + i) : std::string("9194447778"));
        insert.exec();
        insert.reset();
    }
    for (const char* search : { "3:^^3/4/1988^", "4:^^^444-7778" }) {
        std::vector<std::string> found = names(mode(search));
        ASSERT_EQ(found.size(), 200u) << search;
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end())) << search;
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << search;
        // Both look-ups contribute: names of either half are among the first 200.
        int even = 0;
        for (const std::string& name : found)
            even += std::stoi(name.substr(name.find(' ') + 1)) % 2 == 0 ? 1 : 0;
        EXPECT_GT(even, 0) << search;
        EXPECT_LT(even, 200) << search;
    }
}

TEST_F(Search, PriorPatientIsTheUsersLastOne)
{
    EXPECT_TRUE(mode("5: ^ ^ ^ ").empty());
    lines("QZ REG NEW PT", "^ADMISSION");
    lines("QZ REG GPD", "ADMISSION^9002^QUIXOTE,BEATRIZ");
    EXPECT_EQ(names(mode("5: ^ ^ ^ ")), (std::vector<std::string> { "QUIXOTE,BEATRIZ" }));
    // Another user's last patient is theirs alone.
    mUser.duz = std::stoll(text("SELECT duz FROM users WHERE manager = 1"));
    EXPECT_TRUE(mode("5: ^ ^ ^ ").empty());
}

TEST_F(Search, PolicyNumberFindsItsPatient)
{
    db().db().exec("INSERT INTO insurance_policies (patient_id, company, policy_number, created_at) "
                   "VALUES (9003, 'DEMO SENIOR ADVANTAGE', 'POL-77', 'x')");
    EXPECT_EQ(names(mode("1:POL-77^^^")), (std::vector<std::string> { "QUIXANO,CARLA" }));
}

} // namespace

namespace {

// What a save stores must be found by the search, however the clerk punctuated it either time.
struct SavedSearchCase {
    const char* ref;
    const char* caption;
    const char* saved;
    const char* search;
};

TEST_F(Search, WhatASaveStoresIsFoundAgain)
{
    const SavedSearchCase cases[] = {
        { ".131", "PHONE NUMBER [RESIDENCE]", "1 (512) 555-0199", "4:^^^512-555-0199" },
        { ".131", "PHONE NUMBER [RESIDENCE]", "1-512-555-0188", "4:^^^1-512-555-0188" },
        { ".131", "PHONE NUMBER [RESIDENCE]", "512-555-0177 X123", "4:^^^5125550177" },
        { ".131", "PHONE NUMBER [RESIDENCE]", "512-555-0166x9", "4:^^^512 555 0166 X9" },
        { ".131", "PHONE NUMBER [RESIDENCE]", "(512) 555-0155", "4:^^^512555" },
        { ".03", "DATE OF BIRTH", "3/4/1950", "3:^^MAR 4,1950^" },
        { ".03", "DATE OF BIRTH", "3/5/1950", "3:^^3/5/1950@10:00^" },
    };
    std::int64_t id = std::stoll(text("SELECT MIN(id) FROM patients"));
    for (const SavedSearchCase& c : cases) {
        const std::string key = std::to_string(id++);
        lines("QZ REG GPD", "ADMISSION^" + key + "^");
        std::vector<std::string> answer = lines("QZ REG SAVE",
            std::vector<xwb::Param> {
                list({ { "1", std::string(c.caption) + "^" + c.ref + "^" + c.saved + "^" + key } }) });
        ASSERT_FALSE(answer.empty()) << c.saved;
        EXPECT_EQ(answer[0].rfind("Saved for", 0), 0u) << c.saved << ": " << answer[0];
        std::vector<std::string> found = mode(c.search);
        bool hit = false;
        for (const std::string& line : found)
            hit = hit || pieceOf(pieceOf(line, '(', 2), ')', 1) == key;
        EXPECT_TRUE(hit) << "saved " << c.saved << ", searched " << c.search;
    }
}

} // namespace
