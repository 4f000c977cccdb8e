// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/database.h"
#include "server/maintenance.h"
#include "server/registration.h"
#include "server/seed.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A scratch folder per test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        static int counter = 0;
        mPath = fs::temp_directory_path() / ("zel-ops-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(mPath);
    }
    ~ScratchDir()
    {
        std::error_code error;
        fs::remove_all(mPath, error);
    }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    fs::path mPath;
};

std::string createDemo(const ScratchDir& dir, int patients)
{
    std::string path = dir.file("site.db");
    server::InitOptions options;
    options.demo = true;
    options.demoPatients = patients;
    options.cheapHashes = true;
    server::initDatabase(path, options);
    return path;
}

xwb::Param saveList(const std::vector<std::string>& lines)
{
    xwb::Param param;
    param.type = xwb::ParamType::List;
    for (std::size_t i = 0; i < lines.size(); ++i)
        param.mult.emplace_back(std::to_string(i + 1), lines[i]);
    return param;
}

// Names hold letters only: the number in base 26, A to Z.
std::string patientName(int n)
{
    std::string letters;
    for (int i = 0; i < 4; ++i, n /= 26)
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    return "BACKUP,PATIENT" + letters;
}

// Registers new patients one save after another, as a clerk's client would, and counts the saves the
// server acknowledged.
class Saver {
public:
    explicit Saver(const std::string& path)
        : mDb(path)
    {
        SQLite::Statement clerk(mDb.db(), "SELECT duz, name FROM users WHERE manager = 0");
        if (!clerk.executeStep())
            throw std::runtime_error("no clerk in the demo database");
        mUser.duz = clerk.getColumn(0).getInt64();
        mUser.name = clerk.getColumn(1).getString();
        mThread = std::thread([this] { run(); });
    }
    ~Saver() { stop(); }
    void stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    int acknowledged() const { return mAcknowledged.load(); }
    std::string failure() const { return mFailure; }

private:
    void run()
    {
        for (int n = 0; !mStop && n < 100000; ++n) {
            const std::string ssn = std::to_string(800000000 + n);
            const std::vector<std::string> lines = { "NAME^.01^" + patientName(n) + "^", "SEX^.02^FEMALE^",
                "DATE OF BIRTH^.03^3/4/1971^", "SOCIAL SECURITY NUMBER^.09^" + ssn + "^" };
            server::RegSession session;
            const server::ProcResult result
                = server::runRegistration(mDb, mUser, session, "QZ REG SAVE", { saveList(lines) });
            if (result.kind != server::ProcResult::Kind::Array) {
                mFailure = "save " + std::to_string(n) + " refused: " + result.refusal;
                return;
            }
            mAcknowledged = n + 1;
        }
    }

    server::Database mDb;
    server::UserInfo mUser;
    std::atomic<bool> mStop { false };
    std::atomic<int> mAcknowledged { 0 };
    std::string mFailure;
    std::thread mThread;
};

bool waitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Backup, CopyTakenDuringSavesHoldsEveryAcknowledgedSaveAndChecksClean)
{
    ScratchDir dir;
    const std::string site = createDemo(dir, 300);
    const std::string copy = dir.file("copy.db");
    Saver saver(site);
    ASSERT_TRUE(waitFor([&] { return saver.acknowledged() >= 25 || !saver.failure().empty(); }));
    ASSERT_EQ(saver.failure(), "");

    const int before = saver.acknowledged();
    const server::BackupResult result = server::backupDatabase(site, copy);
    // The saves go on after the copy, and the live file keeps them.
    ASSERT_TRUE(waitFor([&] { return saver.acknowledged() >= before + 10 || !saver.failure().empty(); }));
    saver.stop();
    ASSERT_EQ(saver.failure(), "");
    const int after = saver.acknowledged();

    EXPECT_GT(result.pages, 0);
    EXPECT_EQ(result.schemaVersion, server::kSchemaVersion);
    EXPECT_FALSE(fs::exists(copy + ".partial"));
    EXPECT_FALSE(fs::exists(copy + "-wal")) << "the copy must be one file";
    const fs::perms others = fs::perms::others_read | fs::perms::others_write | fs::perms::others_exec;
    EXPECT_EQ(fs::status(copy).permissions() & others, fs::perms::none) << "a copy of patient data readable by all";

    const server::CheckResult check = server::checkDatabase(copy);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());

    server::Database restored(copy);
    SQLite::Statement find(restored.db(), "SELECT id FROM patients WHERE name = ?");
    for (int n = 0; n < before; ++n) {
        find.bind(1, patientName(n));
        EXPECT_TRUE(find.executeStep()) << patientName(n) << " was acknowledged before the backup started";
        find.reset();
    }
    // One snapshot: whole saves only, never part of one, and none acknowledged after the copy finished.
    const int copied
        = restored.db().execAndGet("SELECT count(*) FROM patients WHERE name LIKE 'BACKUP,PATIENT%'").getInt();
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, after);
    EXPECT_EQ(restored.db()
                  .execAndGet("SELECT count(*) FROM patients p WHERE p.name LIKE 'BACKUP,PATIENT%' AND "
                              "(p.sex = '' OR p.dob = '' OR p.ssn IS NULL)")
                  .getInt(),
        0);
    server::Database live(site);
    EXPECT_EQ(live.db().execAndGet("SELECT count(*) FROM patients WHERE name LIKE 'BACKUP,PATIENT%'").getInt(), after);
}

TEST(Backup, RefusesToOverwriteAndLeavesNothingBehindOnFailure)
{
    ScratchDir dir;
    const std::string site = createDemo(dir, 5);
    const std::string copy = dir.file("copy.db");
    {
        std::ofstream old(copy);
        old << "an older backup";
    }
    EXPECT_THROW(server::backupDatabase(site, copy), std::runtime_error);
    std::ifstream kept(copy);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "an older backup");

    const std::string missing = dir.file("missing.db");
    EXPECT_THROW(server::backupDatabase(missing, dir.file("other.db")), std::runtime_error);
    EXPECT_FALSE(fs::exists(missing)) << "a missing source must not be created";
    EXPECT_FALSE(fs::exists(dir.file("other.db")));
    EXPECT_FALSE(fs::exists(dir.file("other.db.partial")));

    try {
        server::backupDatabase(site, dir.file("no-such-folder/copy.db"));
        ADD_FAILURE() << "backed up into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no folder"), std::string::npos) << e.what();
    }
}

// What a killed backup leaves: the start of an SQLite file under the copy's name with ".partial".
void writePartial(const std::string& path, const std::string& content, bool settled)
{
    std::ofstream(path, std::ios::binary) << content;
    if (settled)
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(Backup, UnfinishedCopiesOfKilledBackupsGoAtTheNextBackup)
{
    ScratchDir dir;
    const std::string site = createDemo(dir, 5);
    const std::string sqlite = std::string("SQLite format 3\0", 16) + std::string(4000, 'x');
    struct Case {
        const char* name;
        std::string content;
        bool settled; // untouched for an hour
        bool locked; // a backup is writing it
        bool removed;
    };
    const Case cases[] = {
        { "monday.db.partial", sqlite, true, false, true },
        { "tuesday.db.partial", "", true, false, true }, // killed before its first page
        { "just-started.db.partial", sqlite, false, false, false },
        { "running.db.partial", sqlite, true, true, false },
        { "notes.partial", "not a copy of ours", true, false, false },
        { "monday.db", sqlite, true, false, false },
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        writePartial(dir.file(c.name), c.content, c.settled);
        if (c.locked) {
            const int fd = ::open(dir.file(c.name).c_str(), O_RDWR);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    writePartial(dir.file("monday.db.partial-journal"), "journal", true);

    std::ostringstream out;
    ASSERT_EQ(server::runBackupCommand(site, dir.file("wednesday.db"), out), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
        EXPECT_EQ(out.str().find("removed " + std::string(c.name) + ",") != std::string::npos, c.removed)
            << c.name << ": " << out.str();
    }
    EXPECT_FALSE(fs::exists(dir.file("monday.db.partial-journal")));
    EXPECT_TRUE(server::checkDatabase(dir.file("wednesday.db")).ok());

    // A copy under the same name that a running backup writes is never taken over; a dead one is.
    writePartial(dir.file("thursday.db.partial"), sqlite, false);
    {
        const int fd = ::open(dir.file("thursday.db.partial").c_str(), O_RDWR);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        try {
            server::backupDatabase(site, dir.file("thursday.db"));
            ADD_FAILURE() << "took over a copy being written";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another backup is writing"), std::string::npos) << e.what();
        }
        ::close(fd);
    }
    EXPECT_TRUE(fs::exists(dir.file("thursday.db.partial")));
    server::backupDatabase(site, dir.file("thursday.db"));
    EXPECT_FALSE(fs::exists(dir.file("thursday.db.partial")));
    EXPECT_TRUE(server::checkDatabase(dir.file("thursday.db")).ok());
    for (int fd : locks)
        ::close(fd);
}

TEST(Check, SoundFileSaysOkWithItsCounts)
{
    ScratchDir dir;
    const std::string site = createDemo(dir, 12);
    std::ostringstream out;
    EXPECT_EQ(server::runCheckCommand(site, out), 0);
    EXPECT_NE(out.str().find(": ok (schema version " + std::to_string(server::kSchemaVersion) + ", 12 patients"),
        std::string::npos)
        << out.str();
}

// Overwrites the middle of the largest table's pages, as a failing disk would.
void damage(const std::string& path)
{
    std::int64_t page = 0, size = 0;
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = DELETE");
        page = db.execAndGet("PRAGMA page_size").getInt64();
        size = db.execAndGet("PRAGMA page_count").getInt64();
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::int64_t p = size / 3; p < size / 3 + 8; ++p) {
        file.seekp(p * page + 16);
        const std::string junk(static_cast<std::size_t>(page / 2), '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
}

TEST(Check, DamagedFileSaysWhatIsWrongAndFails)
{
    ScratchDir dir;
    const std::string site = createDemo(dir, 300);
    damage(site);
    std::ostringstream out;
    EXPECT_EQ(server::runCheckCommand(site, out), 1) << out.str();
    EXPECT_NE(out.str().find("found (schema version"), std::string::npos) << out.str();
}

TEST(Check, ForeignFileIsNotCalledSound)
{
    ScratchDir dir;
    const std::string other = dir.file("other.db");
    {
        SQLite::Database db(other, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE notes (t TEXT)");
    }
    const server::CheckResult result = server::checkDatabase(other);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.problems.front().find("no registration schema"), std::string::npos);
    EXPECT_THROW(server::checkDatabase(dir.file("absent.db")), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.file("absent.db")));
}

} // namespace
