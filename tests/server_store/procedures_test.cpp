// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/reg_text.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <set>

using namespace storetest;
using server::pieceOf;
using server::ProcResult;
using server::splitPieces;

namespace {

class Procedures : public StoreTest {
protected:
    // Index of the line whose caption is `caption` in a NEW PT or GPD answer; -1 when absent.
    static int indexOf(const std::vector<std::string>& lines, const std::string& caption)
    {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (pieceOf(lines[i], '^', 1) == caption)
                return static_cast<int>(i);
        return -1;
    }
    std::string firstPatientKey() { return text("SELECT MIN(id) FROM patients"); }
    // Manager-only procedures answer users the store holds as managers at the time of the call.
    void promoteUser() { db().db().exec("UPDATE users SET manager = 1 WHERE duz = " + std::to_string(mUser.duz)); }
};

TEST(ProcedureTable, KnowsAllEighteenAndTheManagerOnlyOnes)
{
    const char* names[] = { "QZ REG MAIN", "QZ REG NEW PT", "QZ REG GPD", "QZ REG SAVE", "QZ REG ZIP", "QZ REG ALIST",
        "QZ REG PF", "QZ REG MF", "QZ REG GPDM", "QZ REG MISC", "QZ REG GRP LIST", "QZ REG FLD BY GRP", "QZ REG AHF",
        "QZ REG MU", "QZ REG TM", "QZ REG TFILE", "QZ REG UL", "QZ REG MANUL" };
    int managerOnly = 0;
    for (const char* name : names) {
        EXPECT_TRUE(server::isRegistrationProcedure(name)) << name;
        managerOnly += server::isManagerOnly(name) ? 1 : 0;
    }
    EXPECT_EQ(managerOnly, 8);
    EXPECT_FALSE(server::isManagerOnly("QZ REG SAVE"));
    EXPECT_FALSE(server::isRegistrationProcedure("QZ REG NOPE"));
    EXPECT_FALSE(server::isRegistrationProcedure("qz reg main"));
}

TEST_F(Procedures, EveryProcedureIsAnsweredAndUnknownOnesRefused)
{
    promoteUser();
    for (const char* name : { "QZ REG GRP LIST", "QZ REG FLD BY GRP", "QZ REG MU", "QZ REG TFILE", "QZ REG UL" }) {
        ProcResult result = call(name, "");
        EXPECT_EQ(result.kind, ProcResult::Kind::Array) << name << ": " << result.refusal;
    }
    ProcResult unknown = call("QZ REG NOPE", "");
    EXPECT_EQ(unknown.kind, ProcResult::Kind::Refused);
    EXPECT_NE(unknown.refusal.find("not known"), std::string::npos);
}

TEST_F(Procedures, MainListsTheUserFormsAndIdentifiers)
{
    std::vector<std::string> lines = this->lines("QZ REG MAIN", std::vector<xwb::Param> {});
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "0^CLERK,DEMO^500^ADMISSION^" + std::to_string(mUser.duz));
    EXPECT_EQ(lines[1], "[FORMS]");
    EXPECT_EQ(lines[2], "ADMISSION");
    EXPECT_EQ(lines[3], "DEMOGRAPHICS");
    EXPECT_EQ(lines[4], "NEXT OF KIN");
    EXPECT_EQ(lines[5], "[ID]");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
        (std::vector<std::string> { "NAME", "SEX", "DATE OF BIRTH", "SOCIAL SECURITY NUMBER" }));
    // A template of this user follows the site forms; another user's does not appear.
    db().db().exec("INSERT INTO forms (name, owner) VALUES ('MY QUICK FORM', " + std::to_string(mUser.duz)
        + "), ('THEIR FORM', (SELECT duz FROM users WHERE manager = 1))");
    lines = this->lines("QZ REG MAIN", std::vector<xwb::Param> {});
    EXPECT_EQ(lines[5], "MY QUICK FORM");
    EXPECT_EQ(lines[6], "[ID]");
}

TEST_F(Procedures, NewPatientFormHasDefinitionLinesAndRemembersThem)
{
    std::vector<std::string> lines = this->lines("QZ REG NEW PT", "ADMISSION");
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0],
        "NAME^.01^^Enter name in 'LAST,FIRST MIDDLE SUFFIX' format, must be 3-30 characters in "
        "length.^F^0");
    EXPECT_EQ(pieceOf(lines[1], '^', 5), "M:MALE;F:FEMALE;");
    int alias = indexOf(lines, "ALIAS");
    ASSERT_GE(alias, 0);
    EXPECT_EQ(pieceOf(lines[static_cast<std::size_t>(alias)], '^', 6), "2");
    for (const std::string& line : lines)
        EXPECT_EQ(splitPieces(line, '^').size(), 6u) << line;
    ASSERT_EQ(mSession.lastFieldList.size(), 32u);
    EXPECT_EQ(mSession.lastFieldList[0], ".01");
    EXPECT_EQ(mSession.lastPatient, 0);

    // The empty name means the default form; "^FORM" is the request without a patient.
    EXPECT_EQ(this->lines("QZ REG NEW PT", ""), lines);
    EXPECT_EQ(this->lines("QZ REG NEW PT", "^ADMISSION"), lines);
    EXPECT_EQ(this->lines("QZ REG NEW PT", "^demographics").size(), 28u);
    EXPECT_EQ(call("QZ REG NEW PT", "^NO SUCH FORM").kind, ProcResult::Kind::Refused);
    EXPECT_EQ(call("QZ REG NEW PT", "999999^ADMISSION").kind, ProcResult::Kind::Refused);
}

TEST_F(Procedures, NewPatientWithAKeyFillsTheValues)
{
    const std::string key = firstPatientKey();
    std::vector<std::string> lines = this->lines("QZ REG NEW PT", key + "^ADMISSION");
    std::string name = text("SELECT name FROM patients WHERE id = " + key);
    EXPECT_EQ(pieceOf(lines[0], '^', 3), name);
    EXPECT_EQ(pieceOf(lines[static_cast<std::size_t>(indexOf(lines, "SEX"))], '^', 3),
        text("SELECT CASE sex WHEN 'M' THEN 'MALE' ELSE 'FEMALE' END FROM patients WHERE id = " + key));
    std::string zip = text("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE "
                           "f.file = '2' AND f.number = '.116' AND v.patient_id = "
        + key);
    EXPECT_EQ(pieceOf(lines[static_cast<std::size_t>(indexOf(lines, "ZIP CODE"))], '^', 3), zip);
    EXPECT_EQ(mSession.lastPatient, std::stoll(key));
}

TEST_F(Procedures, GpdAnswersOneLinePerFieldByKeyOrUniqueName)
{
    this->lines("QZ REG NEW PT", "^ADMISSION");
    const std::string key = firstPatientKey();
    const std::string name = text("SELECT name FROM patients WHERE id = " + key);
    std::vector<std::string> byKey = this->lines("QZ REG GPD", "ADMISSION^" + key + "^" + name);
    ASSERT_EQ(byKey.size(), 32u);
    EXPECT_EQ(byKey[0], "NAME^" + name);
    EXPECT_EQ(pieceOf(byKey[3], '^', 1), "SOCIAL SECURITY NUMBER");
    EXPECT_EQ(server::digitsOf(pieceOf(byKey[3], '^', 2)), text("SELECT ssn FROM patients WHERE id = " + key));
    std::string dobLine = byKey[static_cast<std::size_t>(indexOf(byKey, "DATE OF BIRTH"))];
    EXPECT_EQ(pieceOf(dobLine, '^', 2).size(), std::string("JAN 02,1960").size()) << dobLine;
    EXPECT_EQ(mSession.lastPatient, std::stoll(key));
    EXPECT_EQ(text("SELECT last_patient FROM users WHERE duz = " + std::to_string(mUser.duz)), key);

    // After a save the form piece is empty; the list served last still decides the lines.
    db().db().exec("UPDATE patients SET name = 'ONLYONE,NAMED', name_key = 'ONLYONE,NAMED' WHERE id = " + key);
    std::vector<std::string> byName = this->lines("QZ REG GPD", "^^ONLYONE,NAMED");
    ASSERT_EQ(byName.size(), byKey.size());
    EXPECT_EQ(byName[0], "NAME^ONLYONE,NAMED");
    EXPECT_EQ(std::vector<std::string>(byName.begin() + 1, byName.end()),
        std::vector<std::string>(byKey.begin() + 1, byKey.end()));
    EXPECT_EQ(this->lines("QZ REG GPD", "^^onlyone, named"), byName);
    // A name two patients share is refused rather than guessed; the key still tells them apart.
    db().db().exec("UPDATE patients SET name = 'ONLYONE,NAMED', name_key = 'ONLYONE,NAMED' WHERE id = " + key + " + 1");
    ProcResult ambiguous = call("QZ REG GPD", "ADMISSION^^ONLYONE,NAMED");
    EXPECT_EQ(ambiguous.kind, ProcResult::Kind::Refused);
    EXPECT_NE(ambiguous.refusal.find("More than one"), std::string::npos);
    EXPECT_EQ(this->lines("QZ REG GPD", "ADMISSION^" + key + "^ONLYONE,NAMED"), byName);
    EXPECT_EQ(call("QZ REG GPD", "ADMISSION^^NOBODY,NAMED").kind, ProcResult::Kind::Refused);
    EXPECT_EQ(call("QZ REG GPD", "ADMISSION^424242^").kind, ProcResult::Kind::Refused);
}

TEST_F(Procedures, GpdWithoutAServedListUsesTheNamedForm)
{
    const std::string key = firstPatientKey();
    EXPECT_EQ(this->lines("QZ REG GPD", "NEXT OF KIN^" + key + "^").size(), 27u);
    EXPECT_EQ(mSession.lastFieldList.size(), 27u);
}

TEST_F(Procedures, ZipGivesStateCountyCity)
{
    EXPECT_EQ(this->lines("QZ REG ZIP", "78701"), (std::vector<std::string> { "TEXAS", "TRAVIS", "AUSTIN" }));
    EXPECT_EQ(this->lines("QZ REG ZIP", "78701-1234"), this->lines("QZ REG ZIP", "78701"));
    EXPECT_EQ(this->lines("QZ REG ZIP", "00000"), (std::vector<std::string> { "ZIP CODE NOT FOUND" }));
    EXPECT_EQ(this->lines("QZ REG ZIP", ""), (std::vector<std::string> { "ZIP CODE NOT FOUND" }));
    EXPECT_EQ(this->lines("QZ REG ZIP", "7870"), (std::vector<std::string> { "ZIP CODE NOT FOUND" }));
    const std::vector<std::string> austin { "TEXAS", "TRAVIS", "AUSTIN" };
    const std::vector<std::string> notFound { "ZIP CODE NOT FOUND" };
    const std::pair<const char*, bool> shapes[] = {
        { " 78701 ", true },
        { "787011234", true },
        { "78701 1234", true },
        { "7870A1", false }, // the digits of a mistyped code are not a code
        { "7-8701", false },
        { "78701-12-34", false },
        { "ZIP 78701", false },
    };
    for (const auto& [typed, known] : shapes)
        EXPECT_EQ(this->lines("QZ REG ZIP", typed), known ? austin : notFound) << typed;
}

TEST_F(Procedures, PointerFileListsItsEntries)
{
    std::vector<std::string> states = this->lines("QZ REG PF", "DIC(5,");
    EXPECT_EQ(
        static_cast<std::int64_t>(states.size()), count("SELECT COUNT(*) FROM pointer_entries WHERE root = 'DIC(5,'"));
    EXPECT_EQ(states.front(), "ALABAMA");
    EXPECT_EQ(this->lines("QZ REG PF", "DIC(11,").size(), 6u);
    EXPECT_EQ(call("QZ REG PF", "DIC(4,").kind, ProcResult::Kind::Refused);
}

TEST_F(Procedures, MultipleDialogGetsSubFieldsAndStoredEntries)
{
    std::vector<std::string> subs = this->lines("QZ REG MF", "1^^ADMISSION");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(pieceOf(subs[0], '^', 1), "ALIAS");
    EXPECT_EQ(pieceOf(subs[0], '^', 2), "2.01;.01");
    EXPECT_EQ(pieceOf(subs[1], '^', 2), "2.01;1");
    const std::string key = firstPatientKey();
    EXPECT_TRUE(this->lines("QZ REG GPDM", "ALIAS^1^" + key).empty());
    this->lines("QZ REG GPD", "ADMISSION^" + key + "^");
    save({ "ALIAS(2.01;.01):DOE,JANE^ALIAS SSN(2.01;1):987654321^" });
    std::vector<std::string> entries = this->lines("QZ REG GPDM", "ALIAS^1^" + key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "1^ALIAS^DOE,JANE^987654321");
    EXPECT_EQ(call("QZ REG MF", ".01^^").kind, ProcResult::Kind::Refused);
}

TEST_F(Procedures, InsuranceListsHaveTheirSectionMarkers)
{
    std::vector<std::string> lines = this->lines("QZ REG MISC", "36;355.1;355.2;5^INS");
    auto at = [&](const std::string& marker) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == marker)
                return static_cast<int>(i);
        return -1;
    };
    int plan = at("[TYPE OF PLAN]");
    int coverage = at("[TYPE OF COVERAGE]");
    int state = at("[STATE]");
    int guarantor = at("[GUARANTOR]");
    int end = at("[END ()]");
    EXPECT_EQ(plan, 9); // heading and the 8 demo companies
    EXPECT_LT(plan, coverage);
    EXPECT_LT(coverage, state);
    EXPECT_LT(state, guarantor);
    EXPECT_EQ(end, static_cast<int>(lines.size()) - 1);
    EXPECT_EQ(lines[static_cast<std::size_t>(guarantor) + 1], "VETERAN");
}

} // namespace

namespace {

TEST_F(Procedures, FieldGroupsAndFieldListLines)
{
    promoteUser();
    std::vector<std::string> groups = lines("QZ REG GRP LIST", std::vector<xwb::Param> {});
    EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()),
        (std::set<std::string> {
            "DEMOG", "TAD", "EC1", "EC2", "NK1", "NK2", "D1", "EM1", "SP1", "MB", "PEMP", "FFP", "II" }));
    EXPECT_EQ(groups.size(), 13u);
    EXPECT_EQ(groups.front(), "DEMOG");

    std::vector<std::string> all = lines("QZ REG FLD BY GRP", "");
    EXPECT_EQ(all.size(), 338u);
    auto at = [&](const std::vector<std::string>& list, const std::string& line) {
        return std::find(list.begin(), list.end(), line) - list.begin();
    };
    EXPECT_LT(at(all, "CITY(.114):DEMOG"), static_cast<long>(all.size()));
    EXPECT_LT(at(all, "DATE OF DEATH(.351):"), static_cast<long>(all.size()));
    const long alias = at(all, "ALIAS(1):DEMOG");
    ASSERT_LT(alias + 2, static_cast<long>(all.size()));
    EXPECT_EQ(all[static_cast<std::size_t>(alias) + 1], " SF ALIAS(.01;2.01):");
    EXPECT_EQ(all[static_cast<std::size_t>(alias) + 2], " SF ALIAS SSN(1;2.01):");

    std::vector<std::string> insurance = lines("QZ REG FLD BY GRP", "II");
    EXPECT_EQ(insurance.size(), 60u); // COVERED BY HEALTH INSURANCE?, INSURANCE TYPE and its 58 sub-fields
    EXPECT_EQ(insurance[1], "INSURANCE TYPE(.3121):II");
    EXPECT_TRUE(lines("QZ REG FLD BY GRP", "NOPE").empty());
}

TEST_F(Procedures, AdHocFormIsBuiltFromFieldListLines)
{
    promoteUser();
    const std::string key = firstPatientKey();
    auto ahf = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
        return call("QZ REG AHF", std::vector<xwb::Param> { list(entries) });
    };
    ProcResult result
        = ahf({ { "0", key }, { "1", "CITY(.114):DEMOG" }, { "2", "ALIAS(1):DEMOG" }, { "3", " SF ALIAS(.01;2.01):" },
            { "4", " SF ALIAS SSN(1;2.01):" }, { "5", " SF ETHNICITY INFORMATION(.01;2.06):" } });
    ASSERT_EQ(result.kind, ProcResult::Kind::Array) << result.refusal;
    ASSERT_EQ(result.lines.size(), 3u);
    const std::string city = text("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE "
                                  "f.file = '2' AND f.number = '.114' AND v.patient_id = "
        + key);
    EXPECT_EQ(pieceOf(result.lines[0], '^', 1), "CITY");
    EXPECT_EQ(pieceOf(result.lines[0], '^', 3), city);
    EXPECT_EQ(pieceOf(result.lines[1], '^', 1), "ALIAS");
    EXPECT_EQ(pieceOf(result.lines[2], '^', 1), "ETHNICITY INFORMATION");
    EXPECT_EQ(mSession.lastFieldList, (std::vector<std::string> { ".114", "1", "6" }));
    EXPECT_EQ(mSession.lastPatient, std::stoll(key));
    EXPECT_EQ(lines("QZ REG GPD", "^" + key + "^").size(), 3u);

    ProcResult headerOnly = ahf({ { "0", "" } });
    EXPECT_EQ(headerOnly.kind, ProcResult::Kind::Array);
    EXPECT_TRUE(headerOnly.lines.empty());
    EXPECT_EQ(ahf({ { "0", key }, { "1", "CITY(.116):DEMOG" } }).kind, ProcResult::Kind::Refused);
    EXPECT_EQ(ahf({ { "0", "999999" }, { "1", "CITY(.114):DEMOG" } }).kind, ProcResult::Kind::Refused);
    EXPECT_EQ(call("QZ REG AHF", key).kind, ProcResult::Kind::Refused);
}

} // namespace
