// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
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
    static HashCost interactive();
    static HashCost minimum(); // for tests only
};

/// The database's hash cost; interactive when unset. Throws SQLite::Exception on a database fault.
HashCost hashCost(Database& db);
/// Stores the hash cost. Users added before keep lookup keys of the old cost, so set it before adding any.
void setHashCost(Database& db, const HashCost& cost);

/// Sets how many Argon2id computations may run at once in this process (default 3); the rest queue.
void setHashConcurrency(int count);

/// The lookup key of an access code: Argon2id with the database's access_salt, hex.
/// Throws std::runtime_error when the salt is missing or hashing fails.
std::string accessKey(Database& db, const std::string& access);
/// A crypto_pwhash_str of the verify code (random salt). Throws std::runtime_error when hashing fails.
std::string hashVerifyCode(const std::string& verify, const HashCost& cost);
/// True when `verify` matches the stored hash; false for a malformed hash. Never throws.
bool checkVerifyCode(const std::string& storedHash, const std::string& verify);
/// Spends the time of one verify check, so an unknown access code answers as slowly as a wrong verify code.
void burnVerifyCheck(const std::string& verify, const HashCost& cost);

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
};

/// Adds a user; hashes both codes with Argon2id. Returns the new DUZ. Throws std::runtime_error on a duplicate access
/// code.
std::int64_t addUser(Database& db, const std::string& name, const std::string& access, const std::string& verify,
    int managerLevel, const std::string& defaultForm);

/// Looks users up. Throw SQLite::Exception on a database fault.
std::optional<UserRecord> findUserByAccessKey(Database& db, const std::string& key);
std::optional<UserRecord> findUserByDuz(Database& db, std::int64_t duz);
std::vector<UserRecord> findUsersByName(Database& db, const std::string& name);

/// Replaces both codes; the user must change the verify code at the next sign-on.
/// Throws std::runtime_error on an unknown DUZ or an access code that another user holds.
void setUserCodes(Database& db, std::int64_t duz, const std::string& access, const std::string& verify);
/// Stores a new verify code chosen by the user and clears the change flag. Throws std::runtime_error on failure.
void setUserVerifyCode(Database& db, std::int64_t duz, const std::string& verify);
/// Throws std::runtime_error on an unknown DUZ.
void setUserManager(Database& db, std::int64_t duz, int managerLevel);
void setUserDisabled(Database& db, std::int64_t duz, bool disabled);
void setUserVerifyChange(Database& db, std::int64_t duz, bool required);
void setUserSignedOn(Database& db, std::int64_t duz, const std::string& when);

/// Failed sign-on bookkeeping in the lockouts table, keyed 'ip:ADDR' or 'ac:ACCESSKEY'. While a key has
/// fewer failures than the limit, locked_until holds the end of its counting window; once it reaches the
/// limit it holds the end of the lock. Throw SQLite::Exception on a database fault.
struct LockPolicy {
    int attempts = 5;
    std::int64_t seconds = 600;
};
/// True while the key is locked.
bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);
/// Counts one failure; returns true when this failure locks the key.
bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now);
/// Forgets the key's failures; returns how many there were since the last success.
int clearFailures(Database& db, const std::string& key);

} // namespace server
