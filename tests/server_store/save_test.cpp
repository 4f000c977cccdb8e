// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/reg_dictionary.h"
#include "server/reg_text.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace storetest;
using server::pieceOf;

namespace {

struct Policy {
    std::string company = "DEMO SENIOR ADVANTAGE";
    std::string group = "G-100";
    std::string policy = "POL-123";
    std::string plan = "TRICARE";
    std::string coverage;
    std::string effective = "NOW";
    std::string expires;
    std::string signature = "SigonFile^Yes";
    std::string zip = "78701";
    std::string state = "TEXAS";
};

// An insurance block exactly as the insurance form writes it.
std::vector<std::string> block(const Policy& p)
{
    return {
        "[Insurance]",
        "InsCo^2.312;.01^" + p.company + "^^DIC(36,^0",
        "GrpPlan^2.312;.18^" + p.group + "^^IBA(355.3,^0",
        "Policy#^2.312;1^" + p.policy + "^^^0",
        "PlanType^^" + p.plan,
        "TypeCov^IBE(355.33;40.09^" + p.coverage + "^^IBA(355.3,^0",
        "EffDate^2.312;8^" + p.effective + "^^^0",
        "ExpDate^^" + p.expires + "^^^0",
        p.signature,
        "Employer^2.312;2.015^ACME^^^0",
        "BillingAddr^2.312;.02^1 MAIN ST^^^0",
        "BillAddr2^2.312;.03^^^^0",
        "BillPostalCode^2.312;.07^" + p.zip + "^^^0",
        "BillCity^2.312;.05^AUSTIN^^^",
        "BillCntyProv^^TRAVIS^^^0",
        "BillState^2.312;.06^" + p.state + "^^DIC(5,^0",
        "[EndInsurance]",
    };
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Save : public FirstPatientTest {
protected:
    // Everything a save can write, as one text.
    std::string snapshot()
    {
        std::string all;
        for (const char* sql :
            { "SELECT id, hrn, name, sex, dob, ssn, phone, phone_digits FROM patients", "SELECT * FROM patient_values",
                // Refusals, loads and searches are audited; they change no data.
                "SELECT * FROM audit WHERE action NOT IN ('refused save', 'load', 'search')",
                "SELECT * FROM multiple_entries", "SELECT * FROM multiple_values", "SELECT * FROM insurance_policies",
                "SELECT duz, last_patient FROM users" }) {
            SQLite::Statement query(db().db(), sql);
            while (query.executeStep()) {
                for (int i = 0; i < query.getColumnCount(); ++i)
                    all += query.getColumn(i).getString() + "|";
                all += "\n";
            }
        }
        return all;
    }

    std::vector<std::string> newPatient(const std::string& name, const std::string& ssn)
    {
        return { field("NAME", ".01", name, ""), field("SEX", ".02", "FEMALE", ""),
            field("DATE OF BIRTH", ".03", "3/4/1971", ""), field("SOCIAL SECURITY NUMBER", ".09", ssn, "") };
    }

    std::string valueOf(const std::string& key, const std::string& ref)
    {
        return text("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE f.file = '2' AND "
                    "f.number = '"
            + ref + "' AND v.patient_id = " + key);
    }

    // A change to a patient on file is made to what this session was shown.
    void loadPatient() { lines("QZ REG GPD", "ADMISSION^" + mKey + "^"); }
};

struct RefusalCase {
    const char* what;
    std::vector<std::string> lines;
    const char* says;
};

TEST_F(Save, RefusedSavesChangeNothing)
{
    const std::string k = mKey;
    lines("QZ REG GPD", "ADMISSION^" + k + "^");
    auto withKey = [&](const std::vector<std::string>& extra) {
        return join({ field("PHONE NUMBER [RESIDENCE]", ".131", "555-000-1111", k) }, extra);
    };
    Policy badCompany;
    badCompany.company = "NOT A COMPANY";
    Policy badPlan;
    badPlan.plan = "TRICARE^EXTRA";
    Policy badZip;
    badZip.zip = "7870";
    Policy controlled;
    controlled.policy = "POL\x01-9";
    Policy backwards;
    backwards.effective = "1/1/2020";
    backwards.expires = "1/1/2019";
    std::vector<std::string> openBlock = block(Policy {});
    openBlock.pop_back();

    const RefusalCase cases[] = {
        { "a field sent twice",
            join(newPatient("DOE,JANE", "321654987"), { field("DATE OF BIRTH", ".03", "2/30/1971", "") }),
            "DATE OF BIRTH was sent twice" },
        { "impossible date",
            { field("NAME", ".01", "DOE,JANE", ""), field("SEX", ".02", "F", ""),
                field("DATE OF BIRTH", ".03", "2/30/1971", ""),
                field("SOCIAL SECURITY NUMBER", ".09", "321654987", "") },
            "DATE OF BIRTH: \"2/30/1971\" is not a date" },
        { "birth in the future", withKey({ field("DATE OF BIRTH", ".03", "T+1", k) }), "not in the future" },
        { "set of codes", withKey({ field("SEX", ".02", "UNKNOWN", k) }), "not one of its choices" },
        { "bad pointer", withKey({ field("STATE", ".115", "ATLANTIS", k) }), "\"ATLANTIS\" is not an entry" },
        { "caret in a value", withKey({ "REMARKS^.091^A^B^" + k }), "has 5" },
        { "double quote", withKey({ field("REMARKS", ".091", "SAID \"NO\"", k) }), "double quotes" },
        { "missing identifiers", { field("NAME", ".01", "DOE,JANE", "") },
            "missing: SEX, DATE OF BIRTH, SOCIAL SECURITY NUMBER" },
        { "bad name", newPatient("DOE JANE", "321654987"), "LAST,FIRST" },
        { "short ssn", newPatient("DOE,JANE", "32165498"), "9 digits" },
        { "duplicate ssn", newPatient("DOE,JANE", mSsn), "" },
        { "ssn taken by another patient",
            { field("SOCIAL SECURITY NUMBER", ".09", text("SELECT ssn FROM patients WHERE id = " + k + " + 1"), k) },
            "is already on file for" },
        { "emptying an identifier", withKey({ field("SOCIAL SECURITY NUMBER", ".09", "", k) }), "may not be emptied" },
        { "caption of another field", withKey({ field("CITY", ".116", "78701", k) }), "is not the caption" },
        { "unknown field", withKey({ field("FOO", "9.99", "X", k) }), "is not a field" },
        { "sub-field as a field", withKey({ field("ALIAS", "2.01;.01", "X", k) }), "is not a field" },
        { "two patients", withKey({ field("CITY", ".114", "AUSTIN", "") }), "different patients" },
        { "unknown key", { field("CITY", ".114", "AUSTIN", "999999") }, "no patient has the key" },
        { "entry value", withKey({ "ETHNICITY INFORMATION(2.06;.01):MARTIAN^" }), "\"MARTIAN\" is not an entry" },
        { "entry without its first field", withKey({ "ALIAS SSN(2.01;1):123456789^" }), "needs ALIAS" },
        { "entry line cut by a caret", withKey({ "ALIAS(2.01;.01):DOE^JOHN^" }), "is not CAPTION(field):value" },
        { "entry of two multiples", withKey({ "ALIAS(2.01;.01):DOE,J^RACE INFORMATION(2.02;.01):ASIAN^" }),
            "two multiples" },
        { "insurance company", withKey(block(badCompany)), "\"NOT A COMPANY\" is not an entry" },
        { "insurance line cut by a caret", withKey(block(badPlan)), "PlanType line has pieces that don't fit" },
        { "insurance zip", withKey(block(badZip)), "is not a ZIP code" },
        { "insurance dates", withKey(block(backwards)), "expiration date is before" },
        { "insurance control character", withKey(block(controlled)), "policy number may not hold control" },
        { "insurance block left open", withKey(openBlock), "has no [EndInsurance]" },
        { "insurance tag", withKey({ "[Insurance]", "Copay^^SELF", "[EndInsurance]" }), "no item" },
        { "long value quoted in the reason", withKey({ field("SEX", ".02", std::string(400, 'Q'), k) }), "SEX: " },
        { "control characters", withKey({ field("SEX", ".02", "M\r\nALE\x04", k) }),
            "SEX: \"M  ALE \" is not one of its choices. Nothing" },
    };
    for (const RefusalCase& c : cases) {
        const std::string before = snapshot();
        const std::string answer = refusedSave(c.lines);
        EXPECT_EQ(answer.rfind("Not saved: ", 0), 0u) << c.what << ": " << answer;
        EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer;
        // The refusal goes out in a segment of 255 bytes; its ending must survive.
        EXPECT_LE(answer.size(), 255u) << c.what;
        EXPECT_NE(answer.find("Nothing was changed."), std::string::npos) << c.what << ": " << answer;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
}

TEST_F(Save, DuplicateSsnNamesThePatientOnFile)
{
    const std::string answer = refusedSave(newPatient("DOE,JANE", server::formatSsn(mSsn)));
    EXPECT_NE(answer.find("SOCIAL SECURITY NUMBER " + server::formatSsn(mSsn) + " is already on file for " + mName
                  + " (" + mHrn + ")"),
        std::string::npos)
        << answer;
}

TEST_F(Save, NewPatientIsRegisteredAndAudited)
{
    std::vector<std::string> answer = save(join(newPatient("doe, jane", "321-65-4987"),
        { field("CITY", ".114", "AUSTIN", ""), field("STATE", ".115", "texas", "") }));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0].rfind("New patient registered: DOE,JANE (Z", 0), 0u) << answer[0];
    const std::string key = text("SELECT id FROM patients WHERE ssn = '321654987'");
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(text("SELECT sex || dob || name_key FROM patients WHERE id = " + key), "F1971-03-04DOE,JANE");
    EXPECT_EQ(valueOf(key, ".115"), "TEXAS");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE patient = " + key
                  + " AND action = 'new patient' AND old IS NULL "
                    "AND duz = "
                  + std::to_string(mUser.duz)),
        6);
    EXPECT_EQ(text("SELECT new FROM audit WHERE patient = " + key + " AND field = '.09'"), "321654987");
    EXPECT_EQ(mSession.lastPatient, std::stoll(key));
    // The new patient is found at once.
    std::vector<std::string> found
        = lines("QZ REG ALIST", std::vector<xwb::Param> { literal(""), literal("1:321654987^^^") });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(pieceOf(found[0], '^', 2), "DOE,JANE");
}

TEST_F(Save, ChangedPhoneIsWrittenAuditedAndFound)
{
    loadPatient();
    const std::string oldPhone = text("SELECT phone FROM patients WHERE id = " + mKey);
    std::vector<std::string> answer = save({ field("PHONE NUMBER [RESIDENCE]", ".131", "(512) 555-0199", mKey) });
    EXPECT_EQ(answer[0], "Saved for " + mName + " (" + mHrn + ").");
    EXPECT_EQ(answer[1], "1 value written, 0 entries and 0 insurance policies added.");
    SQLite::Statement audit(
        db().db(), "SELECT duz, patient, field, old, new, action, at FROM audit ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(audit.executeStep());
    EXPECT_EQ(audit.getColumn(0).getInt64(), mUser.duz);
    EXPECT_EQ(audit.getColumn(1).getString(), mKey);
    EXPECT_EQ(audit.getColumn(2).getString(), ".131");
    EXPECT_EQ(audit.getColumn(3).getString(), oldPhone);
    EXPECT_EQ(audit.getColumn(4).getString(), "(512) 555-0199");
    EXPECT_EQ(audit.getColumn(5).getString(), "edit");
    EXPECT_EQ(audit.getColumn(6).getString().size(), std::string("2026-01-01T00:00:00Z").size());

    std::vector<std::string> found
        = lines("QZ REG ALIST", std::vector<xwb::Param> { literal(""), literal("4:^^^512.555.0199") });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(pieceOf(pieceOf(found[0], '(', 2), ')', 1), mKey);
    std::vector<std::string> loaded = lines("QZ REG GPD", "ADMISSION^" + mKey + "^");
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "PHONE NUMBER [RESIDENCE]^(512) 555-0199"), loaded.end());

    // Saving the same value again writes nothing.
    const std::int64_t audits = count("SELECT COUNT(*) FROM audit");
    answer = save({ field("PHONE NUMBER [RESIDENCE]", ".131", "(512) 555-0199", mKey) });
    EXPECT_EQ(answer[1], "No value was different from what is on file.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits);
}

TEST_F(Save, CodesAreStoredByCodeAndShownByText)
{
    loadPatient();
    save({ field("VETERAN (Y/N)?", "1901", "YES", mKey), field("SEX", ".02", "F", mKey) });
    EXPECT_EQ(valueOf(mKey, "1901"), "Y");
    EXPECT_EQ(text("SELECT sex FROM patients WHERE id = " + mKey), "F");
    std::vector<std::string> loaded = lines("QZ REG GPD", "ADMISSION^" + mKey + "^");
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "VETERAN (Y/N)?^YES"), loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "SEX^FEMALE"), loaded.end());
}

TEST_F(Save, EntriesAndPoliciesAttachToTheFieldLinesPatient)
{
    loadPatient();
    std::vector<std::string> list = { field("CITY", ".114", "AUSTIN", mKey),
        field("ALIAS", "1", "DOE,JOHNNY", mKey), // the box's echo of the entry
        "ALIAS(2.01;.01):DOE,JOHNNY^ALIAS SSN(2.01;1):987-65-4321^",
        "ETHNICITY INFORMATION(2.06;.01):HISPANIC OR LATINO^METHOD OF "
        "COLLECTION(2.06;.02):SELF IDENTIFICATION^",
        "" }; // an Add without any value
    list = join(list, block(Policy {}));
    std::vector<std::string> answer = save(list);
    EXPECT_EQ(answer[0], "Saved for " + mName + " (" + mHrn + ").")
        << answer[0] << " / " << (answer.size() > 1 ? answer[1] : "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM multiple_entries WHERE patient_id = " + mKey), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies WHERE patient_id = " + mKey), 1);
    EXPECT_EQ(text("SELECT company || '/' || plan_type || '/' || signature_on_file || '/' || billing_zip FROM "
                   "insurance_policies WHERE patient_id = "
                  + mKey),
        "DEMO SENIOR ADVANTAGE/TRICARE/YES/78701");
    EXPECT_EQ(text("SELECT length(effective_date) FROM insurance_policies WHERE patient_id = " + mKey), "10");
    std::vector<std::string> loaded = lines("QZ REG GPD", "ADMISSION^" + mKey + "^");
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "ALIAS^DOE,JOHNNY"), loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "ETHNICITY INFORMATION^HISPANIC OR LATINO"), loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "INSURANCE TYPE^DEMO SENIOR ADVANTAGE"), loaded.end());
}

TEST_F(Save, EntriesWithoutFieldLinesGoToTheSessionPatientOnly)
{
    const std::string entry = "ALIAS(2.01;.01):ROE,RICHARD^";
    // After a new-patient start there is no patient to attach to.
    std::string refusal = refusedSave({ entry });
    EXPECT_NE(refusal.find("belong to no patient"), std::string::npos) << refusal;
    lines("QZ REG GPD", "ADMISSION^" + mKey + "^");
    std::vector<std::string> answer = save({ entry });
    EXPECT_EQ(answer[0], "Saved for " + mName + " (" + mHrn + ").");
    EXPECT_EQ(count("SELECT COUNT(*) FROM multiple_entries WHERE patient_id = " + mKey), 1);
    // The next new-patient start forgets that patient again.
    lines("QZ REG NEW PT", "^ADMISSION");
    refusal = refusedSave({ entry });
    EXPECT_NE(refusal.find("belong to no patient"), std::string::npos) << refusal;
    EXPECT_EQ(count("SELECT COUNT(*) FROM multiple_entries WHERE patient_id = " + mKey), 1);
}

TEST_F(Save, LinesAreReadInSubscriptOrder)
{
    loadPatient();
    // The insurance block arrives in reverse wire order; its subscripts still put it in order.
    std::vector<std::string> lines = block(Policy {});
    std::vector<std::pair<std::string, std::string>> mult;
    mult.emplace_back("1", field("CITY", ".114", "AUSTIN", mKey));
    for (std::size_t i = lines.size(); i-- > 0;)
        mult.emplace_back(std::to_string(i + 3), lines[i]);
    std::vector<std::string> answer = this->lines("QZ REG SAVE", std::vector<xwb::Param> { list(mult) });
    EXPECT_EQ(answer[0], "Saved for " + mName + " (" + mHrn + ").") << answer[0];
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies WHERE patient_id = " + mKey), 1);

    server::ProcResult refused
        = call("QZ REG SAVE", std::vector<xwb::Param> { list({ { "x1", field("CITY", ".114", "AUSTIN", mKey) } }) });
    EXPECT_EQ(refused.kind, server::ProcResult::Kind::Refused);
    EXPECT_NE(refused.refusal.find("not a number"), std::string::npos) << refused.refusal;
    refused = call("QZ REG SAVE",
        std::vector<xwb::Param> {
            list({ { "1", field("CITY", ".114", "A", mKey) }, { "1", field("CITY", ".114", "B", mKey) } }) });
    EXPECT_EQ(refused.kind, server::ProcResult::Kind::Refused);
    EXPECT_NE(refused.refusal.find("twice"), std::string::npos) << refused.refusal;
}

TEST_F(Save, EmptyListsAndEmptyBlocksSaveNothing)
{
    loadPatient();
    EXPECT_EQ(save({}), (std::vector<std::string> { "Nothing to save: no field was changed." }));
    EXPECT_EQ(lines("QZ REG SAVE", std::vector<xwb::Param> {}),
        (std::vector<std::string> { "Nothing to save: no field was changed." }));
    Policy empty;
    empty = Policy { "", "", "", "", "", "NOW", "", "SigonFile^^", "", "" };
    std::vector<std::string> emptyBlock = block(empty);
    // The form's fixed texts (employer, addresses) are filled above; clear them for a truly empty block.
    emptyBlock[9] = "Employer^2.312;2.015^^^^0";
    emptyBlock[10] = "BillingAddr^2.312;.02^^^^0";
    emptyBlock[13] = "BillCity^2.312;.05^^^^";
    emptyBlock[14] = "BillCntyProv^^^^^0";
    std::vector<std::string> answer = save(join({ field("CITY", ".114", "AUSTIN", mKey) }, emptyBlock));
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[2], "An insurance block with nothing filled in was left out.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies"), 0);
}

} // namespace

namespace {

// Many sessions, each on its own connection, saving at once: their saves share commits, yet each is
// all or nothing on its own.
TEST_F(Save, ConcurrentSessionsKeepEachSaveWhole)
{
    constexpr int kSessions = 24;
    std::vector<std::vector<std::string>> answers(kSessions);
    std::vector<std::thread> threads;
    threads.reserve(kSessions);
    for (int t = 0; t < kSessions; ++t) {
        threads.emplace_back([&, t] {
            server::Database own(mPath);
            server::RegSession session;
            // Even sessions all try one SSN; odd ones each register a patient of their own.
            const std::string ssn = t % 2 == 0 ? "444556666" : std::to_string(444560000 + t);
            const std::string name = "PARALLEL,PAT " + std::string(1, static_cast<char>('A' + t));
            std::vector<std::pair<std::string, std::string>> mult;
            const std::vector<std::string> fields = newPatient(name, ssn);
            for (std::size_t i = 0; i < fields.size(); ++i)
                mult.emplace_back(std::to_string(i + 1), fields[i]);
            server::ProcResult result = server::runRegistration(own, mUser, session, "QZ REG SAVE", { list(mult) });
            answers[static_cast<std::size_t>(t)] = result.kind == server::ProcResult::Kind::Refused
                ? std::vector<std::string> { result.refusal }
                : result.lines;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int registered = 0;
    int refusedDuplicates = 0;
    for (int t = 0; t < kSessions; ++t) {
        const std::string& first = answers[static_cast<std::size_t>(t)].at(0);
        if (first.rfind("New patient registered", 0) == 0)
            ++registered;
        else if (first.find("already on file for PARALLEL,PAT") != std::string::npos)
            ++refusedDuplicates;
    }
    EXPECT_EQ(registered, kSessions / 2 + 1);
    EXPECT_EQ(refusedDuplicates, kSessions / 2 - 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients WHERE name LIKE 'PARALLEL,%'"), kSessions / 2 + 1);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT hrn) FROM patients WHERE name LIKE 'PARALLEL,%'"), kSessions / 2 + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'new patient' AND field = '.09' AND new LIKE '4445%'"),
        kSessions / 2 + 1);
}

} // namespace

namespace {

// A database removed and created again under the same name is a new file; saves must reach it.
TEST_F(Save, RecreatedFileUnderTheSameNameGetsItsSaves)
{
    loadPatient();
    save({ field("CITY", ".114", "AUSTIN", mKey) });
    mDb.reset();
    for (const char* suffix : { "", "-wal", "-shm" })
        std::remove((mPath + suffix).c_str());
    std::filesystem::copy_file(demoTemplate(), mPath);
    mDb = std::make_unique<server::Database>(mPath);
    EXPECT_EQ(valueOf(mKey, ".114") == "AUSTIN", false) << "the template's value should be back";
    loadPatient();
    std::vector<std::string> answer = save({ field("CITY", ".114", "ROUND ROCK", mKey) });
    EXPECT_EQ(answer[0], "Saved for " + mName + " (" + mHrn + ").");
    server::Database fresh(mPath);
    EXPECT_EQ(fresh.db().execAndGet("SELECT COUNT(*) FROM audit WHERE new = 'ROUND ROCK'").getInt(), 1);
}

} // namespace

namespace {

// Whatever a load shows, a save of the same text accepts and finds unchanged: a clerk who touches a
// loaded field without changing it is never refused.
TEST_F(Save, LoadedValuesSaveBackUnchanged)
{
    // A birth date kept with a time, as saves stored it before times were refused, saves back unchanged too.
    db().db().exec("UPDATE patients SET dob = '1960-01-02T14:30' WHERE id = " + mKey);
    loadPatient();
    save({ field("VETERAN (Y/N)?", "1901", "Y", mKey), field("MARITAL STATUS", ".05", "married", mKey),
        field("PHONE NUMBER [RESIDENCE]", ".131", "1-512-555-0100 X7", mKey) });
    const server::Dictionary& dictionary = db().dictionary();
    for (const char* form : { "ADMISSION", "DEMOGRAPHICS", "NEXT OF KIN" }) {
        std::vector<std::string> definitions = lines("QZ REG NEW PT", mKey + "^" + form);
        std::vector<std::string> loaded = lines("QZ REG GPD", std::string(form) + "^" + mKey + "^");
        ASSERT_EQ(loaded.size(), definitions.size()) << form;
        std::vector<std::string> back;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const server::FieldDef* def = dictionary.find(pieceOf(definitions[i], '^', 2));
            ASSERT_NE(def, nullptr) << definitions[i];
            // Multiples and the insurance box take their entries from their dialogs.
            if (def->kind == server::FieldKind::Multiple || pieceOf(loaded[i], '^', 2).empty())
                continue;
            EXPECT_EQ(pieceOf(definitions[i], '^', 3), pieceOf(loaded[i], '^', 2)) << form << " " << loaded[i];
            back.push_back(field(pieceOf(definitions[i], '^', 1), def->ref(), pieceOf(loaded[i], '^', 2), mKey));
        }
        ASSERT_GE(back.size(), 2u) << form;
        const std::int64_t audits = count("SELECT COUNT(*) FROM audit");
        std::vector<std::string> answer = save(back);
        ASSERT_EQ(answer.size(), 2u) << form << ": " << (answer.empty() ? "" : answer[0]);
        EXPECT_EQ(answer[1], "No value was different from what is on file.") << form;
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit"), audits) << form;
    }
}

} // namespace
