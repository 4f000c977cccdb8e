// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/userstore.h"

#include "server/config.h"
#include "server/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace server {

namespace {

    // Each Argon2id run holds tens of megabytes; the gate keeps a burst of sign-ons from holding them all at once.
    class HashGate {
    public:
        void setCapacity(int count)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mCapacity = std::max(1, count);
            mChanged.notify_all();
        }
        void acquire()
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [this] { return mInUse < mCapacity; });
            ++mInUse;
        }
        void release()
        {
            std::lock_guard<std::mutex> lock(mMutex);
            --mInUse;
            mChanged.notify_one();
        }

    private:
        std::mutex mMutex;
        std::condition_variable mChanged;
        int mCapacity = 3;
        int mInUse = 0;
    };

    HashGate& gate()
    {
        static HashGate instance;
        return instance;
    }

    struct GateHold {
        GateHold() { gate().acquire(); }
        ~GateHold() { gate().release(); }
        GateHold(const GateHold&) = delete;
        GateHold& operator=(const GateHold&) = delete;
    };

    void ensureSodium()
    {
        static const bool ready = sodium_init() >= 0;
        if (!ready)
            throw std::runtime_error("libsodium could not be initialised");
    }

    std::string toHex(const unsigned char* bytes, std::size_t size)
    {
        std::string hex(size * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), bytes, size);
        hex.resize(size * 2);
        return hex;
    }

    std::optional<unsigned long long> settingNumber(Database& db, const std::string& name)
    {
        auto text = readSetting(db, name);
        if (!text || text->empty())
            return std::nullopt;
        try {
            std::size_t used = 0;
            unsigned long long value = std::stoull(*text, &used);
            if (used != text->size())
                return std::nullopt;
            return value;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    UserRecord readUser(SQLite::Statement& query)
    {
        UserRecord user;
        user.duz = query.getColumn(0).getInt64();
        user.name = query.getColumn(1).getString();
        user.accessKey = query.getColumn(2).getString();
        user.verifyHash = query.getColumn(3).getString();
        user.managerLevel = query.getColumn(4).getInt();
        user.defaultForm = query.getColumn(5).getString();
        user.disabled = query.getColumn(6).getInt() != 0;
        user.verifyChange = query.getColumn(7).getInt() != 0;
        user.lastSignon = query.getColumn(8).isNull() ? std::string() : query.getColumn(8).getString();
        return user;
    }

    constexpr const char* kUserColumns
        = "SELECT duz, name, access_key, verify_hash, manager, default_form, disabled, verify_change, last_signon "
          "FROM users ";

    // Codes travel as "access;verify" and the change request as "old^new^confirm", so these bytes would split them.
    void checkCodeText(const std::string& code, const char* what)
    {
        if (code.empty())
            throw std::runtime_error(std::string(what) + " must not be empty");
        for (unsigned char c : code) {
            if (c < 32 || c > 126 || c == ';' || c == '^' || c == ':')
                throw std::runtime_error(std::string(what) + " may hold only printable characters other than ; ^ :");
        }
    }

    void checkName(const std::string& name)
    {
        if (name.empty() || name.find(',') == std::string::npos || name.front() == ',')
            throw std::runtime_error("a user's name must read LAST,FIRST");
        for (unsigned char c : name) {
            if (c < 32 || c == '^' || c == 127)
                throw std::runtime_error("a user's name must not contain '^' or control characters");
        }
    }

    void requireChanged(SQLite::Database& db, std::int64_t duz)
    {
        if (db.getChanges() == 0)
            throw std::runtime_error("no user with DUZ " + std::to_string(duz));
    }

    // `sql` is one of this file's own statements, never built from input.
    void updateUserFlag(Database& db, const char* sql, std::int64_t duz, int value)
    {
        SQLite::Statement update(db.db(), sql);
        update.bind(1, value);
        update.bind(2, duz);
        update.exec();
        requireChanged(db.db(), duz);
    }

    bool isUniqueViolation(const SQLite::Exception& e)
    {
        return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE
            || e.getExtendedErrorCode() == SQLITE_CONSTRAINT_PRIMARYKEY;
    }

} // namespace

HashCost HashCost::interactive() { return { crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE }; }

HashCost HashCost::minimum() { return { crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN }; }

HashCost hashCost(Database& db)
{
    HashCost cost = HashCost::interactive();
    if (auto ops = settingNumber(db, "hash_opslimit"))
        cost.opsLimit = std::max<unsigned long long>(*ops, crypto_pwhash_OPSLIMIT_MIN);
    if (auto mem = settingNumber(db, "hash_memlimit"))
        cost.memLimit = std::max<std::size_t>(static_cast<std::size_t>(*mem), crypto_pwhash_MEMLIMIT_MIN);
    return cost;
}

void setHashCost(Database& db, const HashCost& cost)
{
    writeSetting(db, "hash_opslimit", std::to_string(cost.opsLimit));
    writeSetting(db, "hash_memlimit", std::to_string(cost.memLimit));
}

void setHashConcurrency(int count) { gate().setCapacity(count); }

std::string accessKey(Database& db, const std::string& access)
{
    ensureSodium();
    auto saltHex = readSetting(db, "access_salt");
    unsigned char salt[crypto_pwhash_SALTBYTES];
    std::size_t saltLength = 0;
    if (!saltHex
        || sodium_hex2bin(salt, sizeof salt, saltHex->data(), saltHex->size(), nullptr, &saltLength, nullptr) != 0
        || saltLength != sizeof salt)
        throw std::runtime_error("the database has no valid access_salt setting");
    const HashCost cost = hashCost(db);
    unsigned char key[32];
    GateHold hold;
    if (crypto_pwhash(key, sizeof key, access.data(), access.size(), salt, cost.opsLimit, cost.memLimit,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("hashing the access code failed (out of memory?)");
    return toHex(key, sizeof key);
}

std::string hashVerifyCode(const std::string& verify, const HashCost& cost)
{
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    GateHold hold;
    if (crypto_pwhash_str_alg(
            out, verify.data(), verify.size(), cost.opsLimit, cost.memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("hashing the verify code failed (out of memory?)");
    return out;
}

bool checkVerifyCode(const std::string& storedHash, const std::string& verify)
{
    if (sodium_init() < 0 || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(storedHash.begin(), storedHash.end(), stored);
    GateHold hold;
    return crypto_pwhash_str_verify(stored, verify.data(), verify.size()) == 0;
}

void burnVerifyCheck(const std::string& verify, const HashCost& cost)
{
    if (sodium_init() < 0)
        return;
    unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    unsigned char out[32];
    GateHold hold;
    if (crypto_pwhash(out, sizeof out, verify.data(), verify.size(), salt, cost.opsLimit, cost.memLimit,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return; // out of memory: the timing is lost, the answer is the same
}

std::int64_t addUser(Database& db, const std::string& name, const std::string& access, const std::string& verify,
    int managerLevel, const std::string& defaultForm)
{
    checkName(name);
    checkCodeText(access, "the access code");
    checkCodeText(verify, "the verify code");
    if (access == verify)
        throw std::runtime_error("the verify code must differ from the access code");
    const std::string key = accessKey(db, access);
    const std::string verifyHash = hashVerifyCode(verify, hashCost(db));
    SQLite::Statement insert(db.db(),
        "INSERT INTO users (name, access_key, verify_hash, manager, default_form) "
        "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, name);
    insert.bind(2, key);
    insert.bind(3, verifyHash);
    insert.bind(4, std::clamp(managerLevel, 0, 1));
    insert.bind(5, defaultForm);
    try {
        insert.exec();
    } catch (const SQLite::Exception& e) {
        if (isUniqueViolation(e))
            throw std::runtime_error("that access code is already in use");
        throw;
    }
    return db.db().getLastInsertRowid();
}

std::optional<UserRecord> findUserByAccessKey(Database& db, const std::string& key)
{
    SQLite::Statement query(db.db(), std::string(kUserColumns) + "WHERE access_key = ?");
    query.bind(1, key);
    if (!query.executeStep())
        return std::nullopt;
    return readUser(query);
}

std::optional<UserRecord> findUserByDuz(Database& db, std::int64_t duz)
{
    SQLite::Statement query(db.db(), std::string(kUserColumns) + "WHERE duz = ?");
    query.bind(1, duz);
    if (!query.executeStep())
        return std::nullopt;
    return readUser(query);
}

std::vector<UserRecord> findUsersByName(Database& db, const std::string& name)
{
    SQLite::Statement query(db.db(), std::string(kUserColumns) + "WHERE name = ? ORDER BY duz");
    query.bind(1, name);
    std::vector<UserRecord> users;
    while (query.executeStep())
        users.push_back(readUser(query));
    return users;
}

void setUserCodes(Database& db, std::int64_t duz, const std::string& access, const std::string& verify)
{
    checkCodeText(access, "the access code");
    checkCodeText(verify, "the verify code");
    if (access == verify)
        throw std::runtime_error("the verify code must differ from the access code");
    const std::string key = accessKey(db, access);
    const std::string verifyHash = hashVerifyCode(verify, hashCost(db));
    SQLite::Statement update(
        db.db(), "UPDATE users SET access_key = ?, verify_hash = ?, verify_change = 1 WHERE duz = ?");
    update.bind(1, key);
    update.bind(2, verifyHash);
    update.bind(3, duz);
    try {
        update.exec();
    } catch (const SQLite::Exception& e) {
        if (isUniqueViolation(e))
            throw std::runtime_error("that access code is already in use");
        throw;
    }
    requireChanged(db.db(), duz);
}

void setUserVerifyCode(Database& db, std::int64_t duz, const std::string& verify)
{
    const std::string verifyHash = hashVerifyCode(verify, hashCost(db));
    SQLite::Statement update(db.db(), "UPDATE users SET verify_hash = ?, verify_change = 0 WHERE duz = ?");
    update.bind(1, verifyHash);
    update.bind(2, duz);
    update.exec();
    requireChanged(db.db(), duz);
}

void setUserManager(Database& db, std::int64_t duz, int managerLevel)
{
    updateUserFlag(db, "UPDATE users SET manager = ? WHERE duz = ?", duz, std::clamp(managerLevel, 0, 1));
}

void setUserDisabled(Database& db, std::int64_t duz, bool disabled)
{
    updateUserFlag(db, "UPDATE users SET disabled = ? WHERE duz = ?", duz, disabled ? 1 : 0);
}

void setUserVerifyChange(Database& db, std::int64_t duz, bool required)
{
    updateUserFlag(db, "UPDATE users SET verify_change = ? WHERE duz = ?", duz, required ? 1 : 0);
}

void setUserSignedOn(Database& db, std::int64_t duz, const std::string& when)
{
    SQLite::Statement update(db.db(), "UPDATE users SET last_signon = ? WHERE duz = ?");
    update.bind(1, when);
    update.bind(2, duz);
    update.exec();
}

namespace {

    struct LockRow {
        int failures = 0;
        std::int64_t until = 0;
    };

    std::optional<LockRow> readLock(Database& db, const std::string& key)
    {
        SQLite::Statement query(db.db(), "SELECT failures, locked_until FROM lockouts WHERE key = ?");
        query.bind(1, key);
        if (!query.executeStep())
            return std::nullopt;
        return LockRow { query.getColumn(0).getInt(), query.getColumn(1).getInt64() };
    }

} // namespace

bool isLocked(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    auto row = readLock(db, key);
    return row && row->failures >= policy.attempts && row->until > now;
}

bool recordFailure(Database& db, const std::string& key, const LockPolicy& policy, std::int64_t now)
{
    SQLite::Transaction transaction(db.db());
    auto row = readLock(db, key);
    LockRow next;
    if (!row || row->until <= now) {
        // No row, or its window or lock has run out: this failure starts a new window.
        next = { 1, now + policy.seconds };
    } else {
        next = { row->failures + 1, row->until };
    }
    const bool trips = next.failures >= policy.attempts;
    if (trips)
        next.until = now + policy.seconds;
    SQLite::Statement upsert(db.db(), "INSERT OR REPLACE INTO lockouts (key, failures, locked_until) VALUES (?, ?, ?)");
    upsert.bind(1, key);
    upsert.bind(2, next.failures);
    upsert.bind(3, next.until);
    upsert.exec();
    transaction.commit();
    return trips;
}

int clearFailures(Database& db, const std::string& key)
{
    auto row = readLock(db, key);
    if (!row)
        return 0;
    SQLite::Statement remove(db.db(), "DELETE FROM lockouts WHERE key = ?");
    remove.bind(1, key);
    remove.exec();
    return row->failures;
}

} // namespace server
