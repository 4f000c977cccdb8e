// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/lockout.h"

#include "server/database.h"
#include "server/reg_commit.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace server {

LockScope lockScope(const std::string& key)
{
    if (key.rfind("ip:", 0) == 0)
        return LockScope::Address;
    if (key.rfind("ac:", 0) == 0)
        return LockScope::AccessCode;
    return LockScope::AccessCodeAtAddress;
}

std::vector<std::string> attemptLockKeys(const std::string& address, const std::string& accessKey)
{
    std::vector<std::string> keys = { "ip:" + address };
    if (!accessKey.empty()) {
        keys.push_back("ap:" + accessKey + "@" + address);
        keys.push_back("ac:" + accessKey);
    }
    return keys;
}

int lockLimit(const std::string& key, const LockPolicy& policy)
{
    switch (lockScope(key)) {
    case LockScope::Address:
        return policy.addressAttempts;
    case LockScope::AccessCode:
        return 0;
    case LockScope::AccessCodeAtAddress:
        break;
    }
    return policy.attempts;
}

std::chrono::milliseconds slowDown(int failures, const LockPolicy& policy)
{
    if (failures < policy.attempts)
        return std::chrono::milliseconds(0);
    // Doubling from a second; past 2^20 s the cap has long held.
    const int steps = std::min(failures - policy.attempts, 20);
    return std::min(std::chrono::milliseconds(1000LL << steps), policy.slowDownMax);
}

bool rowLocked(const LockRow& row, int limit, std::int64_t now)
{
    return limit > 0 && row.failures >= limit && row.until > now;
}

bool rowAdmits(const LockRow& row, int limit, std::int64_t now)
{
    return limit <= 0 || (!rowLocked(row, limit, now) && row.failures + row.pending < limit);
}

bool addFailure(LockRow& row, int limit, std::int64_t seconds, std::int64_t now)
{
    if (row.until <= now)
        row = { 0, 0, now + seconds };
    ++row.failures;
    // A count that never locks is kept while failures go on, so a steady guesser stays slowed down.
    if (limit <= 0) {
        row.until = now + seconds;
        return false;
    }
    if (row.failures < limit)
        return false;
    row.until = now + seconds;
    return true;
}

namespace {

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

} // namespace

bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    auto row = readLock(db, key);
    return row && rowLocked(*row, lockLimit(key, policy), now);
}

AttemptCheck beginAttempt(
    Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now)
{
    AttemptCheck check;
    runWrite(
        db,
        [&](Database& writer) {
            check = {};
            {
                auto prune = writer.cached("DELETE FROM lockouts WHERE locked_until <= ?");
                prune->bind(1, now);
                prune->exec();
            }
            std::vector<LockRow> rows;
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                if (!rowAdmits(row, lockLimit(key, policy), now)) {
                    check.refusedBy = key;
                    return false; // rolled back: nothing counted
                }
                if (row.until <= now)
                    row = { 0, 0, now + policy.seconds };
                ++row.pending;
                rows.push_back(row);
            }
            for (std::size_t i = 0; i < keys.size(); ++i)
                writeLock(writer, keys[i], rows[i]);
            return true;
        },
        // Every later count and judgement reads these rows on the writer's connection, so the attempt may go on
        // once they are written; the judgement's own commit is the one the clerk waits for.
        WritePriority::Signon, WriteWait::Ran);
    return check;
}

Failure failAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now,
    const AlsoWrite& also)
{
    Failure failure;
    runWrite(
        db,
        [&](Database& writer) {
            failure = {};
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                row.pending = std::max(0, row.pending - 1);
                // The address's lock says more than the one of a single access code there.
                if (addFailure(row, lockLimit(key, policy), policy.seconds, now)
                    && (failure.locked.empty() || lockScope(key) == LockScope::Address))
                    failure.locked = key;
                if (lockScope(key) == LockScope::AccessCode)
                    failure.accessFailures = row.failures;
                writeLock(writer, key, row);
            }
            if (also)
                also(writer, failure.locked);
            return true;
        },
        WritePriority::Signon);
    return failure;
}

Pass passAttempt(Database& db, const std::vector<std::string>& keys, const std::string& clearKey,
    const LockPolicy& policy, std::int64_t now, const AlsoWrite& also)
{
    Pass pass;
    runWrite(
        db,
        [&](Database& writer) {
            pass = {};
            std::vector<LockRow> rows;
            for (const auto& key : keys) {
                LockRow row = liveRow(writer, key, now);
                if (rowLocked(row, lockLimit(key, policy), now)
                    && (pass.lockedBy.empty() || lockScope(key) == LockScope::Address))
                    pass.lockedBy = key;
                row.pending = std::max(0, row.pending - 1);
                rows.push_back(row);
            }
            const bool open = pass.lockedBy.empty();
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (open && keys[i] == clearKey) {
                    pass.failures = rows[i].failures;
                    removeLock(writer, keys[i]);
                } else if (rows[i].failures == 0 && rows[i].pending == 0) {
                    removeLock(writer, keys[i]);
                } else {
                    writeLock(writer, keys[i], rows[i]);
                }
            }
            if (also)
                also(writer, pass.lockedBy);
            return true;
        },
        WritePriority::Signon);
    return pass;
}

bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    bool trips = false;
    runWrite(
        db,
        [&](Database& writer) {
            LockRow row = liveRow(writer, key, now);
            trips = addFailure(row, lockLimit(key, policy), policy.seconds, now);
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
