// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
}

namespace server {

class CommitQueue;
struct Dictionary;

/// How hard a commit waits for the disk. Full: every commit is on disk when it returns (the default).
/// Normal: WAL commits may be lost on power failure (never on a crash of the server), in exchange for speed.
enum class Durability { Full, Normal };

struct DatabaseOptions {
    bool create = false; // create the file when it is missing
    int busyTimeoutMs = 5000;
    // Unset: the settings row 'durability' ('full' or 'normal'), else Full.
    bool overrideDurability = false;
    Durability durability = Durability::Full;
    int cacheKib = 0; // page cache per connection; 0 keeps SQLite's default
    // The server's one writer, which this connection's writes go through (runWrite); nullptr: the
    // connection writes itself (tools, tests on one connection).
    CommitQueue* writer = nullptr;
};

/// The schema version that opening a database migrates to.
constexpr int kSchemaVersion = 2;

/// A statement of a connection's cache. The handle resets it and clears its bindings when it goes, so
/// no read stays open (an unreset statement would pin the connection to an old snapshot).
class CachedStatement {
public:
    explicit CachedStatement(SQLite::Statement& statement)
        : mStatement(statement)
    {
    }
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    SQLite::Statement& operator*() const { return mStatement; }
    SQLite::Statement* operator->() const { return &mStatement; }

private:
    SQLite::Statement& mStatement;
};

/// One SQLite connection (WAL, foreign keys on, busy timeout 5 s). Opening migrates the schema to the
/// current version. Throws SQLite::Exception / std::runtime_error on setup failure.
class Database {
public:
    explicit Database(const std::string& path, bool create = false);
    Database(const std::string& path, const DatabaseOptions& options);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    SQLite::Database& db();
    int schemaVersion() const;
    const std::string& path() const { return mPath; }
    Durability durability() const { return mDurability; }
    /// The writer this connection's writes go through, or nullptr (see DatabaseOptions::writer).
    CommitQueue* writer() const { return mWriter; }

    /// The prepared statement for `sql`, prepared once per connection. Only one handle per text may be
    /// alive at a time. Throws SQLite::Exception for bad SQL.
    CachedStatement cached(const std::string& sql);

    /// Starts one read transaction (a deferred BEGIN) unless a transaction is open already; true when it
    /// started one, which endRead() then ends. Nested reads share the outer one.
    bool beginRead();
    /// Ends the read transaction beginRead() started, if any; before a write on this connection too.
    void endRead() noexcept;

    /// The field dictionary, read once per connection (it changes only at init). Throws SQLite::Exception.
    const Dictionary& dictionary();
    /// Forgets the cached dictionary, after the seeding wrote a new one.
    void dropDictionary();

private:
    std::string mPath;
    std::unique_ptr<SQLite::Database> mDb;
    Durability mDurability = Durability::Full;
    CommitQueue* mWriter = nullptr;
    std::shared_ptr<const Dictionary> mDictionary;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> mStatements;
    bool mReading = false;
};

/// One read transaction for a whole call: every statement of the call sees one snapshot, and SQLite takes
/// its locks once for the call rather than once a statement. Ends when it goes out of scope.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db)
        : mDb(db)
        , mOwn(db.beginRead())
    {
    }
    ~ReadTransaction()
    {
        if (mOwn)
            mDb.endRead();
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& mDb;
    bool mOwn;
};

/// Creates or upgrades the schema inside one transaction. Throws SQLite::Exception or std::runtime_error
/// for a database newer than this program.
void migrateSchema(SQLite::Database& db);

/// The patient search indexes (name, birth date, phone digits), so a bulk load can drop them and build
/// them again once at the end.
extern const char* const kPatientSearchIndexes;
extern const char* const kDropPatientSearchIndexes;

/// The current time as stored in the audit table: UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimestamp();

} // namespace server
