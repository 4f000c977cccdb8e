// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The one writer: groups, priorities, faults inside a group and at its commit, its shutdown, and the bound on
// the write-ahead log.
#include "tests/server_store/fixture.h"

#include "server/reg_commit.h"
#include "tests/support/eventually.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace storetest;
using namespace std::chrono_literals;

using zeltest::eventually;

namespace {

// Holds the writer inside a job until opened, so that what is queued meanwhile forms the next group.
class Latch {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    void arrive()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mArrived = true;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mOpen; });
    }
    bool waitArrived()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 30s, [&] { return mArrived; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
    bool mArrived = false;
};

server::CommitQueue::Job insertSetting(const std::string& name)
{
    return [name](server::Database& writer) {
        SQLite::Statement insert(writer.db(), "INSERT INTO settings (name, value) VALUES (?, 'x')");
        insert.bind(1, name);
        insert.exec();
        return true;
    };
}

struct Heard {
    std::mutex mutex;
    std::vector<std::string> order; // job names in the order the writer ran them
    std::map<std::string, std::pair<bool, std::exception_ptr>> done;
};

class Commit : public StoreTest {
protected:
    // Queues a job that records when it runs, and what its group's end told it.
    void submit(const std::string& name, const server::CommitQueue::Job& job,
        server::WritePriority priority = server::WritePriority::Save)
    {
        writer().submit(
            [this, name, job](server::Database& db) {
                {
                    std::lock_guard<std::mutex> lock(mHeard.mutex);
                    mHeard.order.push_back(name);
                }
                return job(db);
            },
            [this, name](bool committed, const std::exception_ptr& error) {
                std::lock_guard<std::mutex> lock(mHeard.mutex);
                mHeard.done[name] = { committed, error };
            },
            priority);
    }
    std::size_t heardCount()
    {
        std::lock_guard<std::mutex> lock(mHeard.mutex);
        return mHeard.done.size();
    }
    // Blocks the writer in a job of its own until the returned latch opens.
    std::shared_ptr<Latch> holdWriter()
    {
        auto latch = std::make_shared<Latch>();
        writer().submit(
            [latch](server::Database&) {
                latch->arrive();
                return true;
            },
            {});
        EXPECT_TRUE(latch->waitArrived());
        return latch;
    }
    std::int64_t settings(const std::string& like)
    {
        return count("SELECT COUNT(*) FROM settings WHERE name LIKE '" + like + "'");
    }

    Heard mHeard;
};

// A job that fails (here: the file may not grow) undoes its own changes only; the others of its group commit.
TEST_F(Commit, OneFailingJobInAGroupFailsAlone)
{
    auto latch = holdWriter();
    submit("first", insertSetting("group first"));
    submit("full", [](server::Database& writer) {
        const int pages = writer.db().execAndGet("PRAGMA page_count").getInt();
        insertSetting("group full")(writer);
        writer.db().exec("PRAGMA max_page_count = " + std::to_string(pages));
        try {
            writer.db().exec("CREATE TABLE filler (x BLOB)");
            writer.db().exec("INSERT INTO filler VALUES (zeroblob(1000000))");
        } catch (...) {
            writer.db().exec("PRAGMA max_page_count = 1073741823");
            throw;
        }
        writer.db().exec("PRAGMA max_page_count = 1073741823");
        return true;
    });
    submit("last", insertSetting("group last"));
    ASSERT_EQ(writer().waiting(), 3u) << "the three jobs must form one group";
    latch->open();
    ASSERT_TRUE(eventually([&] { return heardCount() == 3; }));

    EXPECT_TRUE(mHeard.done["first"].first);
    EXPECT_TRUE(mHeard.done["last"].first);
    EXPECT_FALSE(mHeard.done["full"].first);
    ASSERT_TRUE(mHeard.done["full"].second);
    try {
        std::rethrow_exception(mHeard.done["full"].second);
    } catch (const SQLite::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_FULL) << e.what();
    }
    EXPECT_EQ(settings("group first"), 1);
    EXPECT_EQ(settings("group last"), 1);
    EXPECT_EQ(settings("group full"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'filler'"), 0);
}

// When the commit itself fails, every job of the group hears so and nothing of any is kept; the writer goes on.
TEST_F(Commit, AFailedCommitFailsTheWholeGroup)
{
    auto latch = holdWriter();
    submit("save", insertSetting("commit save"));
    // A deferred foreign key is checked at the commit: the commit is refused, not the job.
    submit("poison", [](server::Database& writer) {
        writer.db().exec("PRAGMA defer_foreign_keys = ON");
        writer.db().exec("INSERT INTO forms (name, owner) VALUES ('poison', 987654321)");
        return true;
    });
    ASSERT_EQ(writer().waiting(), 2u);
    latch->open();
    ASSERT_TRUE(eventually([&] { return heardCount() == 2; }));
    for (const char* name : { "save", "poison" }) {
        EXPECT_FALSE(mHeard.done[name].first) << name;
        ASSERT_TRUE(mHeard.done[name].second) << name << " was not told why";
        try {
            std::rethrow_exception(mHeard.done[name].second);
        } catch (const SQLite::Exception& e) {
            EXPECT_EQ(e.getErrorCode(), SQLITE_CONSTRAINT) << name << ": " << e.what();
        }
    }
    EXPECT_EQ(settings("commit save"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM forms WHERE name = 'poison'"), 0);
    EXPECT_TRUE(writer().run(insertSetting("commit after")));
    EXPECT_EQ(settings("commit after"), 1);
}

// Sign-on writes go ahead of the saves waiting, and one that arrives while a group runs joins it at the next
// job instead of waiting for the rest of the group and its commit.
TEST_F(Commit, SignonWritesGoAheadOfSaves)
{
    auto latch = holdWriter();
    for (int i = 0; i < 20; ++i)
        submit("save " + std::to_string(i), insertSetting("prio save " + std::to_string(i)));
    submit("signon queued", insertSetting("prio signon queued"), server::WritePriority::Signon);
    latch->open();
    ASSERT_TRUE(eventually([&] { return heardCount() == 21; }));
    {
        std::lock_guard<std::mutex> lock(mHeard.mutex);
        ASSERT_FALSE(mHeard.order.empty());
        EXPECT_EQ(mHeard.order.front(), "signon queued");
    }

    // Now inside a running group: its first save holds the writer while the sign-on comes.
    mHeard.order.clear();
    mHeard.done.clear();
    auto before = holdWriter();
    auto inGroup = std::make_shared<Latch>();
    submit("held save", [inGroup](server::Database& db) {
        inGroup->arrive();
        return insertSetting("prio held")(db);
    });
    for (int i = 0; i < 20; ++i)
        submit("late save " + std::to_string(i), insertSetting("prio late " + std::to_string(i)));
    ASSERT_EQ(writer().waiting(), 21u);
    before->open();
    ASSERT_TRUE(inGroup->waitArrived());
    submit("signon late", insertSetting("prio signon late"), server::WritePriority::Signon);
    inGroup->open();
    ASSERT_TRUE(eventually([&] { return heardCount() == 22; }));
    std::lock_guard<std::mutex> lock(mHeard.mutex);
    ASSERT_GE(mHeard.order.size(), 2u);
    EXPECT_EQ(mHeard.order[0], "held save");
    EXPECT_EQ(mHeard.order[1], "signon late");
    EXPECT_TRUE(mHeard.done["signon late"].first);
    EXPECT_EQ(settings("prio %"), 43);
}

// A write that only needs to have run returns before its group commits; later jobs see it, and a failed commit
// afterwards takes it back like the rest of the group.
TEST_F(Commit, AWriteThatNeedsOnlyToHaveRunDoesNotWaitForTheCommit)
{
    auto latch = holdWriter();
    std::promise<bool> counted;
    std::thread caller([&] {
        // A save's priority, so that it waits for the next group instead of joining the held one.
        counted.set_value(
            writer().run(insertSetting("ran early"), server::WritePriority::Save, server::WriteWait::Ran));
    });
    ASSERT_TRUE(eventually([&] { return writer().waiting() == 1; }));
    // Queued behind it in the same group: holds the group open until the caller has its answer.
    auto inGroup = std::make_shared<Latch>();
    submit("holds the commit", [inGroup](server::Database& db) {
        inGroup->arrive();
        return insertSetting("ran late")(db);
    });
    latch->open();
    ASSERT_TRUE(inGroup->waitArrived());
    auto answer = counted.get_future();
    EXPECT_EQ(answer.wait_for(30s), std::future_status::ready) << "the caller waited for the commit";
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(settings("ran early"), 0) << "not committed yet, so other connections do not see it";
    inGroup->open();
    caller.join();
    ASSERT_TRUE(eventually([&] { return heardCount() == 1; }));
    EXPECT_EQ(settings("ran early"), 1);
    EXPECT_EQ(settings("ran late"), 1);
}

// Shutting the writer down runs what is queued, tells each caller, and lets go of what the jobs held before it
// returns: nothing of a job outlives its writer.
TEST_F(Commit, ShutdownRunsOutTheQueueAndReleasesTheJobs)
{
    auto latch = holdWriter();
    auto held = std::make_shared<int>(0);
    std::atomic<int> told { 0 };
    for (int i = 0; i < 10; ++i) {
        writer().submit([held, i](server::Database& db) { return insertSetting("shutdown " + std::to_string(i))(db); },
            [held, &told](bool committed, const std::exception_ptr&) {
                if (committed)
                    ++told;
            });
    }
    EXPECT_EQ(held.use_count(), 21);
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        latch->open();
    });
    writer().shutdown();
    opener.join();
    EXPECT_EQ(told.load(), 10);
    EXPECT_EQ(held.use_count(), 1) << "a job or its completion outlived the writer";
    EXPECT_THROW(writer().submit(insertSetting("too late"), {}), std::runtime_error);
    EXPECT_EQ(settings("shutdown %"), 10);
}

// A completion that throws neither stops the writer nor the other completions of its group.
TEST_F(Commit, AThrowingCompletionIsContained)
{
    auto latch = holdWriter();
    writer().submit(
        insertSetting("throws"), [](bool, const std::exception_ptr&) { throw std::runtime_error("a caller's fault"); });
    std::promise<bool> second;
    writer().submit(
        insertSetting("second"), [&](bool committed, const std::exception_ptr&) { second.set_value(committed); });
    latch->open();
    auto future = second.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_TRUE(writer().run(insertSetting("third")));
}

// A connection with no writer writes itself, in a transaction of its own or a savepoint of the caller's.
TEST_F(Commit, AConnectionWithoutAWriterWritesItself)
{
    server::Database alone(mPath);
    ASSERT_EQ(alone.writer(), nullptr);
    EXPECT_TRUE(server::runWrite(alone, insertSetting("alone kept")));
    EXPECT_FALSE(
        server::runWrite(alone, [](server::Database& db) { return insertSetting("alone undone")(db) && false; }));
    alone.db().exec("BEGIN");
    EXPECT_TRUE(server::runWrite(alone, insertSetting("alone nested")));
    EXPECT_THROW(server::runWrite(alone,
                     [](server::Database& db) -> bool {
                         insertSetting("alone thrown")(db);
                         throw std::runtime_error("refused");
                     }),
        std::runtime_error);
    alone.db().exec("COMMIT");
    EXPECT_EQ(settings("alone kept"), 1);
    EXPECT_EQ(settings("alone nested"), 1);
    EXPECT_EQ(settings("alone undone"), 0);
    EXPECT_EQ(settings("alone thrown"), 0);
}

std::int64_t fileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Saves back to back, with readers coming and going as a server's do: the log is copied back and cut short
// often enough to stay within its bound (it grew to hundreds of megabytes when only the background
// checkpointer ran, since it never caught up with the writer). ZEL_WAL_SOAK_SECONDS runs it longer.
TEST_F(Commit, TheLogStaysBoundedUnderSteadySaves)
{
    const char* soak = std::getenv("ZEL_WAL_SOAK_SECONDS");
    const double seconds = soak != nullptr ? std::atof(soak) : 6.0;
    mDb.reset();
    mWriter.reset();
    server::CommitQueue writer(mPath, server::Durability::Normal);
    writer.run([](server::Database& db) {
        db.db().exec("CREATE TABLE churn (id INTEGER PRIMARY KEY, body BLOB)");
        return true;
    });
    std::atomic<bool> stop { false };
    std::vector<std::thread> readers;
    readers.reserve(2);
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            server::Database reader(mPath);
            while (!stop) {
                SQLite::Statement query(reader.db(), "SELECT COUNT(*), MAX(id) FROM churn");
                query.executeStep();
            }
        });
    }
    const std::string wal = mPath + "-wal";
    std::int64_t largest = 0;
    std::int64_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    // A loaded machine writes less in the time: keep on until enough has gone through, within a generous bound.
    const auto giveUp = until + std::chrono::minutes(2);
    const auto goOn = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < giveUp && (now < until || written <= 4 * server::CommitQueue::kWalLimitBytes);
    };
    for (std::int64_t k = 0; goOn(); ++k) {
        writer.run([k](server::Database& db) {
            SQLite::Statement upsert(db.db(), "INSERT OR REPLACE INTO churn (id, body) VALUES (?, randomblob(32768))");
            upsert.bind(1, k % 64);
            upsert.exec();
            return true;
        });
        written += 32768;
        largest = std::max(largest, fileSize(wal));
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    ASSERT_GT(written, 4 * server::CommitQueue::kWalLimitBytes) << "too little was written to test the bound";
    // One group's pages may come on top of the bound before the writer cuts the log back.
    EXPECT_LE(largest, server::CommitQueue::kWalLimitBytes + (4 << 20))
        << "the log grew to " << largest << " bytes with " << written << " written";
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("[ wal ] %.0f MB written in %.0f s, largest log %.1f MB\n", static_cast<double>(written) / 1e6,
        took.count(), static_cast<double>(largest) / 1e6);
}

// A reader that holds old pages of the log (a backup, a long report) keeps the checkpoints from finishing: the
// writer goes on committing past the bound meanwhile, and once the reader lets go the log comes back under it.
TEST_F(Commit, AReaderHoldingTheLogDelaysTheBoundButNoSave)
{
    mDb.reset();
    mWriter.reset();
    server::CommitQueue writer(mPath, server::Durability::Normal);
    writer.run([](server::Database& db) {
        db.db().exec("CREATE TABLE churn (id INTEGER PRIMARY KEY, body BLOB)");
        return true;
    });
    auto churn = [&](std::int64_t k) {
        return writer.run([k](server::Database& db) {
            SQLite::Statement upsert(db.db(), "INSERT OR REPLACE INTO churn (id, body) VALUES (?, randomblob(65536))");
            upsert.bind(1, k % 32);
            upsert.exec();
            return true;
        });
    };
    const std::string wal = mPath + "-wal";
    std::int64_t k = 0;
    {
        SQLite::Database reader(mPath, SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        reader.execAndGet("SELECT COUNT(*) FROM churn"); // holds this snapshot until the end of the block
        while (fileSize(wal) < 2 * server::CommitQueue::kWalLimitBytes)
            ASSERT_TRUE(churn(k++)) << "a save failed while the reader held the log";
        reader.exec("COMMIT");
    }
    // The writer retries a while after a reader outlasted its wait: keep saving until it has.
    ASSERT_TRUE(eventually([&] {
        churn(k++);
        return fileSize(wal) <= server::CommitQueue::kWalLimitBytes + (4 << 20);
    })) << "the log stayed at "
        << fileSize(wal) << " bytes after the reader went";
}

} // namespace
