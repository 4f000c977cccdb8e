// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_commit.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace server {

namespace {

    // More than this many jobs in one transaction only makes the first callers wait longer.
    constexpr std::size_t kMaxGroup = 1024;

    // The checkpointer copies the log back into the file once it holds this many pages (SQLite's own default).
    constexpr int kCheckpointPages = 1000;

    // A log that was reset is cut back to the bound rather than kept at its largest; below it, the file is
    // written over from its start, which costs less than growing it again.
    constexpr std::int64_t kJournalSizeLimit = CommitQueue::kWalLimitBytes;

    // How long the writer's own checkpoint waits for readers still on old pages of the log, and how long it
    // leaves the log alone after a reader outlasted that wait (a backup reads for minutes; saves must not
    // stall on every group meanwhile).
    constexpr int kTruncateWaitMs = 250;
    constexpr std::chrono::seconds kTruncateBackoff { 5 };

    struct Ticket {
        CommitQueue::Job job;
        CommitQueue::Done done;
        CommitQueue::Done ran; // optional: told before the commit
    };

    std::string describe(const std::exception_ptr& error)
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
        }
        return "an unknown fault";
    }

} // namespace

struct CommitQueue::State {
    std::string path;
    Durability durability;
    mutable std::mutex mutex;
    std::condition_variable wake; // the writer: jobs are waiting, or stop
    std::unique_ptr<Database> db; // the writer's own connection; only the writer thread uses it
    std::deque<Ticket> urgent; // sign-on writes
    std::deque<Ticket> waiting; // saves and bookkeeping
    std::atomic<std::size_t> urgentCount { 0 };
    bool stop = false;
    bool joined = false;
    std::thread writer;
    // The queue whose group the current thread is running, so that a job calling run() again is not
    // queued behind itself.
    static thread_local const State* tRunning;

    // Copying the log back into the file takes longer than a save; a thread of its own does it on its own
    // connection while the writer goes on committing (a passive checkpoint never blocks the writer). Under a
    // steady stream of commits it never catches up, so the log would only grow; past kWalLimitBytes the
    // writer stops between groups and runs a full checkpoint itself, after which the next commit starts the
    // log again from its beginning.
    std::unique_ptr<Database> checkpointDb;
    std::condition_variable checkpointWake;
    bool checkpointDue = false;
    std::thread checkpointer;
    std::mutex checkpointMutex; // one checkpoint at a time, the checkpointer's or the writer's
    std::atomic<int> walPages { 0 }; // frames in the log after the last commit
    int walLimitPages = 4096;
    bool checkpointFailing = false; // a failure was logged and no checkpoint has worked since
    bool truncateBlocked = false; // the writer's checkpoint could not finish; said once per stretch
    std::chrono::steady_clock::time_point nextTruncate; // not before this, after a reader outlasted the wait

    static int walHook(void* self, sqlite3*, const char*, int pages)
    {
        auto* state = static_cast<State*>(self);
        state->walPages.store(pages, std::memory_order_relaxed);
        if (pages >= kCheckpointPages) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->checkpointDue = true;
            state->checkpointWake.notify_one();
        }
        return SQLITE_OK;
    }

    void noteCheckpoint(bool worked, const std::string& fault)
    {
        // A checkpoint that cannot run is retried at the next one; the log only grows meanwhile. One line
        // when that starts and one when it ends, not one per commit.
        if (!worked && !checkpointFailing)
            spdlog::error("the checkpoint of {} failed, the log grows until one works: {}", path, fault);
        else if (worked && checkpointFailing)
            spdlog::info("checkpoints of {} work again", path);
        checkpointFailing = !worked;
    }

    void checkpointLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            checkpointWake.wait(lock, [&] { return stop || checkpointDue; });
            if (stop)
                return;
            checkpointDue = false;
            lock.unlock();
            {
                std::lock_guard<std::mutex> turn(checkpointMutex);
                try {
                    checkpointDb->db().exec("PRAGMA wal_checkpoint(PASSIVE)");
                    noteCheckpoint(true, {});
                } catch (const std::exception& e) {
                    noteCheckpoint(false, e.what());
                }
            }
            lock.lock();
        }
    }

    // On the writer thread between groups: when the log has passed its bound, copy all of it back and have
    // the next commit start it again, waiting a little for readers that still use its old pages.
    void boundLog()
    {
        if (walPages.load(std::memory_order_relaxed) < walLimitPages)
            return;
        if (truncateBlocked && std::chrono::steady_clock::now() < nextTruncate)
            return;
        std::lock_guard<std::mutex> turn(checkpointMutex);
        sqlite3* handle = db->db().getHandle();
        sqlite3_busy_timeout(handle, kTruncateWaitMs);
        int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(handle, 30000);
        if (rc == SQLITE_OK) {
            walPages.store(0, std::memory_order_relaxed);
            truncateBlocked = false;
            noteCheckpoint(true, {});
        } else if (rc == SQLITE_BUSY) {
            // A reader held on for longer than the wait: the next group tries again.
            if (!truncateBlocked)
                spdlog::warn("the log of {} holds {} pages and a reader keeps it from being restarted", path,
                    walPages.load(std::memory_order_relaxed));
            truncateBlocked = true;
            nextTruncate = std::chrono::steady_clock::now() + kTruncateBackoff;
        } else {
            noteCheckpoint(false, sqlite3_errmsg(handle));
        }
    }

    void loop()
    {
        tRunning = this;
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stop || !waiting.empty() || !urgent.empty(); });
            if (waiting.empty() && urgent.empty() && stop)
                return;
            std::vector<Ticket> group;
            group.reserve(std::min(urgent.size() + waiting.size(), kMaxGroup));
            takeUrgent(group);
            while (!waiting.empty() && group.size() < kMaxGroup) {
                group.push_back(std::move(waiting.front()));
                waiting.pop_front();
            }
            lock.unlock();
            runGroup(group);
            group.clear(); // what the jobs held goes before the next wait
            boundLog();
            lock.lock();
        }
    }

    // Under the mutex.
    void takeUrgent(std::vector<Ticket>& into)
    {
        while (!urgent.empty()) {
            into.push_back(std::move(urgent.front()));
            urgent.pop_front();
        }
        urgentCount.store(0, std::memory_order_relaxed);
    }

    void runGroup(std::vector<Ticket>& group)
    {
        Database& writerDb = *db;
        SQLite::Database& sql = writerDb.db();
        std::vector<char> kept;
        std::vector<std::exception_ptr> errors;
        bool committed = false;
        try {
            SQLite::Transaction transaction(sql, SQLite::TransactionBehavior::IMMEDIATE);
            for (std::size_t i = 0; i < group.size(); ++i) {
                kept.push_back(0);
                errors.emplace_back();
                writerDb.cached("SAVEPOINT job")->exec();
                try {
                    kept[i] = group[i].job(writerDb) ? 1 : 0;
                } catch (...) {
                    errors[i] = std::current_exception();
                    kept[i] = 0;
                }
                group[i].job = nullptr;
                if (!kept[i])
                    writerDb.cached("ROLLBACK TO job")->exec();
                writerDb.cached("RELEASE job")->exec();
                if (group[i].ran) {
                    tell(group[i].ran, kept[i] != 0, errors[i]);
                    group[i].ran = nullptr;
                }
                // A sign-on that arrived meanwhile joins this group rather than waiting for all of it.
                if (urgentCount.load(std::memory_order_relaxed) > 0) {
                    std::vector<Ticket> late;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        takeUrgent(late);
                    }
                    group.insert(group.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        std::make_move_iterator(late.begin()), std::make_move_iterator(late.end()));
                }
            }
            transaction.commit();
            committed = true;
        } catch (...) {
            // The transaction rolled back as a whole: nothing of any job in it was kept, and the jobs not run
            // yet hear the same fault.
            std::exception_ptr failure = std::current_exception();
            kept.resize(group.size(), 0);
            errors.resize(group.size());
            for (auto& error : errors)
                if (!error)
                    error = failure;
        }
        for (std::size_t i = 0; i < group.size(); ++i) {
            // A job not reached before the transaction failed has not run: its caller waiting for that hears
            // the failure now.
            if (group[i].ran) {
                tell(group[i].ran, false, errors[i]);
                group[i].ran = nullptr;
            }
            if (group[i].done)
                tell(group[i].done, committed && kept[i], errors[i]);
            group[i].done = nullptr;
        }
    }

    static void tell(const CommitQueue::Done& callback, bool kept, const std::exception_ptr& error)
    {
        try {
            callback(kept, error);
        } catch (...) {
            // A caller's completion must not take the writer down; it has nobody else to report to.
            spdlog::error("a write's completion failed: {}", describe(std::current_exception()));
        }
    }
};

thread_local const CommitQueue::State* CommitQueue::State::tRunning = nullptr;

CommitQueue::CommitQueue(const std::string& path, Durability durability)
    : mState(new State)
{
    mState->path = path;
    mState->durability = durability;
    DatabaseOptions options;
    options.overrideDurability = true;
    options.durability = durability;
    options.busyTimeoutMs = 30000;
    options.writer = this; // a job that writes through its connection runs inline
    try {
        mState->db = std::make_unique<Database>(path, options);
        options.writer = nullptr;
        mState->checkpointDb = std::make_unique<Database>(path, options);
        mState->db->db().exec("PRAGMA journal_size_limit = " + std::to_string(kJournalSizeLimit));
        const int pageSize = mState->db->db().execAndGet("PRAGMA page_size").getInt();
        mState->walLimitPages = static_cast<int>(kWalLimitBytes / std::max(512, pageSize));
    } catch (...) {
        delete mState;
        throw;
    }
    // The hook replaces the writer's automatic checkpoint, which would run inside its commits.
    sqlite3_wal_hook(mState->db->db().getHandle(), &State::walHook, mState);
    mState->writer = std::thread([state = mState] { state->loop(); });
    mState->checkpointer = std::thread([state = mState] { state->checkpointLoop(); });
}

CommitQueue::~CommitQueue()
{
    shutdown();
    delete mState;
}

void CommitQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (mState->joined)
            return;
        mState->stop = true;
        mState->joined = true;
    }
    mState->wake.notify_all();
    mState->checkpointWake.notify_all();
    // The writer runs what is queued before it ends (see loop()).
    if (mState->writer.joinable())
        mState->writer.join();
    if (mState->checkpointer.joinable())
        mState->checkpointer.join();
}

std::size_t CommitQueue::waiting() const
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->urgent.size() + mState->waiting.size();
}

bool CommitQueue::run(const Job& job, WritePriority priority, WriteWait wait)
{
    if (State::tRunning == mState) {
        Database& db = *mState->db;
        db.cached("SAVEPOINT inner")->exec();
        bool kept = false;
        try {
            kept = job(db);
        } catch (...) {
            db.cached("ROLLBACK TO inner")->exec();
            db.cached("RELEASE inner")->exec();
            throw;
        }
        if (!kept)
            db.cached("ROLLBACK TO inner")->exec();
        db.cached("RELEASE inner")->exec();
        return kept;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool kept = false;
    std::exception_ptr error;
    Done finish = [&](bool committed, std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(mutex);
        kept = committed;
        error = std::move(failure);
        done = true;
        finished.notify_one();
    };
    if (wait == WriteWait::Ran) {
        submit(
            job, std::move(finish),
            [](bool, const std::exception_ptr& failure) {
                if (failure)
                    spdlog::error("a write that nobody waited to see on disk was not kept: {}", describe(failure));
            },
            priority);
    } else {
        submit(job, std::move(finish), priority);
    }
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
    return kept;
}

void CommitQueue::submit(Job job, Done done, WritePriority priority)
{
    submit(std::move(job), {}, std::move(done), priority);
}

void CommitQueue::submit(Job job, Done ran, Done done, WritePriority priority)
{
    std::lock_guard<std::mutex> lock(mState->mutex);
    if (mState->stop)
        throw std::runtime_error("the database writer has stopped");
    Ticket ticket { std::move(job), std::move(done), std::move(ran) };
    if (priority == WritePriority::Signon) {
        mState->urgent.push_back(std::move(ticket));
        mState->urgentCount.store(mState->urgent.size(), std::memory_order_relaxed);
    } else {
        mState->waiting.push_back(std::move(ticket));
    }
    mState->wake.notify_one();
}

void CommitQueue::post(Job job)
{
    submit(std::move(job), [](bool, const std::exception_ptr& error) {
        if (error)
            spdlog::error("a deferred write failed: {}", describe(error));
    });
}

bool runWrite(Database& db, const CommitQueue::Job& job, WritePriority priority, WriteWait wait)
{
    if (CommitQueue* writer = db.writer())
        return writer->run(job, priority, wait);
    // A tool or a test on one connection: the connection is its own writer.
    SQLite::Database& sql = db.db();
    const bool nested = sqlite3_get_autocommit(sql.getHandle()) == 0;
    sql.exec(nested ? "SAVEPOINT write" : "BEGIN IMMEDIATE");
    bool kept = false;
    try {
        kept = job(db);
    } catch (...) {
        if (nested) {
            sql.tryExec("ROLLBACK TO write");
            sql.tryExec("RELEASE write");
        } else {
            sql.tryExec("ROLLBACK");
        }
        throw;
    }
    if (nested) {
        if (!kept)
            sql.exec("ROLLBACK TO write");
        sql.exec("RELEASE write");
        return kept;
    }
    try {
        sql.exec(kept ? "COMMIT" : "ROLLBACK");
    } catch (...) {
        sql.tryExec("ROLLBACK");
        throw;
    }
    return kept;
}

void postWrite(Database& db, CommitQueue::Job job)
{
    try {
        if (CommitQueue* writer = db.writer()) {
            writer->post(std::move(job));
            return;
        }
        runWrite(db, job);
    } catch (const std::exception& e) {
        spdlog::error("a deferred write failed: {}", e.what());
    }
}

} // namespace server
