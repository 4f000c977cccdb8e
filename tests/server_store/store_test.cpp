// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/demo.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_patients.h"
#include "server/reg_text.h"
#include "server/seed.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

using namespace storetest;

namespace {

class Store : public StoreTest { };

TEST_F(Store, SeedCountsMatchTheDataFiles)
{
    EXPECT_EQ(db().schemaVersion(), server::kSchemaVersion);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fields"), 338);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fields WHERE file = '2'"), 236);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fields WHERE file = '2.312'"), 58);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pointer_entries WHERE demo = 0"), 4891);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pointer_entries WHERE root = 'DIC(36,' AND demo = 1"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM zipcodes"), 42366);
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), kDemoPatients);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE manager = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM forms WHERE owner IS NULL"), 3);
    EXPECT_EQ(text("SELECT value FROM settings WHERE name = 'default_form'"), "ADMISSION");
    EXPECT_EQ(text("SELECT value FROM settings WHERE name = 'lockout_attempts'"), "5");
    EXPECT_EQ(text("SELECT value FROM settings WHERE name = 'lockout_minutes'"), "10");
    EXPECT_EQ(text("SELECT value FROM settings WHERE name = 'station'"), "500");
    EXPECT_EQ(text("SELECT length(value) FROM settings WHERE name = 'access_salt'"), "32");
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count("PRAGMA synchronous"), 2); // FULL
}

TEST_F(Store, ContractTablesHaveTheAgreedColumns)
{
    const std::pair<const char*, std::vector<std::string>> tables[] = {
        { "settings", { "name", "value" } },
        { "users",
            { "duz", "name", "access_key", "verify_hash", "manager", "default_form", "disabled", "verify_change",
                "template_user", "last_signon", "last_patient", "verify_set_at", "failed_signons" } },
        { "lockouts", { "key", "failures", "locked_until", "pending" } },
        { "audit", { "id", "at", "duz", "patient", "field", "old", "new", "action" } },
    };
    for (const auto& [table, columns] : tables) {
        std::vector<std::string> found;
        SQLite::Statement query(db().db(), std::string("PRAGMA table_info(") + table + ")");
        while (query.executeStep())
            found.push_back(query.getColumn(1).getString());
        EXPECT_EQ(found, columns) << table;
    }
}

TEST_F(Store, SearchColumnsAreIndexed)
{
    struct Search {
        const char* what;
        const char* sql;
        bool sortsRows; // a birth day's few rows are sorted by name; every other search reads them in order
    };
    const std::string localNumber = std::string("SELECT id FROM patients WHERE ") + server::kPhoneLocalColumn
        + " = '1234567' ORDER BY name_key, id";
    const std::string lastFour = std::string("SELECT id FROM patients WHERE ") + server::kSsnLastFourColumn
        + " = '1234' ORDER BY name_key, id";
    const std::string initialLastFour = std::string("SELECT id FROM patients WHERE ") + server::kSsnLastFourColumn
        + " = '1234' AND name_key >= 'S' AND name_key < 'T' ORDER BY name_key, id";
    const Search searches[] = {
        { "name prefix", "SELECT id FROM patients WHERE name_key >= 'SM' AND name_key < 'SN' ORDER BY name_key",
            false },
        { "hrn", "SELECT id FROM patients WHERE hrn = 'Z0000001'", false },
        { "ssn", "SELECT id FROM patients WHERE ssn = '123456789'", false },
        { "dob", "SELECT id FROM patients WHERE dob >= '1960-01-02' AND dob < '1960-01-03' ORDER BY name_key", true },
        { "phone", "SELECT id FROM patients WHERE phone_digits = '5551234567'", false },
        { "local number", localNumber.c_str(), false },
        { "last four of the ssn", lastFour.c_str(), false },
        { "initial and last four", initialLastFour.c_str(), false },
        { "policy", "SELECT patient_id FROM insurance_policies WHERE policy_number = 'X'", false },
    };
    for (const Search& search : searches) {
        std::string plan;
        SQLite::Statement query(db().db(), std::string("EXPLAIN QUERY PLAN ") + search.sql);
        while (query.executeStep())
            plan += query.getColumn(3).getString() + "\n";
        EXPECT_NE(plan.find("USING"), std::string::npos) << search.what << ":\n" << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << search.what << ":\n" << plan;
        if (!search.sortsRows) {
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << search.what << ":\n" << plan;
        }
    }
}

TEST_F(Store, ReopeningKeepsTheSchemaAndANewerOneIsRefused)
{
    mDb.reset();
    mDb = std::make_unique<server::Database>(mPath);
    EXPECT_EQ(db().schemaVersion(), server::kSchemaVersion);
    db().db().exec("PRAGMA user_version = " + std::to_string(server::kSchemaVersion + 1));
    mDb.reset();
    EXPECT_THROW(server::Database again(mPath), std::runtime_error);
    {
        SQLite::Database raw(mPath, SQLite::OPEN_READWRITE);
        raw.exec("PRAGMA user_version = " + std::to_string(server::kSchemaVersion));
    }
    mDb = std::make_unique<server::Database>(mPath);
}

// A file made before the local-number index existed gets it when opened, and its 7-digit search works.
TEST_F(Store, OpeningAddsALaterSearchIndex)
{
    db().db().exec("DROP INDEX patients_phone_local");
    db().db().exec("UPDATE patients SET phone_digits = '5129560533' WHERE id = (SELECT MIN(id) FROM patients)");
    mDb.reset();
    mDb = std::make_unique<server::Database>(mPath);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'patients_phone_local'"), 1);
    EXPECT_EQ(db().schemaVersion(), server::kSchemaVersion);
    std::vector<std::string> found = lines("QZ REG ALIST", { literal(""), literal("4:^^^956-0533") });
    const std::string first = text("SELECT hrn FROM patients WHERE id = (SELECT MIN(id) FROM patients)");
    EXPECT_NE(std::find_if(found.begin(), found.end(),
                  [&](const std::string& line) { return line.rfind(first + " (", 0) == 0; }),
        found.end());
}

// A file whose name index holds the name alone gets the one that holds the answer's columns, and a name or
// letter search then reads its rows from that index alone; the answer stays the same.
TEST_F(Store, OpeningGivesNameSearchesAnIndexHoldingTheirAnswer)
{
    const std::vector<std::string> before = lines("QZ REG ALIST", { literal("S"), literal("") });
    ASSERT_FALSE(before.empty());
    db().db().exec("DROP INDEX patients_name_rows; CREATE INDEX patients_name ON patients(name_key)");
    mDb.reset();
    mDb = std::make_unique<server::Database>(mPath);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'patients_name_rows'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'patients_name'"), 0);
    SQLite::Statement plan(db().db(),
        "EXPLAIN QUERY PLAN SELECT " + std::string(server::kPatientColumns)
            + " FROM patients WHERE name_key >= 'S' AND name_key < 'T' ORDER BY name_key, id LIMIT 200");
    std::string steps;
    while (plan.executeStep())
        steps += plan.getColumn(3).getString() + "\n";
    EXPECT_NE(steps.find("COVERING INDEX patients_name_rows"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    EXPECT_EQ(lines("QZ REG ALIST", { literal("S"), literal("") }), before);
}

TEST_F(Store, DurabilitySettingChoosesSynchronousNormal)
{
    db().db().exec("UPDATE settings SET value = 'normal' WHERE name = 'durability'");
    server::Database normal(mPath);
    EXPECT_EQ(normal.durability(), server::Durability::Normal);
    EXPECT_EQ(normal.db().execAndGet("PRAGMA synchronous").getInt(), 1);
    server::DatabaseOptions full;
    full.overrideDurability = true;
    full.durability = server::Durability::Full;
    server::Database forced(mPath, full);
    EXPECT_EQ(forced.db().execAndGet("PRAGMA synchronous").getInt(), 2);
}

TEST_F(Store, InitRefusesAnExistingDatabase)
{
    mDb.reset();
    server::InitOptions options;
    EXPECT_THROW(server::initDatabase(mPath, options), std::runtime_error);
}

TEST_F(Store, InitNamesAMissingSeedFolder)
{
    server::InitOptions options;
    options.dataDir = "/nonexistent-seed-folder";
    std::string path = tempPath("missing.db");
    try {
        server::initDatabase(path, options);
        ADD_FAILURE() << "init without seed files succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-seed-folder/patient-fields.tsv"), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "a failed init left its file behind";
    for (const char* suffix : { "", "-wal", "-shm" })
        std::remove((path + suffix).c_str());
}

// A site made without --demo works: its clerks have the standard forms, and nothing made up is there.
TEST(Init, ANewSiteHasTheStandardFormsAndNoDemoData)
{
    for (const bool demo : { false, true }) {
        const std::string path = tempPath(demo ? "demo.db" : "site.db");
        server::InitOptions options;
        options.demo = demo;
        options.demoPatients = demo ? 25 : 0;
        options.cheapHashes = true;
        const server::InitResult result = server::initDatabase(path, options);
        EXPECT_EQ(result.forms, 3) << demo;
        {
            server::Database database(path);
            auto count = [&](const char* sql) { return database.db().execAndGet(sql).getInt64(); };
            EXPECT_EQ(count("SELECT COUNT(*) FROM users"), demo ? 2 : 0);
            EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), demo ? 25 : 0);
            EXPECT_EQ(count("SELECT COUNT(*) FROM pointer_entries WHERE demo = 1") > 0, demo);
            EXPECT_EQ(
                database.db().execAndGet("SELECT value FROM settings WHERE name = 'intro'").getString().find("made up")
                    != std::string::npos,
                demo);

            // A user added afterwards sees the forms, and the default form opens.
            server::UserInfo user;
            user.duz = 77;
            user.name = "CLERK,NEW";
            server::RegSession session;
            server::ProcResult main = server::runRegistration(database, user, session, "QZ REG MAIN", {});
            ASSERT_EQ(main.kind, server::ProcResult::Kind::Array) << main.refusal;
            ASSERT_GE(main.lines.size(), 5u);
            EXPECT_EQ(main.lines[0], "0^CLERK,NEW^500^ADMISSION^77");
            EXPECT_EQ(std::vector<std::string>(main.lines.begin() + 1, main.lines.begin() + 5),
                (std::vector<std::string> { "[FORMS]", "ADMISSION", "DEMOGRAPHICS", "NEXT OF KIN" }));
            server::ProcResult form
                = server::runRegistration(database, user, session, "QZ REG NEW PT", { literal("") });
            ASSERT_EQ(form.kind, server::ProcResult::Kind::Array) << form.refusal;
            EXPECT_EQ(form.lines.front().rfind("NAME^.01^", 0), 0u) << form.lines.front();
        }
        for (const char* suffix : { "", "-wal", "-shm" })
            std::remove((path + suffix).c_str());
    }
}

std::string patientDigest(server::Database& database)
{
    SQLite::Statement query(database.db(),
        "SELECT p.hrn, p.name, p.sex, p.dob, p.ssn, p.phone, "
        "group_concat(v.value, '|') FROM patients p JOIN patient_values v ON "
        "v.patient_id = p.id GROUP BY p.id ORDER BY p.id");
    std::string digest;
    while (query.executeStep()) {
        for (int i = 0; i < 7; ++i)
            digest += query.getColumn(i).getString() + "\t";
        digest += "\n";
    }
    return digest;
}

TEST_F(Store, GeneratorIsDeterministicWithUniqueSsns)
{
    auto generate = [](std::uint64_t seed) {
        std::string path = tempPath("gen.db");
        server::Database database(path, server::DatabaseOptions { true });
        server::seedSettings(database);
        server::seedReferenceData(database, server::defaultDataDir());
        EXPECT_EQ(server::generatePatients(database, 1500, seed), 1500);
        std::string digest = patientDigest(database);
        EXPECT_EQ(database.db().execAndGet("SELECT COUNT(DISTINCT ssn) FROM patients").getInt(), 1500);
        EXPECT_EQ(database.db()
                      .execAndGet("SELECT COUNT(*) FROM patients WHERE length(ssn) != 9 OR ssn LIKE '9%' "
                                  "OR ssn LIKE '000%'")
                      .getInt(),
            0);
        for (const char* suffix : { "", "-wal", "-shm" })
            std::remove((path + suffix).c_str());
        return digest;
    };
    std::string first = generate(42);
    EXPECT_EQ(first, generate(42));
    EXPECT_NE(first, generate(43));
    EXPECT_NE(first.find('\t'), std::string::npos);
}

struct DescriptorCase {
    const char* ref;
    const char* descriptor;
    int multipleCount;
};

TEST_F(Store, TypeDescriptorsFollowTheFieldTypes)
{
    const DescriptorCase cases[] = {
        { ".02", "M:MALE;F:FEMALE;", 0 }, // RSa: set of codes
        { "1901", "Y:YES;N:NO;", 0 },
        { ".05", "DIC(11,", 0 }, // RP11'a: pointer
        { ".115", "DIC(5,", 0 }, // *P5'a: screened pointer
        { ".1173", "HL(779.004,", 0 },
        { ".03", "D", 0 }, // RDXOa: date
        { ".302", "N", 0 }, // NJ3,0Xa: number
        { ".01", "F", 0 }, // RFXa: free text
        { ".117", "F", 0 }, // county: a name, though stored as a number under the state
        { "1", "2.01", 2 }, // ALIAS multiple
        { "6", "2.06", 2 }, // ETHNICITY INFORMATION multiple
        { ".3121", "2.312", 58 }, // INSURANCE TYPE multiple
        { "2.01;.01", "F", 0 }, // MFa: a sub-field's free text
        { "2.06;.01", "DIC(10.2,", 0 },
    };
    const server::Dictionary& dictionary = db().dictionary();
    for (const DescriptorCase& c : cases) {
        const server::FieldDef* field = dictionary.find(c.ref);
        ASSERT_NE(field, nullptr) << c.ref;
        EXPECT_EQ(server::typeDescriptor(*field), c.descriptor) << c.ref;
        EXPECT_EQ(server::multipleCount(dictionary, *field), c.multipleCount) << c.ref;
    }
    server::FieldDef wordProcessing;
    wordProcessing.fmType = "W";
    server::classifyField(wordProcessing);
    EXPECT_EQ(server::typeDescriptor(wordProcessing), "W");
}

TEST_F(Store, AdmissionCarriesEveryKindOfField)
{
    std::vector<std::string> lines = this->lines("QZ REG NEW PT", "^ADMISSION");
    std::set<std::string> captions;
    std::set<std::string> kinds;
    for (const std::string& line : lines) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (std::size_t at; (at = line.find('^', start)) != std::string::npos; start = at + 1)
            pieces.push_back(line.substr(start, at - start));
        pieces.push_back(line.substr(start));
        ASSERT_EQ(pieces.size(), 6u) << line;
        captions.insert(pieces[0]);
        const std::string& descriptor = pieces[4];
        if (descriptor.find(':') != std::string::npos)
            kinds.insert("codes");
        else if (descriptor.find('(') != std::string::npos)
            kinds.insert("pointer");
        else if (pieces[5] != "0")
            kinds.insert(pieces[0].find("INSURANCE") != std::string::npos ? "insurance" : "multiple");
        else
            kinds.insert(descriptor);
    }
    for (const char* caption : { "NAME", "SEX", "DATE OF BIRTH", "SOCIAL SECURITY NUMBER", "ZIP CODE", "CITY", "STATE",
             "COUNTY", "K-ZIP CODE", "K-CITY", "K-STATE", "ETHNICITY INFORMATION", "ALIAS", "INSURANCE TYPE" })
        EXPECT_EQ(captions.count(caption), 1u) << caption;
    for (const char* kind : { "codes", "pointer", "multiple", "insurance", "D", "F" })
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

} // namespace

namespace {

// The writer keeps a job's changes only when the job says so, and hands its exception back.
TEST_F(Store, CommitQueueKeepsOnlyWhatAJobKeeps)
{
    auto write = [](const char* name) {
        return [name](server::Database& writer) {
            SQLite::Statement insert(writer.db(), "INSERT INTO settings (name, value) VALUES (?, 'x')");
            insert.bind(1, name);
            insert.exec();
            return true;
        };
    };
    server::CommitQueue& queue = writer();
    EXPECT_TRUE(queue.run(write("kept")));
    EXPECT_FALSE(queue.run([&](server::Database& writer) { return write("refused")(writer) && false; }));
    EXPECT_THROW(queue.run([&](server::Database& writer) -> bool {
        write("thrown")(writer);
        throw std::runtime_error("job failed");
    }),
        std::runtime_error);
    // A job that breaks a constraint fails alone; the next one still commits.
    EXPECT_THROW(queue.run(write("kept")), SQLite::Exception);
    EXPECT_TRUE(queue.run(write("after")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE name IN ('kept', 'after')"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE name IN ('refused', 'thrown')"), 0);
}

} // namespace

namespace {

class ReadSnapshot : public StoreTest { };

TEST_F(ReadSnapshot, OneCallSeesOneSnapshotAndAWriteMayFollowItsEnd)
{
    server::Database other(mPath);
    auto station = [&] { return text("SELECT value FROM settings WHERE name = 'station'"); };
    auto changeStation = [&](const std::string& value) {
        SQLite::Statement update(other.db(), "UPDATE settings SET value = ? WHERE name = 'station'");
        update.bind(1, value);
        update.exec();
    };
    {
        server::ReadTransaction call(db());
        EXPECT_EQ(station(), "500");
        changeStation("501");
        // Within the call every read comes from the snapshot its first read took, nested reads included.
        EXPECT_EQ(station(), "500");
        {
            server::ReadTransaction nested(db());
            EXPECT_EQ(station(), "500");
        }
        EXPECT_EQ(station(), "500");
        // A call that must write (an audit) ends its snapshot first; the write then goes although another
        // connection committed since the snapshot was taken.
        db().endRead();
        EXPECT_NO_THROW(db().db().exec("UPDATE settings SET value = '502' WHERE name = 'station'"));
    }
    EXPECT_EQ(station(), "502");
    changeStation("503");
    EXPECT_EQ(station(), "503"); // the call's snapshot ended with it
}

} // namespace
