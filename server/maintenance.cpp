// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/maintenance.h"

#include "server/database.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace server {

namespace {

    constexpr int kBusyTimeoutMs = 30000;
    constexpr int kRetryPauseMs = 50;
    // integrity_check stops after this many findings; more would not help anyone read them.
    constexpr int kMaxFindings = 100;

    bool exists(const std::filesystem::path& path)
    {
        std::error_code error;
        return std::filesystem::exists(path, error);
    }

    void removeWithSidecars(const std::string& path)
    {
        std::error_code error;
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            std::filesystem::remove(path + suffix, error);
    }

    // A source that is not there yet would otherwise be created empty by a read-write open.
    SQLite::Database openExisting(const std::string& path)
    {
        if (!exists(path))
            throw std::runtime_error("no database at " + path);
        return SQLite::Database(path, SQLite::OPEN_READONLY, kBusyTimeoutMs);
    }

    // A copy being written is locked by its writer for as long as that runs; a lock that can be taken is one
    // whose writer is gone (killed, or the machine stopped). SQLite's own locks are of another kind and do
    // not meet this one. The descriptor stays open until SQLite has closed the file: closing any descriptor
    // of a file drops the process's SQLite locks on it.
    class CopyLock {
    public:
        // `create`: makes the file (emptied) for a new copy; otherwise locks an existing one.
        CopyLock(const std::string& path, bool create)
        {
#ifdef _WIN32
            if (create)
                std::ofstream(path, std::ios::binary | std::ios::trunc).close();
            mHeld = true;
#else
            mFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
            if (mFd >= 0 && ::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
                ::close(mFd);
                mFd = -1;
            }
            mHeld = mFd >= 0;
            if (mHeld && create && ::ftruncate(mFd, 0) != 0)
                throw std::runtime_error("cannot empty " + path);
#endif
        }
        ~CopyLock()
        {
#ifndef _WIN32
            if (mFd >= 0)
                ::close(mFd);
#endif
        }
        CopyLock(const CopyLock&) = delete;
        CopyLock& operator=(const CopyLock&) = delete;
        bool held() const { return mHeld; }

    private:
        bool mHeld = false;
#ifndef _WIN32
        int mFd = -1;
#endif
    };

    // Nothing but what a copy of ours can be: an empty file (the copy's first moment) or an SQLite one.
    bool looksLikeCopy(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        char head[16] = {};
        in.read(head, sizeof head);
        const std::streamsize got = in.gcount();
        return got == 0
            || (got == sizeof head && std::string(head, sizeof head) == std::string("SQLite format 3\0", 16));
    }

    // Copies left by a backup that was killed: in the folder of the new copy, named *.partial, unlocked, and
    // untouched for a while (a copy just created is locked a moment later). Returns their names.
    std::vector<std::string> removeStaleCopies(const std::filesystem::path& folder)
    {
        namespace fs = std::filesystem;
        std::vector<std::string> removed;
        std::error_code error;
        const auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const fs::path& path = entry.path();
            const std::string name = path.filename().string();
            constexpr std::string_view kSuffix = ".partial";
            if (name.size() <= kSuffix.size()
                || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
                continue;
            std::error_code itsError;
            if (!entry.is_regular_file(itsError) || fs::last_write_time(path, itsError) > settled || itsError
                || !looksLikeCopy(path))
                continue;
            CopyLock lock(path.string(), false);
            if (!lock.held())
                continue; // a backup is writing it
            removeWithSidecars(path.string());
            if (!exists(path.string()))
                removed.push_back(name);
        }
        return removed;
    }

    std::int64_t countRows(SQLite::Database& db, const char* table)
    {
        if (!db.tableExists(table))
            return 0;
        return db.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt64();
    }

} // namespace

BackupResult backupDatabase(const std::string& from, const std::string& to)
{
    if (to.empty())
        throw std::runtime_error("no backup file named");
    if (exists(to))
        throw std::runtime_error(to + " already exists; name a new file (an old backup is never overwritten)");
    const std::filesystem::path folder = std::filesystem::absolute(to).parent_path();
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("no folder " + folder.string() + " for the backup");
    SQLite::Database source = openExisting(from);
    BackupResult result;
    result.removedPartials = removeStaleCopies(folder);
    const std::string partial = to + ".partial";
    // Left there by a killed backup to the same name, or being written by one now.
    CopyLock lock(partial, true);
    if (!lock.held())
        throw std::runtime_error("another backup is writing " + partial + "; wait for it to finish");
    removeWithSidecars(partial + "-journal");
    try {
        // The copy holds patient data: no wider access than the live file's, never readable by others.
        // SQLite gives its journal the same permissions.
        namespace fs = std::filesystem;
        const fs::perms kept = fs::status(from).permissions()
            & (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
        fs::permissions(partial, kept | fs::perms::owner_read | fs::perms::owner_write);
        {
            SQLite::Database target(partial, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
            SQLite::Backup backup(target, source);
            // One step copies every page under a single read transaction, so the copy is one snapshot.
            // Writers on the WAL file go on meanwhile; stepping page by page would restart at each of them.
            int step = backup.executeStep(-1);
            for (int tries = 0; step != SQLITE_DONE; ++tries) {
                if (tries >= kBusyTimeoutMs / kRetryPauseMs)
                    throw std::runtime_error(from + " stayed locked; try again when it is less busy");
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
                step = backup.executeStep(-1);
            }
            result.pages = backup.getTotalPageCount();
            // The copy stands alone: one file in rollback-journal mode, nothing pending in a -wal beside it.
            target.exec("PRAGMA journal_mode = DELETE");
            result.schemaVersion = target.execAndGet("PRAGMA user_version").getInt();
            const std::string verdict = target.execAndGet("PRAGMA quick_check").getString();
            if (verdict != "ok")
                throw std::runtime_error("the copy fails its check: " + verdict);
        }
        std::error_code error;
        std::filesystem::rename(partial, to, error);
        if (error)
            throw std::runtime_error("cannot move the copy to " + to + ": " + error.message());
    } catch (...) {
        removeWithSidecars(partial);
        throw;
    }
    return result;
}

CheckResult checkDatabase(const std::string& path)
{
    SQLite::Database db = openExisting(path);
    CheckResult result;
    try {
        result.schemaVersion = db.execAndGet("PRAGMA user_version").getInt();
        SQLite::Statement integrity(db, "PRAGMA integrity_check(" + std::to_string(kMaxFindings) + ")");
        while (integrity.executeStep()) {
            const std::string line = integrity.getColumn(0).getString();
            if (line != "ok")
                result.problems.push_back(line);
        }
        SQLite::Statement foreign(db, "PRAGMA foreign_key_check");
        while (foreign.executeStep()) {
            result.problems.push_back("row " + foreign.getColumn(1).getString() + " of "
                + foreign.getColumn(0).getString() + " points to a missing row of " + foreign.getColumn(2).getString());
        }
        if (result.schemaVersion == 0 && !db.tableExists("settings"))
            result.problems.emplace_back("no registration schema in this file (is it a zelregd database?)");
        else if (result.schemaVersion > kSchemaVersion)
            result.problems.push_back("schema version " + std::to_string(result.schemaVersion)
                + " is newer than this program knows (" + std::to_string(kSchemaVersion) + ")");
        if (result.problems.empty()) {
            result.patients = countRows(db, "patients");
            result.users = countRows(db, "users");
        }
    } catch (const SQLite::Exception& e) {
        // A file too damaged to walk is a finding, not a failure of the check.
        result.problems.push_back(std::string("SQLite cannot read the file: ") + e.what());
    }
    return result;
}

int runBackupCommand(const std::string& from, const std::string& to, std::ostream& out)
{
    const BackupResult result = backupDatabase(from, to);
    for (const std::string& name : result.removedPartials)
        out << "removed " << name << ", left by a backup that did not finish\n";
    out << "backed up " << from << " to " << to << ": " << result.pages << " pages, schema version "
        << result.schemaVersion << "\n";
    return 0;
}

int runCheckCommand(const std::string& path, std::ostream& out)
{
    const CheckResult result = checkDatabase(path);
    if (result.ok()) {
        out << path << ": ok (schema version " << result.schemaVersion << ", " << result.patients << " patients, "
            << result.users << " users)\n";
        return 0;
    }
    out << path << ": " << result.problems.size() << (result.problems.size() == 1 ? " problem" : " problems")
        << " found (schema version " << result.schemaVersion << "):\n";
    for (const std::string& problem : result.problems)
        out << "  " << problem << "\n";
    return 1;
}

} // namespace server
