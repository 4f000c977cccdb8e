// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "server/database.h"

namespace server {

/// Which line a write waits in. Sign-on writes are few and a clerk waits on each; they go ahead of saves and
/// join the group that is running at the next job's boundary.
enum class WritePriority { Save, Signon };

/// What a caller of a write waits for. OnDisk: the commit holding the job is on disk (what a save's "Saved"
/// needs). Ran: the job has run in the writer's transaction, so every later job sees it, and the commit may
/// still be under way; for bookkeeping whose loss with a failed commit is harmless (a sign-on's count of
/// attempts under judgement), so that the caller waits for one fsync less.
enum class WriteWait { OnDisk, Ran };

/// Group commit of every write to one database file: the one writer of a server.
///
/// A durable commit costs one fsync whatever it holds, and the disk allows only so many of them per
/// second. So one writer thread takes the jobs that are waiting, runs each in a savepoint of one shared
/// transaction and commits them together: a job's refusal rolls back its savepoint only, and no caller
/// hears "saved" before the commit holding its job is on disk. Between groups the writer keeps the
/// write-ahead log bounded: a second thread copies it back into the file while saves go on, and when that
/// falls behind the writer itself waits for a full checkpoint, and the log starts again from its beginning.
class CommitQueue {
public:
    /// The job gets the writer's connection, inside the shared transaction; it returns false to undo its
    /// own changes (a refusal), true to keep them.
    using Job = std::function<bool(Database&)>;

    /// Told on the writer thread when the group holding a submitted job has ended: `committed` when the job
    /// kept its changes and they are on disk; `error` holds what the job or the commit threw, if anything.
    using Done = std::function<void(bool committed, std::exception_ptr error)>;

    /// The log is copied back and started again once it passes this size, whatever the load.
    static constexpr std::int64_t kWalLimitBytes = 16 << 20;

    /// Opens the writer's connections to `path` with `durability` and starts its threads. Throws
    /// SQLite::Exception or std::runtime_error when the file cannot be opened.
    CommitQueue(const std::string& path, Durability durability);
    /// shutdown().
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    /// Runs `job` and returns once the transaction that holds it is committed: true when the job kept its
    /// changes. Rethrows what the job throws (its changes undone) and throws SQLite::Exception or
    /// std::runtime_error when the commit fails, in which case nothing of the job is kept.
    /// Called from inside a job of this queue (on the writer thread) it runs at once, in a savepoint of its
    /// own within that job: the caller is then the job, and hears of the commit when the job does.
    /// With WriteWait::Ran it returns once the job has run; a failure of the commit after that is logged.
    bool run(const Job& job, WritePriority priority = WritePriority::Save, WriteWait wait = WriteWait::OnDisk);

    /// Queues `job` for the next group and returns at once; `done` follows on the writer thread. Throws
    /// std::runtime_error when the writer has stopped.
    void submit(Job job, Done done, WritePriority priority = WritePriority::Save);
    /// As submit(), and `ran` is told on the writer thread as soon as the job has run (its savepoint released
    /// or rolled back), before the group commits; `done` follows as usual.
    void submit(Job job, Done ran, Done done, WritePriority priority);

    /// Queues `job` without waiting for it: for bookkeeping that nobody waits on. A failure is logged.
    void post(Job job);

    /// Runs every job queued so far (their callers hear of them as usual), refuses new ones and joins the
    /// threads, so nothing a job holds outlives this call. Safe to call more than once.
    void shutdown();

    /// Jobs queued and not yet taken into a group.
    std::size_t waiting() const;

    struct State;

private:
    State* mState;
};

/// Runs `job` as one write of `db`'s store: through the writer the connection was opened with (its
/// DatabaseOptions::writer), else on the connection itself in a transaction of its own, or a savepoint when
/// one is open. Returns and throws as CommitQueue::run.
bool runWrite(Database& db, const CommitQueue::Job& job, WritePriority priority = WritePriority::Save,
    WriteWait wait = WriteWait::OnDisk);

/// Queues `job` on `db`'s writer without waiting; without one it runs at once. A failure is logged, not thrown.
void postWrite(Database& db, CommitQueue::Job job);

} // namespace server
