// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The server behind the field entry dialogs: reference lists that save back, the sub-fields and stored entries of
// every multiple, entry lines and insurance blocks stored once each, audited, and refused with what they take.
#include "tests/server_store/fixture.h"

#include "server/reg_dictionary.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

using namespace storetest;
using server::pieceOf;

namespace {

// An insurance block as the insurance form writes it, with its guarantor line.
std::vector<std::string> policyBlock(const std::string& company, const std::string& policy,
    const std::string& guarantor = "VETERAN", const std::string& state = "TEXAS")
{
    return { "[Insurance]", "InsCo^2.312;.01^" + company + "^^DIC(36,^0", "GrpPlan^2.312;.18^G-7^^IBA(355.3,^0",
        "Policy#^2.312;1^" + policy + "^^^0", "PlanType^^TRICARE", "TypeCov^IBE(355.33;40.09^^^IBA(355.3,^0",
        "EffDate^2.312;8^NOW^^^0", "ExpDate^^^^^0", "SigonFile^Yes", "Employer^2.312;2.015^ACME^^^0",
        "BillingAddr^2.312;.02^1 MAIN ST^^^0", "BillAddr2^2.312;.03^^^^0", "BillPostalCode^2.312;.07^78701^^^0",
        "BillCity^2.312;.05^AUSTIN^^^", "BillCntyProv^^TRAVIS^^^0", "BillState^2.312;.06^" + state + "^^DIC(5,^0",
        "Guarantor^^" + guarantor + "^^^0", "[EndInsurance]" };
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Entries : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        mKey = text("SELECT MIN(id) FROM patients");
        lines("QZ REG GPD", "ADMISSION^" + mKey + "^");
    }
    std::int64_t entriesOf(const std::string& multiple)
    {
        return count("SELECT COUNT(*) FROM multiple_entries e JOIN fields f ON f.id = e.field_id WHERE f.file = '2' "
                     "AND f.number = '"
            + multiple + "' AND e.patient_id = " + mKey);
    }
    std::string loaded(const std::string& caption)
    {
        for (const std::string& line : lines("QZ REG GPD", "ADMISSION^" + mKey + "^"))
            if (pieceOf(line, '^', 1) == caption)
                return pieceOf(line, '^', 2);
        return "<not on the form>";
    }
    std::string mKey;
};

TEST_F(Entries, EveryReferenceRowSavesBackForEveryPointerField)
{
    const server::Dictionary& dictionary = db().dictionary();
    const server::CivilDate today = server::localToday();
    int fieldsWithLists = 0;
    for (const server::FieldDef& def : dictionary.fields) {
        if (def.kind != server::FieldKind::Pointer)
            continue;
        const std::string descriptor = server::typeDescriptor(def);
        server::ProcResult answer = call("QZ REG PF", descriptor);
        const std::int64_t held = count("SELECT COUNT(*) FROM pointer_entries WHERE root = '" + def.root + "'");
        if (held == 0) {
            EXPECT_EQ(answer.kind, server::ProcResult::Kind::Refused) << def.name;
            continue;
        }
        ++fieldsWithLists;
        ASSERT_EQ(answer.kind, server::ProcResult::Kind::Array) << def.name;
        EXPECT_EQ(static_cast<std::int64_t>(answer.lines.size()), held) << def.name;
        for (const std::string& row : answer.lines) {
            auto stored = server::storedValue(db(), def, row, today);
            ASSERT_TRUE(stored) << def.name << " refused its own row " << row << ": " << stored.error();
            EXPECT_EQ(server::shownValue(def, stored.value()), row) << def.name;
        }
    }
    EXPECT_GT(fieldsWithLists, 20);
}

TEST_F(Entries, EveryRootOfThePointerDataIsAnswered)
{
    SQLite::Statement roots(db().db(), "SELECT root, COUNT(*) FROM pointer_entries GROUP BY root");
    int seen = 0;
    while (roots.executeStep()) {
        const std::string root = roots.getColumn(0).getString();
        std::vector<std::string> rows = lines("QZ REG PF", root);
        EXPECT_EQ(static_cast<std::int64_t>(rows.size()), roots.getColumn(1).getInt64()) << root;
        ++seen;
    }
    EXPECT_GT(seen, 100); // states, their counties and every other file of the data
}

TEST_F(Entries, PickedStateAndSubFieldPointerSaveAndLoad)
{
    const std::vector<std::string> states = lines("QZ REG PF", "DIC(5,");
    const std::vector<std::string> ethnicities = lines("QZ REG PF", "DIC(10.2,");
    ASSERT_FALSE(states.empty());
    ASSERT_FALSE(ethnicities.empty());
    save({ field("STATE", ".115", states.back(), mKey),
        "ETHNICITY INFORMATION(2.06;.01):" + ethnicities.front() + "^" });
    EXPECT_EQ(loaded("STATE"), states.back());
    EXPECT_EQ(loaded("ETHNICITY INFORMATION"), ethnicities.front());
}

TEST_F(Entries, EveryMultipleListsItsSubFieldsAndStoredEntries)
{
    const server::Dictionary& dictionary = db().dictionary();
    int multiples = 0;
    for (const server::FieldDef& def : dictionary.fields) {
        if (!def.topLevel() || def.kind != server::FieldKind::Multiple)
            continue;
        ++multiples;
        std::vector<std::string> subs = lines("QZ REG MF", def.ref() + "^" + mKey + "^ADMISSION");
        std::vector<const server::FieldDef*> expected;
        for (const server::FieldDef* sub : dictionary.subfields(def.subfile))
            if (sub->kind != server::FieldKind::Multiple)
                expected.push_back(sub);
        ASSERT_EQ(subs.size(), expected.size()) << def.name;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            EXPECT_EQ(server::splitPieces(subs[i], '^').size(), 6u) << subs[i];
            EXPECT_EQ(pieceOf(subs[i], '^', 1), expected[i]->name);
            EXPECT_EQ(pieceOf(subs[i], '^', 2), expected[i]->ref());
            EXPECT_EQ(pieceOf(subs[i], '^', 5), server::typeDescriptor(*expected[i]));
        }
        // A patient without entries of it, and a new patient, have none listed.
        EXPECT_TRUE(lines("QZ REG GPDM", def.name + "^" + def.ref() + "^" + mKey).empty()) << def.name;
        EXPECT_TRUE(lines("QZ REG GPDM", def.name + "^" + def.ref() + "^").empty()) << def.name;
    }
    EXPECT_EQ(multiples, 11); // ALIAS, RACE, ETHNICITY, ... as the dictionary holds them
}

TEST_F(Entries, DialogEntriesAreStoredOnceAndTheBoxShowsTheLastOne)
{
    // Three Adds and Finished: three entry lines, and the box echoing the first value of the last.
    save({ field("ALIAS", "1", "ROE,C", mKey), "ALIAS(2.01;.01):ROE,A^ALIAS SSN(2.01;1):123-45-6789^",
        "ALIAS(2.01;.01):ROE,B^", "ALIAS(2.01;.01):ROE,C^" });
    EXPECT_EQ(entriesOf("1"), 3);
    EXPECT_EQ(loaded("ALIAS"), "ROE,C");
    const std::vector<std::string> stored = lines("QZ REG GPDM", "ALIAS^1^" + mKey);
    EXPECT_EQ(stored, (std::vector<std::string> { "1^ALIAS^ROE,A^123-45-6789", "2^ALIAS^ROE,B^", "3^ALIAS^ROE,C^" }));

    // Typing the shown value (or any stored one) into the box again adds nothing; a new one adds one entry.
    for (const char* typed : { "ROE,C", "roe,a" })
        save({ field("ALIAS", "1", typed, mKey) });
    EXPECT_EQ(entriesOf("1"), 3);
    save({ field("ALIAS", "1", "ROE,D", mKey) });
    EXPECT_EQ(entriesOf("1"), 4);
    EXPECT_EQ(loaded("ALIAS"), "ROE,D");
}

TEST_F(Entries, EntriesAndPoliciesAreAuditedLikeFieldValues)
{
    const std::int64_t before = count("SELECT COUNT(*) FROM audit WHERE patient = " + mKey);
    save(join({ "ALIAS(2.01;.01):ROE,A^ALIAS SSN(2.01;1):123456789^" }, policyBlock("DEMO PACIFIC CARE GROUP", "P-1")));
    SQLite::Statement audit(db().db(),
        "SELECT duz, at, field, IFNULL(old, '<none>'), new FROM audit WHERE patient = ? ORDER BY id DESC LIMIT 20");
    audit.bind(1, static_cast<std::int64_t>(std::stoll(mKey)));
    std::vector<std::string> fields;
    while (audit.executeStep()) {
        EXPECT_EQ(audit.getColumn(0).getInt64(), mUser.duz);
        EXPECT_FALSE(audit.getColumn(1).getString().empty());
        EXPECT_EQ(audit.getColumn(3).getString(), "<none>");
        fields.push_back(audit.getColumn(2).getString() + "=" + audit.getColumn(4).getString());
    }
    auto has = [&](const std::string& entry) { return std::find(fields.begin(), fields.end(), entry) != fields.end(); };
    EXPECT_TRUE(has("2.01;.01=ROE,A"));
    EXPECT_TRUE(has("2.01;1=123456789"));
    EXPECT_TRUE(has("insurance company=DEMO PACIFIC CARE GROUP"));
    EXPECT_TRUE(has("insurance policy_number=P-1"));
    EXPECT_TRUE(has("insurance guarantor=VETERAN"));
    EXPECT_GT(count("SELECT COUNT(*) FROM audit WHERE patient = " + mKey), before + 10);
}

TEST_F(Entries, TwoPoliciesWithTheirGuarantorsAreBothStored)
{
    save(join(policyBlock("DEMO PACIFIC CARE GROUP", "P-1", "VETERAN"),
        policyBlock("DEMO SENIOR ADVANTAGE", "P-2", "spouse", "CALIFORNIA")));
    SQLite::Statement policies(db().db(),
        "SELECT company, policy_number, guarantor, billing_state, group_plan, plan_type FROM insurance_policies "
        "WHERE patient_id = ? ORDER BY id");
    policies.bind(1, static_cast<std::int64_t>(std::stoll(mKey)));
    std::vector<std::string> rows;
    while (policies.executeStep()) {
        std::string row;
        for (int c = 0; c < 6; ++c)
            row += policies.getColumn(c).getString() + "|";
        rows.push_back(row);
    }
    EXPECT_EQ(rows,
        (std::vector<std::string> { "DEMO PACIFIC CARE GROUP|P-1|VETERAN|TEXAS|G-7|TRICARE|",
            "DEMO SENIOR ADVANTAGE|P-2|SPOUSE|CALIFORNIA|G-7|TRICARE|" }));
    // The insurance box shows the policy added last; typing that company again adds no policy.
    EXPECT_EQ(loaded("INSURANCE TYPE"), "DEMO SENIOR ADVANTAGE");
    save({ field("INSURANCE TYPE", ".3121", "DEMO SENIOR ADVANTAGE", mKey) });
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies WHERE patient_id = " + mKey), 2);

    // A block from a form without the guarantor line still saves.
    std::vector<std::string> older = policyBlock("DEMO EMPLOYERS MUTUAL", "P-3");
    older.erase(older.end() - 2);
    save(older);
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies WHERE guarantor = '' AND patient_id = " + mKey), 1);
}

struct Refused {
    const char* what;
    std::vector<std::string> lines;
    std::vector<const char*> says;
};

TEST_F(Entries, RefusedLinesNameTheFieldAndWhatItTakes)
{
    const Refused cases[] = {
        { "pointer sub-field", { "ETHNICITY INFORMATION(2.06;.01):MARTIAN^" },
            { "ETHNICITY INFORMATION entry: ", "\"MARTIAN\"", "entries of its reference list, such as " } },
        { "set-of-codes sub-field",
            { "ETHNICITY INFORMATION(2.06;.01):HISPANIC OR LATINO^METHOD OF COLLECTION(2.06;.02):TELEPATHY^" },
            { "METHOD OF COLLECTION", "\"TELEPATHY\"", "SELF IDENTIFICATION" } },
        { "free-text sub-field",
            { "LANGUAGE DATE/TIME(2.07;.01):T^PREFERRED LANGUAGE(2.07;.02):" + std::string(61, 'X') + "^" },
            { "LANGUAGE DATE/TIME entry: ", "PREFERRED LANGUAGE", "at most 60" } },
        { "date sub-field", { "LANGUAGE DATE/TIME(2.07;.01):13/13/2020^" },
            { "LANGUAGE DATE/TIME entry: ", "\"13/13/2020\"", "it takes a date such as" } },
        { "insurance state", policyBlock("DEMO PACIFIC CARE GROUP", "P-1", "VETERAN", "ATLANTIS"),
            { "billing state", "\"ATLANTIS\"", "such as ALABAMA" } },
        { "guarantor", policyBlock("DEMO PACIFIC CARE GROUP", "P-1", "NEIGHBOUR"),
            { "guarantor", "\"NEIGHBOUR\"", "VETERAN, SPOUSE, OTHER" } },
        // One refused line refuses the lines before it too.
        { "good entry then bad one", { "ALIAS(2.01;.01):ROE,OK^", "RACE INFORMATION(2.02;.01):PURPLE^" },
            { "RACE INFORMATION entry: " } },
    };
    for (const Refused& c : cases) {
        const std::int64_t entries = count("SELECT COUNT(*) FROM multiple_entries");
        const std::int64_t policies = count("SELECT COUNT(*) FROM insurance_policies");
        const std::string answer = refusedSave(c.lines);
        for (const char* text : c.says)
            EXPECT_NE(answer.find(text), std::string::npos) << c.what << ": " << answer;
        EXPECT_LE(answer.size(), 255u) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM multiple_entries"), entries) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies"), policies) << c.what;
    }
}

TEST_F(Entries, InsuranceListsComeFromTheRealLists)
{
    const std::vector<std::string> answer = lines("QZ REG MISC", "36;355.1;355.2;5^INS");
    // The sections as the insurance form cuts them: by markers it finds anywhere in a line.
    const char* markers[] = { "PLAN]", "COVERAGE]", "STATE]", "GUARANTOR]", "()" };
    std::vector<std::vector<std::string>> sections(1);
    std::size_t at = 0;
    for (std::size_t i = 1; i < answer.size(); ++i) {
        if (at < 5 && answer[i].find(markers[at]) != std::string::npos) {
            ++at;
            sections.emplace_back();
            continue;
        }
        sections.back().push_back(answer[i]);
    }
    ASSERT_EQ(at, 5u) << "every marker is there";
    EXPECT_TRUE(sections[5].empty());
    const char* roots[] = { "DIC(36,", "IBE(355.1,", "IBE(355.2,", "DIC(5," };
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(static_cast<std::int64_t>(sections[s].size()),
            count(std::string("SELECT COUNT(*) FROM pointer_entries WHERE root = '") + roots[s] + "'"))
            << roots[s];
        EXPECT_FALSE(sections[s].empty()) << roots[s];
    }
    EXPECT_EQ(sections[4], (std::vector<std::string> { "VETERAN", "SPOUSE", "OTHER" }));
    // Whatever a list offers is taken back by the save.
    std::vector<std::string> block = policyBlock(sections[0].back(), "P-9", sections[4].back(), sections[3].back());
    block[4] = "PlanType^^" + sections[1].back();
    block[5] = "TypeCov^IBE(355.33;40.09^" + sections[2].back() + "^^IBA(355.3,^0";
    save(block);
    EXPECT_EQ(count("SELECT COUNT(*) FROM insurance_policies WHERE patient_id = " + mKey), 1);
}

} // namespace
