// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/userstore.h"

#include "server/coderules.h"
#include "server/config.h"
#include "server/database.h"
#include "server/reg_commit.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace server {

namespace {

    // Holds a place at the gate, if there is one, while one Argon2id run lasts.
    class GateHold {
    public:
        explicit GateHold(HashGate* gate)
            : mGate(gate)
        {
            if (mGate != nullptr)
                mGate->acquire();
        }
        ~GateHold()
        {
            if (mGate != nullptr)
                mGate->release();
        }
        GateHold(const GateHold&) = delete;
        GateHold& operator=(const GateHold&) = delete;

    private:
        HashGate* mGate;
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
        if (!query.getColumn(9).isNull())
            user.verifySetAt = query.getColumn(9).getInt64();
        user.failedSignons = query.getColumn(10).getInt();
        return user;
    }

    constexpr const char* kUserColumns
        = "SELECT duz, name, access_key, verify_hash, manager, default_form, disabled, verify_change, last_signon, "
          "verify_set_at, failed_signons FROM users ";

    void requireAccessRules(const std::string& code)
    {
        if (auto failure = accessCodeRuleFailure(code))
            throw std::runtime_error("the access code is refused: " + *failure);
    }

    // The name rule is Kernel's for a code the user picks; a code an administrator sets must be changed anyway.
    void requireVerifyRules(const std::string& code)
    {
        if (auto failure = verifyCodeRuleFailure(code, {}))
            throw std::runtime_error(std::string("the verify code is refused: ") + *failure + " " + kVerifyRuleText);
    }

    constexpr std::size_t kVerifyHistory = 5;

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

HashCost HashCost::standard() { return { 5, std::size_t { 7 } << 20 }; }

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

HashGate::HashGate(int capacity)
    : mCapacity(std::max(1, capacity))
{
}

void HashGate::acquire()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mInUse < mCapacity; });
    ++mInUse;
}

void HashGate::release()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        --mInUse;
    }
    mChanged.notify_one();
}

std::string accessKey(Database& db, const std::string& access, HashGate* gate)
{
    ensureSodium();
    // A missing setting reads as empty, which the length check refuses.
    const std::string saltHex = readSetting(db, "access_salt").value_or(std::string());
    unsigned char salt[crypto_pwhash_SALTBYTES];
    std::size_t saltLength = 0;
    if (sodium_hex2bin(salt, sizeof salt, saltHex.data(), saltHex.size(), nullptr, &saltLength, nullptr) != 0
        || saltLength != sizeof salt)
        throw std::runtime_error("the database has no valid access_salt setting");
    const HashCost cost = hashCost(db);
    unsigned char key[32];
    GateHold hold(gate);
    if (crypto_pwhash(key, sizeof key, access.data(), access.size(), salt, cost.opsLimit, cost.memLimit,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("hashing the access code failed (out of memory?)");
    return toHex(key, sizeof key);
}

std::string hashVerifyCode(const std::string& verify, const HashCost& cost, HashGate* gate)
{
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    GateHold hold(gate);
    if (crypto_pwhash_str_alg(
            out, verify.data(), verify.size(), cost.opsLimit, cost.memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("hashing the verify code failed (out of memory?)");
    return out;
}

bool checkVerifyCode(const std::string& storedHash, const std::string& verify, HashGate* gate)
{
    if (sodium_init() < 0 || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    std::copy(storedHash.begin(), storedHash.end(), stored);
    GateHold hold(gate);
    return crypto_pwhash_str_verify(stored, verify.data(), verify.size()) == 0;
}

void burnVerifyCheck(const std::string& verify, const HashCost& cost, HashGate* gate)
{
    if (sodium_init() < 0)
        return;
    unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    unsigned char out[32];
    GateHold hold(gate);
    if (crypto_pwhash(out, sizeof out, verify.data(), verify.size(), salt, cost.opsLimit, cost.memLimit,
            crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return; // out of memory: the timing is lost, the answer is the same
}

std::int64_t addUser(Database& db, const std::string& name, const std::string& access, const std::string& verify,
    int managerLevel, const std::string& defaultForm)
{
    checkName(name);
    requireAccessRules(access);
    requireVerifyRules(verify);
    if (access == verify)
        throw std::runtime_error(std::string("the verify code is refused: ") + kVerifySameAsAccess);
    const std::string key = accessKey(db, access);
    const std::string verifyHash = hashVerifyCode(verify, hashCost(db));
    SQLite::Statement insert(db.db(),
        "INSERT INTO users (name, access_key, verify_hash, manager, default_form, verify_set_at) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, name);
    insert.bind(2, key);
    insert.bind(3, verifyHash);
    insert.bind(4, std::clamp(managerLevel, 0, 1));
    insert.bind(5, defaultForm);
    insert.bind(6, systemSeconds());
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
    // VistA's names are upper case; one typed otherwise, or stored so by an older build, still matches.
    SQLite::Statement query(db.db(), std::string(kUserColumns) + "WHERE name = ? COLLATE NOCASE ORDER BY duz");
    query.bind(1, name);
    std::vector<UserRecord> users;
    while (query.executeStep())
        users.push_back(readUser(query));
    return users;
}

namespace {

    // Keeps the current hash in the history (only the last few) and stores the new one, with a new access key
    // when one is given; one write through the connection's writer. With `onlyEnabled` a disabled user's code
    // stays as it is (false); the state is read inside the write.
    bool replaceVerifyHash(Database& database, std::int64_t duz, const std::string& verifyHash, bool mustChange,
        std::int64_t now, const std::string& newAccessKey = {}, bool onlyEnabled = false)
    {
        return runWrite(
            database,
            [&](Database& writer) {
                SQLite::Database& db = writer.db();
                if (onlyEnabled) {
                    SQLite::Statement state(db, "SELECT disabled FROM users WHERE duz = ?");
                    state.bind(1, duz);
                    if (!state.executeStep() || state.getColumn(0).getInt() != 0)
                        return false;
                }
                if (!newAccessKey.empty()) {
                    SQLite::Statement access(db, "UPDATE users SET access_key = ? WHERE duz = ?");
                    access.bind(1, newAccessKey);
                    access.bind(2, duz);
                    try {
                        access.exec();
                    } catch (const SQLite::Exception& e) {
                        if (isUniqueViolation(e))
                            throw std::runtime_error("that access code is already in use");
                        throw;
                    }
                }
                SQLite::Statement keep(db,
                    "INSERT INTO verify_history (duz, verify_hash, replaced_at) SELECT duz, verify_hash, ? FROM users "
                    "WHERE duz = ?");
                keep.bind(1, now);
                keep.bind(2, duz);
                keep.exec();
                if (db.getChanges() == 0)
                    throw std::runtime_error("no user with DUZ " + std::to_string(duz));
                SQLite::Statement prune(db,
                    "DELETE FROM verify_history WHERE duz = ? AND id NOT IN "
                    "(SELECT id FROM verify_history WHERE duz = ? ORDER BY id DESC LIMIT ?)");
                prune.bind(1, duz);
                prune.bind(2, duz);
                prune.bind(3, static_cast<int>(kVerifyHistory));
                prune.exec();
                SQLite::Statement update(
                    db, "UPDATE users SET verify_hash = ?, verify_change = ?, verify_set_at = ? WHERE duz = ?");
                update.bind(1, verifyHash);
                update.bind(2, mustChange ? 1 : 0);
                update.bind(3, now);
                update.bind(4, duz);
                update.exec();
                return true;
            },
            WritePriority::Signon);
    }

} // namespace

void setUserCodes(Database& db, std::int64_t duz, const std::string& access, const std::string& verify)
{
    requireAccessRules(access);
    requireVerifyRules(verify);
    if (access == verify)
        throw std::runtime_error(std::string("the verify code is refused: ") + kVerifySameAsAccess);
    const std::string key = accessKey(db, access);
    replaceVerifyHash(db, duz, hashVerifyCode(verify, hashCost(db)), true, systemSeconds(), key);
}

void resetUserVerifyCode(Database& db, std::int64_t duz, const std::string& verify)
{
    requireVerifyRules(verify);
    auto user = findUserByDuz(db, duz);
    if (!user)
        throw std::runtime_error("no user with DUZ " + std::to_string(duz));
    if (accessKey(db, verify) == user->accessKey)
        throw std::runtime_error(std::string("the verify code is refused: ") + kVerifySameAsAccess);
    replaceVerifyHash(db, duz, hashVerifyCode(verify, hashCost(db)), true, systemSeconds());
}

bool setUserVerifyCode(Database& db, std::int64_t duz, const std::string& verify, std::int64_t now, HashGate* gate)
{
    return replaceVerifyHash(db, duz, hashVerifyCode(verify, hashCost(db), gate), false, now, {}, true);
}

bool verifyCodeUsedBefore(Database& db, std::int64_t duz, const std::string& verify, HashGate* gate)
{
    SQLite::Statement query(db.db(), "SELECT verify_hash FROM verify_history WHERE duz = ? ORDER BY id DESC LIMIT ?");
    query.bind(1, duz);
    query.bind(2, static_cast<int>(kVerifyHistory));
    std::vector<std::string> hashes;
    while (query.executeStep())
        hashes.push_back(query.getColumn(0).getString());
    query.reset();
    // Every hash is checked, so the answer's timing does not tell which of the five matched.
    bool used = false;
    for (const auto& hash : hashes)
        used = checkVerifyCode(hash, verify, gate) || used;
    return used;
}

void startVerifyLifetime(Database& db, std::int64_t duz, std::int64_t now)
{
    SQLite::Statement update(db.db(), "UPDATE users SET verify_set_at = ? WHERE duz = ? AND verify_set_at IS NULL");
    update.bind(1, now);
    update.bind(2, duz);
    update.exec();
}

std::vector<UserRecord> listUsers(Database& db)
{
    SQLite::Statement query(db.db(), std::string(kUserColumns) + "ORDER BY duz");
    std::vector<UserRecord> users;
    while (query.executeStep())
        users.push_back(readUser(query));
    return users;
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
    SQLite::Statement update(db.db(), "UPDATE users SET last_signon = ?, failed_signons = 0 WHERE duz = ?");
    update.bind(1, when);
    update.bind(2, duz);
    update.exec();
}

void countFailedSignon(Database& db, std::int64_t duz)
{
    SQLite::Statement update(db.db(), "UPDATE users SET failed_signons = failed_signons + 1 WHERE duz = ?");
    update.bind(1, duz);
    update.exec();
}

} // namespace server
