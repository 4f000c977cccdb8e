// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// The operator's tools: a consistent copy of a live database, and a check of a file's health.
namespace server {

struct BackupResult {
    std::int64_t pages = 0;
    int schemaVersion = 0;
    std::vector<std::string> removedPartials; // names of unfinished copies of killed backups, removed first
};

/// Copies the database at `from` into a new file `to` with SQLite's online backup, in one read
/// transaction: the copy holds every commit made before it started and none made after, while the server
/// keeps serving. The copy is written under a temporary name beside `to` and renamed into place once
/// complete, as a single file (no -wal). Refuses an existing `to`. Unfinished copies (*.partial) that killed
/// backups left in the folder of `to` are removed first; one that a running backup writes is left alone.
/// Throws std::runtime_error or SQLite::Exception.
BackupResult backupDatabase(const std::string& from, const std::string& to);

struct CheckResult {
    std::vector<std::string> problems; // empty: the file is sound
    int schemaVersion = 0;
    std::int64_t patients = 0;
    std::int64_t users = 0;
    bool ok() const { return problems.empty(); }
};

/// Reads the file at `path` without changing it: SQLite's integrity check, the foreign-key check, and
/// whether this program knows its schema version. Throws when the file cannot be opened as a database.
CheckResult checkDatabase(const std::string& path);

/// `zelregd backup`: runs backupDatabase and reports on `out`; returns the exit status (0 done).
int runBackupCommand(const std::string& from, const std::string& to, std::ostream& out);
/// `zelregd check`: runs checkDatabase and says what it found on `out`; returns 0 sound, 1 problems found.
int runCheckCommand(const std::string& path, std::ostream& out);

/// Adds `zelregd backup` and `zelregd check` to `app`; the one parsed sets `chosen` (the exit status).
void addMaintenanceCommands(CLI::App& app, std::function<int()>& chosen);

} // namespace server
