// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace server {

class Database;

/// Failed sign-on bookkeeping in the lockouts table, keyed 'ip:ADDR' or 'ac:ACCESSKEY'. `failures` counts judged
/// failures, `pending` attempts counted but not yet judged. While a key has fewer failures than the limit,
/// locked_until holds the end of its counting window; once it reaches the limit, the end of the lock. A row whose
/// time is up means nothing and is deleted by the next attempt, so a mistyped access code is not kept past its
/// lock. Every change is one write through the connection's writer (runWrite, ahead of saves), reading and writing
/// the rows on the writer's connection, so an attempt is never left uncounted under contention and a stream of
/// saves cannot hold a sign-on back. All throw SQLite::Exception on a database fault (then nothing is counted and
/// nothing may be judged).
struct LockPolicy {
    int attempts = 5;
    std::int64_t seconds = 600;
};

/// True while the key is locked.
bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);

/// Counts one attempt on every key before it is judged. False, counting nothing, when a key is locked or already
/// has as many failures and unjudged attempts as the limit allows: the attempt must then be refused unjudged.
bool beginAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now);

/// What a judgement writes besides the lock-out rows, in the same write (the sign-on's record, the audit), on the
/// writer's connection `db`; `stands` tells whether the attempt stands (false: it tripped or met a lock).
using AlsoWrite = std::function<void(Database& db, bool stands)>;

/// Judges a counted attempt as failed; returns true when this failure locks a key.
bool failAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now,
    const AlsoWrite& also = {});

/// Judges a counted attempt as right. Looks at the lock again first: when another attempt locked a key meanwhile,
/// returns nullopt and the attempt must be refused. Otherwise forgets the failures of `clearKey` (the access
/// code's) and returns how many there were.
std::optional<int> passAttempt(Database& db, const std::vector<std::string>& keys, const std::string& clearKey,
    const LockPolicy& policy, std::int64_t now, const AlsoWrite& also = {});

/// Counts one failure on its own (begin and fail in one); returns true when it locks the key.
bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);
/// Forgets the key's failures; returns how many there were.
int clearFailures(Database& db, const std::string& key);

} // namespace server
