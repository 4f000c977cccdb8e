// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/seed.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace storetest {

std::string tempPath(const std::string& stem)
{
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path();
    return (dir / ("zel-store-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + stem)).string();
}

namespace {

    struct Template {
        std::string path;
        Template()
        {
            path = tempPath("template.db");
            server::InitOptions options;
            options.demo = true;
            options.demoPatients = kDemoPatients;
            options.cheapHashes = true;
            server::initDatabase(path, options);
        }
        ~Template() { std::remove(path.c_str()); }
    };

} // namespace

const std::string& demoTemplate()
{
    static Template once;
    return once.path;
}

xwb::Param literal(const std::string& value)
{
    xwb::Param param;
    param.type = xwb::ParamType::Literal;
    param.value = value;
    return param;
}

xwb::Param list(const std::vector<std::pair<std::string, std::string>>& entries)
{
    xwb::Param param;
    param.type = xwb::ParamType::List;
    param.mult = entries;
    return param;
}

void StoreTest::SetUp()
{
    mPath = tempPath("test.db");
    std::filesystem::copy_file(demoTemplate(), mPath);
    server::Durability durability = server::Durability::Full;
    {
        server::Database probe(mPath);
        durability = probe.durability();
    }
    mWriter = std::make_unique<server::CommitQueue>(mPath, durability);
    server::DatabaseOptions options;
    options.writer = mWriter.get();
    mDb = std::make_unique<server::Database>(mPath, options);
    SQLite::Statement clerk(mDb->db(), "SELECT duz, name, manager, default_form FROM users WHERE manager = 0");
    ASSERT_TRUE(clerk.executeStep());
    mUser.duz = clerk.getColumn(0).getInt64();
    mUser.name = clerk.getColumn(1).getString();
    mUser.managerLevel = clerk.getColumn(2).getInt();
    mUser.defaultForm = clerk.getColumn(3).getString();
}

void StoreTest::TearDown()
{
    mDb.reset();
    mWriter.reset();
    for (const char* suffix : { "", "-wal", "-shm" })
        std::remove((mPath + suffix).c_str());
}

server::ProcResult StoreTest::call(const std::string& name, const std::vector<xwb::Param>& params)
{
    server::ProcResult result = server::runRegistration(*mDb, mUser, mSession, name, params);
    // Bookkeeping writes (the last patient, the load audit) are not waited for by the call; an empty job
    // queued behind them is, so what the test reads next includes them.
    mWriter->run([](server::Database&) { return true; });
    return result;
}

server::ProcResult StoreTest::call(const std::string& name, const std::string& value)
{
    return call(name, std::vector<xwb::Param> { literal(value) });
}

std::vector<std::string> StoreTest::lines(const std::string& name, const std::vector<xwb::Param>& params)
{
    server::ProcResult result = call(name, params);
    EXPECT_EQ(result.kind, server::ProcResult::Kind::Array) << name << " refused: " << result.refusal;
    return result.lines;
}

std::vector<std::string> StoreTest::lines(const std::string& name, const std::string& value)
{
    return lines(name, std::vector<xwb::Param> { literal(value) });
}

std::vector<std::string> StoreTest::save(const std::vector<std::string>& entries)
{
    std::vector<std::pair<std::string, std::string>> mult;
    for (std::size_t i = 0; i < entries.size(); ++i)
        mult.emplace_back(std::to_string(i + 1), entries[i]);
    return lines("QZ REG SAVE", std::vector<xwb::Param> { list(mult) });
}

std::string StoreTest::refusedSave(const std::vector<std::string>& entries)
{
    std::vector<std::pair<std::string, std::string>> mult;
    for (std::size_t i = 0; i < entries.size(); ++i)
        mult.emplace_back(std::to_string(i + 1), entries[i]);
    server::ProcResult result = call("QZ REG SAVE", std::vector<xwb::Param> { list(mult) });
    EXPECT_EQ(result.kind, server::ProcResult::Kind::Refused) << "save was not refused";
    return result.refusal;
}

std::int64_t StoreTest::count(const std::string& sql) { return mDb->db().execAndGet(sql).getInt64(); }

std::string StoreTest::text(const std::string& sql)
{
    SQLite::Statement query(mDb->db(), sql);
    return query.executeStep() && !query.getColumn(0).isNull() ? query.getColumn(0).getString() : std::string();
}

void FirstPatientTest::SetUp()
{
    StoreTest::SetUp();
    lines("QZ REG NEW PT", "^ADMISSION");
    mKey = text("SELECT MIN(id) FROM patients");
    mName = text("SELECT name FROM patients WHERE id = " + mKey);
    mHrn = text("SELECT hrn FROM patients WHERE id = " + mKey);
    mSex = text("SELECT sex FROM patients WHERE id = " + mKey);
    mDob = text("SELECT dob FROM patients WHERE id = " + mKey);
    mSsn = text("SELECT ssn FROM patients WHERE id = " + mKey);
}

std::string field(const std::string& caption, const std::string& ref, const std::string& value, const std::string& key)
{
    return caption + "^" + ref + "^" + value + "^" + key;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace storetest
