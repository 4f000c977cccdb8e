// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What the audits answer the security officer: who searched for what (without whole SSNs), and one patient's
// or one user's events of both audits in time order.
#include "tests/server_store/fixture.h"

#include "server/auditreport.h"
#include "server/reg_audit.h"
#include "server/reg_commit.h"
#include "server/reg_procs.h"
#include "server/securityaudit.h"

#include <SQLiteCpp/SQLiteCpp.h>

using namespace storetest;

namespace {

// Tests call the procedures as a client would, then read the audit tables or the report. Since
// audit rows are written behind the call, settle() has to come between the two; search() includes
// it.
class Audit : public StoreTest {
protected:
    // The audit of a call is a write nobody waits for; a job run after it is committed no earlier.
    void settle()
    {
        // The job changes nothing. It is run for its wait alone: when it returns, the audit writes
        // queued before it can be read from another connection.
        writer().run([](server::Database&) { return true; });
    }

    std::vector<std::string> search(const std::string& letter, const std::string& text)
    {
        // The call takes the letter and the typed text as two separate parameters; a test fills
        // one and leaves the other empty.
        std::vector<std::string> found
            = lines("QZ REG ALIST", std::vector<xwb::Param> { literal(letter), literal(text) });
        settle();
        return found;
    }

    std::string lastSearch() { return text("SELECT new FROM audit WHERE action = 'search' ORDER BY id DESC LIMIT 1"); }
    // Counts the patients recorded as shown by the newest search, which hang on the id of its
    // audit row. Another search in between would change the answer.
    std::int64_t listedUnderLastSearch()
    {
        return count("SELECT COUNT(*) FROM audit_found WHERE audit_id = (SELECT MAX(id) FROM audit WHERE action = "
                     "'search')");
    }

    // Joins action and detail into one text per event, so that a whole report can be compared or
    // printed at once.
    static std::vector<std::string> shown(const std::vector<server::AuditEvent>& events)
    {
        std::vector<std::string> out;
        out.reserve(events.size());
        for (const server::AuditEvent& e : events)
            out.push_back(e.action + "|" + e.detail);
        return out;
    }
};

TEST_F(Audit, SearchesAreRecordedWithoutWholeSsns)
{
    const std::string ssn = text("SELECT ssn FROM patients ORDER BY id LIMIT 1");
    const std::string name = text("SELECT name FROM patients ORDER BY id LIMIT 1");
    struct Case {
        const char* what;
        std::string letter;
        std::string search;
        std::string recorded; // before ": N found"
    };
    // The digit before the colon picks the kind of search and the pieces after it hold the typed
    // value, in a place of its own for each kind. An SSN such as 123456789 is kept as
    // "***-**-6789" with or without dashes, while four typed digits stay. The escape character
    // turns into a blank.
    const Case cases[] = {
        { "name", "", "2:^" + name + "^^", "name \"" + name + "\"" },
        { "whole SSN with dashes", "", "1:" + ssn.substr(0, 3) + "-" + ssn.substr(3, 2) + "-" + ssn.substr(5) + "^^^",
            "ID/HRN \"***-**-" + ssn.substr(5) + "\"" },
        { "whole SSN as digits", "", "1:" + ssn + "^^^", "ID/HRN \"***-**-" + ssn.substr(5) + "\"" },
        { "last four stay as typed", "", "1:" + ssn.substr(5) + "^^^", "ID/HRN \"" + ssn.substr(5) + "\"" },
        { "initial and last four", "", "1:X" + ssn.substr(5) + "^^^", "ID/HRN \"X" + ssn.substr(5) + "\"" },
        { "date of birth", "", "3:^^1/2/1960^", "date of birth \"1/2/1960\"" },
        { "phone keeps its digits", "", "4:^^^512-555-0100", "phone \"512-555-0100\"" },
        { "letter", "S", "", "letter \"S\"" },
        { "prior patient", "", "5:^^^", "prior patient" },
        { "control characters", "", "2:^AB\x1b[2JC^^", "name \"AB [2JC\"" },
        { "no mode", "", "SMITH", "search \"SMITH\"" },
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = search(c.letter, c.search);
        // The count in the audit must be the number of lines the caller received, so each row also
        // ties the record to the answer given.
        EXPECT_EQ(lastSearch(), c.recorded + ": " + std::to_string(found.size()) + " found") << c.what;
        EXPECT_EQ(
            text("SELECT duz FROM audit WHERE action = 'search' ORDER BY id DESC LIMIT 1"), std::to_string(mUser.duz))
            << c.what;
        // All searches so far are joined and looked through, not just the newest, so a whole SSN
        // in any earlier row would also show.
        EXPECT_FALSE(has(text("SELECT group_concat(new) FROM audit WHERE action = 'search'"), ssn)) << c.what;
        // Patients are listed one by one up to and including the limit; one more and none is
        // listed, not a shortened list.
        EXPECT_EQ(
            listedUnderLastSearch(), found.size() <= server::kListedFinds ? static_cast<std::int64_t>(found.size()) : 0)
            << c.what;
    }
    // A browse of a long list keeps its text and count; the patients it showed are not listed one by one.
    const std::vector<std::string> browse = search("", "2:^^^"); // nothing typed: nothing found
    EXPECT_TRUE(browse.empty());
    std::string letter;
    // Takes the first letter with more patients than the limit, so the test does not depend on
    // which names the demo data holds. If no letter has enough, the assertion below stops the
    // test.
    for (char c = 'A'; c <= 'Z' && letter.empty(); ++c)
        if (count(std::string("SELECT COUNT(*) FROM patients WHERE name LIKE '") + c + "%'")
            > static_cast<std::int64_t>(server::kListedFinds))
            letter = std::string(1, c);
    ASSERT_FALSE(letter.empty());
    EXPECT_GT(search(letter, "").size(), server::kListedFinds);
    EXPECT_EQ(listedUnderLastSearch(), 0);
}

TEST_F(Audit, APatientsReportHasEveryLoadSaveRefusalAndSearchThatShowedThem)
{
    const std::string key = text("SELECT MIN(id) FROM patients");
    const std::int64_t id = std::stoll(key);
    const std::string hrn = text("SELECT hrn FROM patients WHERE id = " + key);
    const std::string name = text("SELECT name FROM patients WHERE id = " + key);
    const std::string other = text("SELECT MAX(id) FROM patients");
    search("", "2:^" + name + "^^");
    lines("QZ REG GPD", "ADMISSION^" + key + "^");
    save({ "REMARKS^.091^FIRST VISIT^" + key });
    refusedSave({ "SEX^.02^Q^" + key });
    lines("QZ REG GPD", "ADMISSION^" + other + "^"); // another patient: not in this report
    // Finds nobody, so it has no patient to belong to and must stay out of the report, though the
    // same user made it.
    search("", "2:^ZZNOBODY^^");
    settle();

    server::AuditQuery query;
    query.patient = id;
    const std::vector<server::AuditEvent> events = server::auditReport(db(), query);
    const std::vector<std::string> got = shown(events);
    // Stops here on a wrong count because the lines below index the four entries directly.
    ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
    // rfind with position 0 tests for a beginning. The number found is left open, since other
    // patients may match the name, but this patient's HRN must be in the detail.
    EXPECT_TRUE(got[0].rfind("search|name \"" + name + "\": ", 0) == 0 && has(got[0], hrn)) << got[0];
    EXPECT_EQ(got[1], "load|form ADMISSION");
    EXPECT_EQ(got[2].rfind("edit|REMARKS: ", 0), 0u) << got[2];
    // Both shapes are accepted because the edit shows the old value only if there was one, and the
    // demo patient may or may not have had remarks.
    EXPECT_TRUE(has(got[2], "-> FIRST VISIT") || got[2] == "edit|REMARKS: FIRST VISIT") << got[2];
    EXPECT_EQ(got[3], "refused save|SEX: \"Q\" is not one of its choices");
    for (const server::AuditEvent& e : events) {
        EXPECT_EQ(e.user, mUser.name + " (" + std::to_string(mUser.duz) + ")");
        // The times are texts of one fixed form in UTC, so comparing them as strings compares them
        // in time.
        EXPECT_LE(events.front().at, e.at);
    }
    EXPECT_EQ(events[1].where, hrn);

    // A time range: nothing before the first event, everything up to the last.
    query.to = "2000-01-01T00:00:00Z";
    EXPECT_TRUE(server::auditReport(db(), query).empty());
    // Both ends belong to the range: with the times of the first and last event as its limits, all
    // four are still reported.
    query.to = events.back().at;
    query.from = events.front().at;
    EXPECT_EQ(server::auditReport(db(), query).size(), 4u);
    // Another user's events on the patient are not this user's.
    query.duz = mUser.duz + 1000;
    EXPECT_TRUE(server::auditReport(db(), query).empty());
}

TEST_F(Audit, AUsersReportJoinsBothAuditsInTimeOrder)
{
    const std::string key = text("SELECT MIN(id) FROM patients");
    // Sign-on rows as the sign-on writes them, one before and one after the registration work.
    server::recordSecurityEvent(db(), 1, "10.1.2.3", mUser.duz, "signon");
    // 4102444800 is the start of 2100 and the 1 above is a second after the start of 1970, so the
    // two sign-on rows enclose the registration events whenever the test runs. Both are written
    // before those events, so the order in the report must come from the time, not from the order
    // of writing.
    server::recordSecurityEvent(db(), 4102444800, "10.1.2.3", mUser.duz, "signon failed", "wrong verify code");
    server::recordSecurityEvent(db(), 2, "10.9.9.9", mUser.duz + 1, "signon"); // someone else
    search("S", "");
    lines("QZ REG GPD", "ADMISSION^" + key + "^");
    settle();

    server::AuditQuery query;
    query.duz = mUser.duz;
    const std::vector<std::string> got = shown(server::auditReport(db(), query));
    ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "signon|");
    EXPECT_EQ(got[1].rfind("search|letter \"S\": ", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "load|form ADMISSION");
    EXPECT_EQ(got[3], "signon failed|wrong verify code");
    const std::vector<server::AuditEvent> events = server::auditReport(db(), query);
    // For a sign-on the place is the network address, where a load gives the patient's HRN.
    EXPECT_EQ(events[0].where, "10.1.2.3");
    EXPECT_EQ(events[0].at, "1970-01-01T00:00:01Z");

    // The range starts a day before the row dated 2100, so only that one is left: the limits apply
    // to the security audit too.
    query.from = *server::auditTime("2099-12-31", false);
    EXPECT_EQ(
        shown(server::auditReport(db(), query)), (std::vector<std::string> { "signon failed|wrong verify code" }));
}

TEST(AuditTime, WhatTheOfficerTypesIsReadAsUtc)
{
    // The flag tells whether the text ends a range. Parts not typed are then filled up to the last
    // second, otherwise with zeros: "2027-01-03 14:05" ends at 14:05:59. Seconds that were typed
    // stay as they are. Month 13, hour 24 and other forms give no value rather than a guess.
    const std::tuple<const char*, bool, std::optional<std::string>> cases[] = {
        { "2027-01-03", false, "2027-01-03T00:00:00Z" },
        { "2027-01-03", true, "2027-01-03T23:59:59Z" },
        { "2027-01-03T14:05", false, "2027-01-03T14:05:00Z" },
        { "2027-01-03 14:05", true, "2027-01-03T14:05:59Z" },
        { "2027-01-03T14:05:09Z", true, "2027-01-03T14:05:09Z" },
        { "2027-13-03", false, std::nullopt },
        { "2027-01-03T24:00", false, std::nullopt },
        { "3/1/2027", false, std::nullopt },
        { "yesterday", false, std::nullopt },
        { "", false, std::nullopt },
    };
    for (const auto& [typed, end, read] : cases)
        EXPECT_EQ(server::auditTime(typed, end), read) << typed;
}

} // namespace
