// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace server {

class Database;

/// Failed sign-on bookkeeping in the lockouts table. One attempt is counted on up to three keys: the access code
/// from this address ('ap:ACCESSKEY@ADDR'), which locks at Kernel's limit; the address whatever the codes
/// ('ip:ADDR'), which locks only after many more failures, so a few strangers' guesses do not lock out every clerk
/// behind a shared address; and the access code from anywhere ('ac:ACCESSKEY'), which never locks, so a stranger
/// elsewhere cannot lock a clerk out everywhere, but whose wrong answers are held back longer with every failure
/// past Kernel's limit. `failures` counts judged failures, `pending` attempts counted but not yet judged. While a
/// key that locks has fewer failures than its limit, locked_until holds the end of its counting window; once it
/// reaches the limit, the end of the lock; for an access code, when its count is forgotten. A row whose time is up
/// means nothing and is deleted by the next attempt, so a mistyped access code is not kept past its lock. Every
/// change is one write through the connection's writer (runWrite, ahead of saves), reading and writing the rows on
/// the writer's connection, so an attempt is never left uncounted under contention and a stream of saves cannot
/// hold a sign-on back. All throw SQLite::Exception on a database fault (then nothing is counted and nothing may be
/// judged).
struct LockPolicy {
    int attempts = 5; // Kernel's limit: failures of one access code from one address
    std::int64_t seconds = 600; // how long failures count, and a lock lasts
    int addressAttempts = 50; // failures from one address, whatever the codes
    std::chrono::milliseconds slowDownMax { 30000 }; // the longest a wrong answer is held back
};

/// What a key counts, from its prefix.
enum class LockScope { Address, AccessCodeAtAddress, AccessCode };
LockScope lockScope(const std::string& key);
/// The keys one attempt is counted on: the address, and with an access code (its key) the code at the address and
/// the code alone.
std::vector<std::string> attemptLockKeys(const std::string& address, const std::string& accessKey);
/// Failures that lock the key; 0: it never locks.
int lockLimit(const std::string& key, const LockPolicy& policy);
/// How long the answer to a wrong attempt is held back when its access code has `failures` (that one counted):
/// nothing below Kernel's limit, then a second, doubling with each failure up to the policy's most.
std::chrono::milliseconds slowDown(int failures, const LockPolicy& policy);

/// One key's row, and the rules of counting on it (no database).
struct LockRow {
    int failures = 0;
    int pending = 0;
    std::int64_t until = 0;
};
/// True while the row locks its key.
bool rowLocked(const LockRow& row, int limit, std::int64_t now);
/// True when one more attempt may be counted on the row: not locked, and its failures and unjudged attempts below
/// the limit.
bool rowAdmits(const LockRow& row, int limit, std::int64_t now);
/// Counts one judged failure into a live row (or a fresh one); true when it locks the key.
bool addFailure(LockRow& row, int limit, std::int64_t seconds, std::int64_t now);

/// True while the key is locked.
bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);

/// Whether an attempt was counted; if not, the key that refused it (locked, or already at its limit with failures and
/// unjudged attempts).
struct AttemptCheck {
    std::string refusedBy;
    explicit operator bool() const { return refusedBy.empty(); }
};

/// Counts one attempt on every key before it is judged. Counts nothing when a key refuses: the attempt must then
/// be refused unjudged.
AttemptCheck beginAttempt(
    Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now);

/// What a judgement writes besides the lock-out rows, in the same write (the sign-on's record, the audit), on the
/// writer's connection `db`; `lockedBy` is the key that locks the attempt (empty: it stands).
using AlsoWrite = std::function<void(Database& db, const std::string& lockedBy)>;

/// A failed attempt: the key it locked (empty: none), and the failures of its access code so far.
struct Failure {
    std::string locked;
    int accessFailures = 0;
    explicit operator bool() const { return !locked.empty(); }
};

/// Judges a counted attempt as failed; true when this failure locks a key.
Failure failAttempt(Database& db, const std::vector<std::string>& keys, const LockPolicy& policy, std::int64_t now,
    const AlsoWrite& also = {});

/// A right attempt: refused when `lockedBy` names a key locked meanwhile; else the failures it forgot.
struct Pass {
    std::string lockedBy;
    int failures = 0;
    explicit operator bool() const { return lockedBy.empty(); }
};

/// Judges a counted attempt as right. Looks at the lock again first: when another attempt locked a key meanwhile,
/// the attempt must be refused. Otherwise forgets the failures of `clearKey` (the access code's at this address).
Pass passAttempt(Database& db, const std::vector<std::string>& keys, const std::string& clearKey,
    const LockPolicy& policy, std::int64_t now, const AlsoWrite& also = {});

/// Counts one failure on its own (begin and fail in one); returns true when it locks the key.
bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);
/// Forgets the key's failures; returns how many there were.
int clearFailures(Database& db, const std::string& key);

} // namespace server
