// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What a save refuses beyond a value's type: every refused value at once, a value changed by someone else since
// it was loaded, a new patient who may already be on file; and what the audit keeps of refusals and loads.
#include "tests/server_store/fixture.h"

#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_duplicates.h"
#include "server/reg_loaded.h"
#include "server/reg_patients.h"
#include "server/reg_refusal.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <ctime>

using namespace storetest;

namespace {

xwb::Param saveList(const std::vector<std::string>& entries)
{
    std::vector<std::pair<std::string, std::string>> mult;
    for (std::size_t i = 0; i < entries.size(); ++i)
        mult.emplace_back(std::to_string(i + 1), entries[i]);
    return list(mult);
}

class GuardedSave : public FirstPatientTest {
protected:
    void SetUp() override
    {
        FirstPatientTest::SetUp();
        SQLite::Statement manager(db().db(), "SELECT duz, name FROM users WHERE manager = 1");
        ASSERT_TRUE(manager.executeStep());
        mOther.duz = manager.getColumn(0).getInt64();
        mOther.name = manager.getColumn(1).getString();
        mOther.managerLevel = 1;
    }

    // The second clerk: another user with a session of their own.
    server::ProcResult otherCall(const std::string& name, const std::vector<xwb::Param>& params)
    {
        return server::runRegistration(db(), mOther, mOtherSession, name, params);
    }
    void otherLoads() { otherCall("QZ REG GPD", { literal("ADMISSION^" + mKey + "^") }); }
    void otherSaves(const std::vector<std::string>& entries)
    {
        server::ProcResult result = otherCall("QZ REG SAVE", { saveList(entries) });
        ASSERT_EQ(result.kind, server::ProcResult::Kind::Array) << result.refusal;
    }
    void load() { lines("QZ REG GPD", "ADMISSION^" + mKey + "^"); }
    std::string remarks()
    {
        return text("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id "
                    "WHERE f.file = '2' AND f.number = '.091' AND v.patient_id = "
            + mKey);
    }

    std::vector<std::string> twin(const std::string& ssn, const std::string& marker = {})
    {
        std::vector<std::string> entries { field("NAME", ".01", mName, ""),
            field("SEX", ".02", mSex == "M" ? "MALE" : "FEMALE", ""),
            field("DATE OF BIRTH", ".03", server::externalDate(mDob), ""),
            field("SOCIAL SECURITY NUMBER", ".09", ssn, "") };
        if (!marker.empty())
            entries.push_back(marker);
        return entries;
    }

    server::UserInfo mOther;
    server::RegSession mOtherSession;
};

TEST_F(GuardedSave, EveryRefusedValueIsNamedAtOnce)
{
    load();
    const std::string answer = refusedSave({ field("SEX", ".02", "Q", mKey), field("CITY", ".114", "AUSTIN", mKey),
        field("DATE OF BIRTH", ".03", "2/30/1960", mKey), field("STATE", ".115", "ATLANTIS", mKey) });
    EXPECT_EQ(answer.rfind("Not saved: ", 0), 0u) << answer;
    EXPECT_TRUE(has(answer, "SEX: \"Q\" is not one of its choices")) << answer;
    EXPECT_TRUE(has(answer, "\"2/30/1960\" is not a date")) << answer;
    EXPECT_TRUE(has(answer, "STATE: \"ATLANTIS\" is not an entry")) << answer;
    EXPECT_FALSE(has(answer, "CITY")) << answer;
    EXPECT_TRUE(has(answer, "Nothing was changed.")) << answer;
    EXPECT_NE(text("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE f.number = '.114' "
                   "AND f.file = '2' AND v.patient_id = "
                  + mKey),
        "AUSTIN");

    // A new patient's refused identity field is named with its reason, not again as missing.
    const std::string fresh = refusedSave({ field("NAME", ".01", "NOCOMMA", ""), field("SEX", ".02", "F", ""),
        field("DATE OF BIRTH", ".03", "1/2/1960", "") });
    EXPECT_TRUE(has(fresh, "NAME must be written LAST,FIRST")) << fresh;
    EXPECT_TRUE(has(fresh, "missing: SOCIAL SECURITY NUMBER")) << fresh;
    EXPECT_FALSE(has(fresh, "missing: NAME")) << fresh;
}

TEST_F(GuardedSave, ManyRefusalsFitTheSegmentAndCountTheRest)
{
    std::vector<std::string> entries;
    for (const char* ref : { ".05", ".08", ".115", ".093", ".117", ".301", ".3192", ".02", ".03", "1901", ".212" }) {
        const server::FieldDef* f = db().dictionary().find(ref);
        ASSERT_NE(f, nullptr) << ref;
        entries.push_back(field(f->name, ref, "NO SUCH CHOICE AT ALL FOR THIS FIELD", mKey));
    }
    const std::string answer = refusedSave(entries);
    EXPECT_LE(answer.size(), 255u) << answer;
    EXPECT_TRUE(has(answer, " more. Nothing was changed.")) << answer;
}

TEST(JoinReasons, WholeReasonsThenACount)
{
    struct Case {
        const char* what;
        std::vector<std::string> reasons;
        std::size_t room;
        std::string joined;
    };
    const Case cases[] = {
        { "none", {}, 40, "" },
        { "one", { "A is bad" }, 40, "A is bad" },
        { "all fit", { "A is bad", "B is bad" }, 40, "A is bad; B is bad" },
        { "the last fits without a count", { "AAAAAAAAAA", "BBBBBBBBBB" }, 22, "AAAAAAAAAA; BBBBBBBBBB" },
        { "counted", { "AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC" }, 30, "AAAAAAAAAA; and 2 more" },
        { "one too long", { std::string(50, 'X') }, 20, std::string(17, 'X') + "..." },
        { "first too long, more after", { std::string(50, 'X'), "B" }, 30, std::string(15, 'X') + "...; and 1 more" },
    };
    for (const Case& c : cases) {
        const std::string joined = server::joinReasons(c.reasons, c.room);
        EXPECT_EQ(joined, c.joined) << c.what;
        EXPECT_LE(joined.size(), c.room) << c.what;
    }
}

TEST_F(GuardedSave, RefusalsAndLoadsAreAudited)
{
    load();
    const auto auditOf = [&](const char* action) {
        // Loads are audited by a write nobody waits for; a job run after it is committed no earlier.
        writer().run([](server::Database&) { return true; });
        return text("SELECT duz || '|' || IFNULL(patient, '') || '|' || new FROM audit WHERE action = '"
            + std::string(action) + "' ORDER BY id DESC LIMIT 1");
    };
    EXPECT_EQ(auditOf("load"), std::to_string(mUser.duz) + "|" + mKey + "|ADMISSION");
    refusedSave({ field("SEX", ".02", "Q", mKey) });
    EXPECT_EQ(
        auditOf("refused save"), std::to_string(mUser.duz) + "|" + mKey + "|SEX: \"Q\" is not one of its choices");
    // A malformed list and a new patient's refusal are audited too; a new patient has no key yet.
    refusedSave({ "NAME^.01^DOE,JANE^^extra" });
    EXPECT_TRUE(has(auditOf("refused save"), "4 pieces")) << auditOf("refused save");
    refusedSave({ field("NAME", ".01", "DOE,JANE", "") });
    EXPECT_EQ(auditOf("refused save").rfind(std::to_string(mUser.duz) + "||a new patient needs", 0), 0u)
        << auditOf("refused save");
    // Loading through the form with the key is a load as well, and so is a manager's ad hoc list.
    lines("QZ REG NEW PT", mKey + "^DEMOGRAPHICS");
    EXPECT_EQ(auditOf("load"), std::to_string(mUser.duz) + "|" + mKey + "|DEMOGRAPHICS");
    ASSERT_EQ(otherCall("QZ REG AHF", { list({ { "0", mKey }, { "1", "REMARKS(.091):DEMOG" } }) }).kind,
        server::ProcResult::Kind::Array);
    EXPECT_EQ(auditOf("load"), std::to_string(mOther.duz) + "|" + mKey + "|ad hoc field list");
}

TEST_F(GuardedSave, AChangeOverAnotherClerksChangeIsRefused)
{
    load();
    otherLoads();
    otherSaves({ field("REMARKS", ".091", "CALLED BY THE MANAGER", mKey) });

    const std::string answer = refusedSave({ field("REMARKS", ".091", "CALLED BY THE CLERK", mKey),
        field("PHONE NUMBER [CELLULAR]", ".134", "512-555-0100", mKey) });
    EXPECT_TRUE(has(answer, "REMARKS was changed by " + mOther.name + " at ")) << answer;
    EXPECT_TRUE(has(answer, "after you loaded the patient; select the patient again")) << answer;
    EXPECT_FALSE(has(answer, "CELLULAR")) << answer;
    EXPECT_EQ(remarks(), "CALLED BY THE MANAGER");

    // A field nobody else touched saves; so does typing what is on file now.
    save({ field("PHONE NUMBER [CELLULAR]", ".134", "512-555-0100", mKey),
        field("REMARKS", ".091", "CALLED BY THE MANAGER", mKey) });

    // Loading again shows the new value, and then the clerk's change is taken.
    load();
    save({ field("REMARKS", ".091", "CALLED BY THE CLERK", mKey) });
    EXPECT_EQ(remarks(), "CALLED BY THE CLERK");
}

// The audit keeps UTC; a clerk reads the server's local time.
TEST(LostUpdate, WhenIsShownInLocalTime)
{
    const char* saved = std::getenv("TZ");
    const std::string before = saved == nullptr ? std::string() : saved;
    const std::pair<const char*, const char*> cases[] = {
        { "UTC0", "DEC 20,2026@08:40" },
        { "EST5", "DEC 20,2026@03:40" },
        { "XYZ-10", "DEC 20,2026@18:40" },
    };
    for (const auto& [zone, shown] : cases) {
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_EQ(server::localWhen("2026-12-20T08:40:59Z"), shown) << zone;
    }
    EXPECT_EQ(server::localWhen("yesterday"), "yesterday");
    if (saved == nullptr)
        unsetenv("TZ");
    else
        setenv("TZ", before.c_str(), 1);
    tzset();
}

TEST_F(GuardedSave, OwnSavesAreNoConflict)
{
    load();
    save({ field("REMARKS", ".091", "FIRST", mKey) });
    save({ field("REMARKS", ".091", "SECOND", mKey) });
    EXPECT_EQ(remarks(), "SECOND");
}

// A change to a patient on file needs what this session was shown of that field; without it another clerk's
// change would be overwritten unseen.
TEST_F(GuardedSave, AChangeThisSessionWasNotShownIsRefused)
{
    const std::string other = text("SELECT MAX(id) FROM patients");
    // A form of the site that lacks REMARKS, so a load on it shows the patient but not the field.
    const std::string without = text("SELECT name FROM forms WHERE owner IS NULL AND id NOT IN (SELECT ff.form_id "
                                     "FROM form_fields ff JOIN fields f ON f.id = ff.field_id WHERE f.file = '2' "
                                     "AND f.number = '.091') ORDER BY id LIMIT 1");
    ASSERT_FALSE(without.empty());
    using Steps = std::vector<std::pair<const char*, std::string>>; // procedure, literal
    struct Case {
        const char* what;
        Steps before;
        std::string value; // saved into REMARKS of the first patient
        bool saved;
    };
    const std::string onFile = "ON FILE";
    const Case cases[] = {
        { "no load in this session", {}, "BLIND", false },
        { "another patient loaded", { { "QZ REG GPD", "ADMISSION^" + other + "^" } }, "BLIND", false },
        { "a form without a patient after the load",
            { { "QZ REG GPD", "ADMISSION^" + mKey + "^" }, { "QZ REG NEW PT", "^ADMISSION" } }, "BLIND", false },
        { "the patient loaded on a form without the field", { { "QZ REG NEW PT", mKey + "^" + without } }, "BLIND",
            false },
        { "the patient loaded", { { "QZ REG GPD", "ADMISSION^" + mKey + "^" } }, "SEEN", true },
        { "the patient's form requested with the key", { { "QZ REG NEW PT", mKey + "^ADMISSION" } }, "SEEN", true },
        { "another patient, then this one again",
            { { "QZ REG GPD", "ADMISSION^" + other + "^" }, { "QZ REG GPD", "ADMISSION^" + mKey + "^" } }, "SEEN",
            true },
        { "what is on file already, without a load", {}, onFile, true },
    };
    for (const Case& c : cases) {
        // The manager clerk puts the value on file; each case then starts a session of its own.
        otherLoads();
        otherSaves({ field("REMARKS", ".091", onFile, mKey) });
        server::RegSession session;
        for (const auto& [procedure, param] : c.before)
            ASSERT_EQ(server::runRegistration(db(), mUser, session, procedure, { literal(param) }).kind,
                server::ProcResult::Kind::Array)
                << c.what << ": " << procedure;
        const server::ProcResult result = server::runRegistration(
            db(), mUser, session, "QZ REG SAVE", { saveList({ field("REMARKS", ".091", c.value, mKey) }) });
        if (c.saved) {
            EXPECT_EQ(result.kind, server::ProcResult::Kind::Array) << c.what << ": " << result.refusal;
            EXPECT_EQ(remarks(), c.value) << c.what;
        } else {
            ASSERT_EQ(result.kind, server::ProcResult::Kind::Refused) << c.what;
            EXPECT_TRUE(has(result.refusal, "REMARKS was not loaded for this patient in this session"))
                << c.what << ": " << result.refusal;
            EXPECT_TRUE(has(result.refusal, "select the patient again")) << c.what << ": " << result.refusal;
            EXPECT_EQ(remarks(), onFile) << c.what;
        }
    }
}

// A session that registered a patient has seen what it wrote, and only that.
TEST_F(GuardedSave, ARegistrationCountsAsShownForWhatItWrote)
{
    ASSERT_EQ(
        save({ field("NAME", ".01", "ZZBLIND,NEW", ""), field("SEX", ".02", "FEMALE", ""),
                 field("DATE OF BIRTH", ".03", "1/2/1961", ""), field("SOCIAL SECURITY NUMBER", ".09", "666123987", ""),
                 field("REMARKS", ".091", "AT REGISTRATION", "") })
            .at(0)
            .rfind("New patient registered", 0),
        0u);
    const std::string key = text("SELECT id FROM patients WHERE ssn = '666123987'");
    save({ field("REMARKS", ".091", "AFTER REGISTRATION", key), field("NAME", ".01", "ZZBLIND,RENAMED", key) });
    const std::string refused = refusedSave({ field("PHONE NUMBER [CELLULAR]", ".134", "512-555-0100", key) });
    EXPECT_TRUE(has(refused, "PHONE NUMBER [CELLULAR] was not loaded")) << refused;
}

TEST_F(GuardedSave, ChangesToIdentifyingFieldsAreGuardedToo)
{
    load();
    otherLoads();
    otherSaves({ field("PHONE NUMBER [RESIDENCE]", ".131", "(512) 555-0111", mKey) });
    const std::string answer = refusedSave({ field("PHONE NUMBER [RESIDENCE]", ".131", "(512) 555-0122", mKey) });
    EXPECT_TRUE(has(answer, "PHONE NUMBER [RESIDENCE] was changed by " + mOther.name)) << answer;
}

TEST_F(GuardedSave, APossibleDuplicateIsShownThenRegisteredOnConfirmation)
{
    const std::int64_t before = count("SELECT COUNT(*) FROM patients");
    const std::string answer = refusedSave(twin("111-22-3333"));
    const std::string candidate
        = mHrn + " (" + mKey + ") " + mName + ", " + server::externalDate(mDob) + ", SSN ending " + mSsn.substr(5);
    EXPECT_EQ(answer, std::string("Possible duplicate: ") + candidate + ". Not saved.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), before);

    // A confirmation that names another patient confirms nothing.
    EXPECT_EQ(refusedSave(twin("111-22-3333", "[RegisterAnyway]^999999")), answer);

    std::vector<std::string> saved = save(twin("111-22-3333", "[RegisterAnyway]^" + mKey));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0].rfind("New patient registered: " + mName, 0), 0u) << saved[0];
    const std::string twinKey = text("SELECT id FROM patients WHERE ssn = '111223333'");
    ASSERT_FALSE(twinKey.empty());
    EXPECT_EQ(text("SELECT duz || '|' || new FROM audit WHERE action = 'register anyway' AND patient = " + twinKey),
        std::to_string(mUser.duz) + "|possible duplicate of " + mHrn);

    // A third registration is asked again: the confirmation covered only the patient seen then.
    const std::string third = refusedSave(twin("444-55-6666", "[RegisterAnyway]^" + mKey));
    EXPECT_TRUE(has(third, "(" + mKey + ")")) << third;
    EXPECT_TRUE(has(third, "(" + twinKey + ")")) << third;
    save(twin("444-55-6666", "[RegisterAnyway]^" + mKey + "," + twinKey));
}

TEST_F(GuardedSave, OnlyTheSameNameSexAndBirthDayAsks)
{
    std::vector<std::string> otherSex = twin("111-22-3334");
    otherSex[1] = field("SEX", ".02", mSex == "M" ? "FEMALE" : "MALE", "");
    save(otherSex);
    std::vector<std::string> otherDay = twin("111-22-3335");
    otherDay[2] = field("DATE OF BIRTH", ".03", "1/1/1900", "");
    save(otherDay);
    // An edit of a patient on file is no registration; the marker is ignored there.
    load();
    save({ field("REMARKS", ".091", "SEEN", mKey), "[RegisterAnyway]^1" });
}

TEST(Duplicates, ARefusalListsWhatFitsAndCountsTheRest)
{
    std::vector<server::PatientRow> rows;
    for (int i = 1; i <= 10; ++i) {
        server::PatientRow row;
        row.id = 1000000 + i;
        row.hrn = server::formatHrn(row.id);
        row.name = "ABCDEFGHIJKLMNOP,QRSTUVWXYZABCD";
        row.sex = "F";
        row.dob = "1960-01-02";
        row.ssn = i % 2 == 0 ? "123456789" : "";
        rows.push_back(row);
    }
    const server::DuplicateRefusal refusal = server::duplicateRefusal(rows);
    EXPECT_LE(refusal.text.size(), 255u) << refusal.text;
    ASSERT_FALSE(refusal.shown.empty());
    const std::string more = "; and " + std::to_string(rows.size() - refusal.shown.size()) + " more. Not saved.";
    EXPECT_EQ(refusal.text.substr(refusal.text.size() - more.size()), more) << refusal.text;
    EXPECT_TRUE(has(refusal.text, "(1000001) ABCDEFGHIJKLMNOP,QRSTUVWXYZABCD, JAN 02,1960, no SSN")) << refusal.text;
    EXPECT_TRUE(server::confirmedAll(refusal, { refusal.shown.begin(), refusal.shown.end() }));
    EXPECT_FALSE(server::confirmedAll(refusal, { refusal.shown.begin() + 1, refusal.shown.end() }));
}

TEST(Duplicates, TheMarkerLineIsTakenOutOfTheList)
{
    xwb::Param param = list({ { "1", "NAME^.01^DOE,J^" }, { "7", "[RegisterAnyway]^12,x,34\r" } });
    auto seen = server::takeRegisterAnyway(param);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (std::set<std::int64_t> { 12, 34 }));
    ASSERT_EQ(param.mult.size(), 1u);
    EXPECT_EQ(param.mult[0].first, "1");
    EXPECT_FALSE(server::takeRegisterAnyway(param).has_value());
}

} // namespace
