// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/database.h"

#include "server/reg_dictionary.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <ctime>
#include <stdexcept>

namespace server {

namespace {

    Durability durabilityFromSettings(SQLite::Database& db)
    {
        SQLite::Statement query(db, "SELECT value FROM settings WHERE name = 'durability'");
        if (query.executeStep() && query.getColumn(0).getString() == "normal")
            return Durability::Normal;
        return Durability::Full;
    }

} // namespace

Database::Database(const std::string& path, bool create)
    : Database(path, DatabaseOptions { create })
{
}

Database::Database(const std::string& path, const DatabaseOptions& options)
    : mPath(path)
    , mWriter(options.writer)
{
    int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_FULLMUTEX;
    if (options.create)
        flags |= SQLite::OPEN_CREATE;
    mDb = std::make_unique<SQLite::Database>(path, flags, options.busyTimeoutMs);
    // WAL must be set outside a transaction; it is persistent, but asking again costs nothing.
    mDb->exec("PRAGMA journal_mode = WAL");
    mDb->exec("PRAGMA foreign_keys = ON");
    if (options.cacheKib > 0)
        mDb->exec("PRAGMA cache_size = -" + std::to_string(options.cacheKib));
    migrateSchema(*mDb);
    mDurability = options.overrideDurability ? options.durability : durabilityFromSettings(*mDb);
    mDb->exec(mDurability == Durability::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
}

Database::~Database()
{
    // Statements must be finalised before their connection closes.
    mStatements.clear();
}

CachedStatement::~CachedStatement()
{
    mStatement.tryReset();
    try {
        mStatement.clearBindings();
    } catch (const SQLite::Exception&) {
        // Clearing bindings of a reset statement does not fail; a destructor may not throw in any case.
    }
}

CachedStatement Database::cached(const std::string& sql)
{
    auto& slot = mStatements[sql];
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(*mDb, sql);
    return CachedStatement(*slot);
}

bool Database::beginRead()
{
    if (mReading || sqlite3_get_autocommit(mDb->getHandle()) == 0) // inside a read already, or inside someone's write
        return false;
    cached("BEGIN")->exec();
    mReading = true;
    return true;
}

void Database::endRead() noexcept
{
    if (!mReading)
        return;
    mReading = false;
    if (sqlite3_get_autocommit(mDb->getHandle()) != 0) // a failed statement may have ended it already
        return;
    try {
        cached("COMMIT")->exec();
    } catch (const SQLite::Exception&) {
        // Nothing was written; a read that cannot commit is rolled back, and the connection stays usable.
        try {
            mDb->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
    }
}

SQLite::Database& Database::db() { return *mDb; }

int Database::schemaVersion() const { return mDb->execAndGet("PRAGMA user_version").getInt(); }

const Dictionary& Database::dictionary()
{
    if (!mDictionary)
        mDictionary = loadDictionary(*mDb);
    return *mDictionary;
}

void Database::dropDictionary() { mDictionary.reset(); }

std::string utcTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace server
