// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/lockout.h"

#include "server/database.h"
#include "server/reg_commit.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace server {

namespace {

    struct LockRow {
        int failures = 0;
        int pending = 0;
        std::int64_t until = 0;
    };

    std::optional<LockRow> readLock(Database& db, const std::string& key)
    {
        auto query = db.cached("SELECT failures, pending, locked_until FROM lockouts WHERE key = ?");
        query->bind(1, key);
        if (!query->executeStep())
            return std::nullopt;
        return LockRow { query->getColumn(0).getInt(), query->getColumn(1).getInt(), query->getColumn(2).getInt64() };
    }

    // A row whose window or lock is over counts for nothing.
    LockRow liveRow(Database& db, const std::string& key, std::int64_t now)
    {
        auto row = readLock(db, key);
        if (!row || row->until <= now)
            return {};
        return *row;
    }

    bool locked(const LockRow& row, const LockPolicy& policy, std::int64_t now)
    {
        return row.failures >= policy.attempts && row.until > now;
    }

    void writeLock(Database& db, const std::string& key, const LockRow& row)
    {
        auto upsert
            = db.cached("INSERT OR REPLACE INTO lockouts (key, failures, pending, locked_until) VALUES (?, ?, ?, ?)");
        upsert->bind(1, key);
        upsert->bind(2, row.failures);
        upsert->bind(3, row.pending);
        upsert->bind(4, row.until);
        upsert->exec();
    }

    void removeLock(Database& db, const std::string& key)
    {
        auto remove = db.cached("DELETE FROM lockouts WHERE key = ?");
        remove->bind(1, key);
        remove->exec();
    }

    // Counts a failure into a live row (or a fresh window); true when it reaches the limit.
    bool addFailure(LockRow& row, const LockPolicy& policy, std::int64_t now)
    {
        if (row.until <= now)
            row = { 0, 0, now + policy.seconds };
        ++row.failures;
        if (row.failures < policy.attempts)
            return false;
        row.until = now + policy.seconds;
        return true;
    }

} // namespace

bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    auto row = readLock(db, key);
    return row && locked(*row, policy, now);
}

bool beginAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now)
{
    return runWrite(
        db,
        [&](Database& writer) {
            {
                auto prune = writer.cached("DELETE FROM lockouts WHERE locked_until <= ?");
                prune->bind(1, now);
                prune->exec();
            }
            std::vector<LockRow> rows;
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                if (locked(row, policy, now) || row.failures + row.pending >= policy.attempts)
                    return false; // rolled back: nothing counted
                if (row.until <= now)
                    row = { 0, 0, now + policy.seconds };
                ++row.pending;
                rows.push_back(row);
            }
            for (std::size_t i = 0; i < keys.size(); ++i)
                writeLock(writer, keys[i], rows[i]);
            return true;
        },
        WritePriority::Signon);
}

bool failAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now,
    const AlsoWrite& also)
{
    bool trips = false;
    runWrite(
        db,
        [&](Database& writer) {
            trips = false;
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                row.pending = std::max(0, row.pending - 1);
                trips = addFailure(row, policy, now) || trips;
                writeLock(writer, key, row);
            }
            if (also)
                also(writer, !trips);
            return true;
        },
        WritePriority::Signon);
    return trips;
}

std::optional<int> passAttempt(Database& db, const std::vector<std::string>& keys, const std::string& clearKey,
    const LockPolicy& policy, std::int64_t now, const AlsoWrite& also)
{
    bool anyLocked = false;
    std::optional<int> failures;
    runWrite(
        db,
        [&](Database& writer) {
            std::vector<LockRow> rows;
            anyLocked = false;
            failures.reset();
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                anyLocked = anyLocked || locked(row, policy, now);
                row.pending = std::max(0, row.pending - 1);
                rows.push_back(row);
            }
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (!anyLocked && keys[i] == clearKey) {
                    failures = rows[i].failures;
                    removeLock(writer, keys[i]);
                } else if (rows[i].failures == 0 && rows[i].pending == 0) {
                    removeLock(writer, keys[i]);
                } else {
                    writeLock(writer, keys[i], rows[i]);
                }
            }
            if (also)
                also(writer, !anyLocked);
            return true;
        },
        WritePriority::Signon);
    if (anyLocked)
        return std::nullopt;
    return failures.value_or(0);
}

bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    bool trips = false;
    runWrite(
        db,
        [&](Database& writer) {
            LockRow row = liveRow(writer, key, now);
            trips = addFailure(row, policy, now);
            writeLock(writer, key, row);
            return true;
        },
        WritePriority::Signon);
    return trips;
}

int clearFailures(Database& db, const std::string& key)
{
    int failures = 0;
    runWrite(
        db,
        [&](Database& writer) {
            auto row = readLock(writer, key);
            failures = row ? row->failures : 0;
            if (row)
                removeLock(writer, key);
            return true;
        },
        WritePriority::Signon);
    return failures;
}

} // namespace server
