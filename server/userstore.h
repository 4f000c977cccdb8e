// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/lockout.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace server {

class Database;

/// Argon2id cost. Kept in the settings table (hash_opslimit, hash_memlimit) because the access-code lookup
/// key must be computed with the same cost at sign-on as when the user was added.
struct HashCost {
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0;
    static HashCost interactive(); // libsodium's interactive cost: files made before the standard one
    static HashCost standard(); // 7 MiB, 5 passes: what new databases use (docs/signon-cost.md says why)
    static HashCost minimum(); // for tests only
};

/// The database's hash cost; interactive when unset. Throws SQLite::Exception on a database fault.
HashCost hashCost(Database& db);
/// Stores the hash cost. Users added before keep lookup keys of the old cost, so set it before adding any.
void setHashCost(Database& db, const HashCost& cost);

/// Lets so many Argon2id computations run at once; the rest wait. Each run holds megabytes, so a burst of sign-ons
/// must not hold them all at once. A server owns one for its sign-ons; the functions below take it as `gate`, and
/// nullptr (the tools, which hash one code at a time) runs at once. Thread safe.
class HashGate {
public:
    explicit HashGate(int capacity);
    HashGate(const HashGate&) = delete;
    HashGate& operator=(const HashGate&) = delete;
    void acquire();
    void release();

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCapacity;
    int mInUse = 0;
};

/// The lookup key of an access code: Argon2id with the database's access_salt, hex.
/// Throws std::runtime_error when the salt is missing or hashing fails.
std::string accessKey(Database& db, const std::string& access, HashGate* gate = nullptr);
/// A crypto_pwhash_str of the verify code (random salt). Throws std::runtime_error when hashing fails.
std::string hashVerifyCode(const std::string& verify, const HashCost& cost, HashGate* gate = nullptr);
/// True when `verify` matches the stored hash; false for a malformed hash. Never throws.
bool checkVerifyCode(const std::string& storedHash, const std::string& verify, HashGate* gate = nullptr);
/// Spends the time of one verify check, so an unknown access code answers as slowly as a wrong verify code.
void burnVerifyCheck(const std::string& verify, const HashCost& cost, HashGate* gate = nullptr);

struct UserRecord {
    std::int64_t duz = 0;
    std::string name;
    std::string accessKey;
    std::string verifyHash;
    int managerLevel = 0;
    std::string defaultForm;
    bool disabled = false;
    bool verifyChange = false;
    std::string lastSignon; // "YYYY-MM-DD HH:MM:SS" local time, empty if never
    std::optional<std::int64_t> verifySetAt; // seconds since the epoch; unset for users from before expiry
    int failedSignons = 0; // since the last sign-on
};

/// Adds a user; hashes both codes with Argon2id. Returns the new DUZ. Throws std::runtime_error naming the rule when a
/// code breaks one (see coderules.h; the name rule is left to the user's own change), or on a duplicate access code.
std::int64_t addUser(Database& db, const std::string& name, const std::string& access, const std::string& verify,
    int managerLevel, const std::string& defaultForm);

/// Looks users up. Throw SQLite::Exception on a database fault.
std::optional<UserRecord> findUserByAccessKey(Database& db, const std::string& key);
std::optional<UserRecord> findUserByDuz(Database& db, std::int64_t duz);
std::vector<UserRecord> findUsersByName(Database& db, const std::string& name); // letters' case does not count

/// Replaces both codes; the user must change the verify code at the next sign-on.
/// Throws std::runtime_error on an unknown DUZ, a code that breaks a rule or an access code that another user holds.
void setUserCodes(Database& db, std::int64_t duz, const std::string& access, const std::string& verify);
/// Gives the user a new verify code that must be changed at the next sign-on; the access code stays.
/// Throws std::runtime_error on an unknown DUZ or a code that breaks a rule (also: equal to the access code).
void resetUserVerifyCode(Database& db, std::int64_t duz, const std::string& verify);
/// Stores a new verify code chosen by the user, keeps the old one's hash in the history, clears the change flag and
/// starts the code's lifetime at `now`. Hashes first, then writes through the connection's writer (runWrite), so
/// no write waits on the hashing. False, and nothing changed, when the user is disabled or gone by the time of the
/// write. Throws std::runtime_error on failure.
[[nodiscard]] bool setUserVerifyCode(
    Database& db, std::int64_t duz, const std::string& verify, std::int64_t now, HashGate* gate = nullptr);
/// True when `verify` is one of the user's last five verify codes before the current one. Never throws for a
/// malformed hash; throws SQLite::Exception on a database fault.
bool verifyCodeUsedBefore(Database& db, std::int64_t duz, const std::string& verify, HashGate* gate = nullptr);
/// Starts the lifetime of a verify code set before codes expired (verify_set_at unset).
void startVerifyLifetime(Database& db, std::int64_t duz, std::int64_t now);
/// Every user, by DUZ.
std::vector<UserRecord> listUsers(Database& db);
/// Throws std::runtime_error on an unknown DUZ.
void setUserManager(Database& db, std::int64_t duz, int managerLevel);
void setUserDisabled(Database& db, std::int64_t duz, bool disabled);
void setUserVerifyChange(Database& db, std::int64_t duz, bool required);
/// Records a sign-on: its time, and no failed sign-ons since.
void setUserSignedOn(Database& db, std::int64_t duz, const std::string& when);
/// Counts one failed sign-on (or wrong current code) against a known user.
void countFailedSignon(Database& db, std::int64_t duz);

} // namespace server
