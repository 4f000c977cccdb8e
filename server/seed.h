// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

class Database;

/// The folder with the seed files: $ZELREGD_DATA when set, else share/zelregd beside the program's bin/
/// folder when it is there (an installed program), else the source tree's data/ folder, else /usr/share/zelregd.
std::string defaultDataDir();

struct SeedCounts {
    std::int64_t fields = 0;
    std::int64_t pointerEntries = 0;
    std::int64_t zipCodes = 0;
};

/// Loads patient-fields.tsv, pointer-files.tsv and zipcodes.tsv from `dataDir` in one transaction,
/// replacing any dictionary and reference data already there. Throws std::runtime_error naming the file
/// and line of a malformed row, SQLite::Exception on a database fault.
SeedCounts seedReferenceData(Database& database, const std::string& dataDir);

/// Rows of a TAB-separated seed file without its header row. Throws std::runtime_error naming the file
/// when it cannot be read, or the line of a row with fewer than `columns` columns.
std::vector<std::vector<std::string>> readTsv(const std::string& path, std::size_t columns);

/// Site settings every database starts with (contract rows plus 'default_form' and 'durability');
/// 'access_salt' is 16 random bytes. Existing rows are kept. Throws on a database fault.
void seedSettings(Database& database);

/// Adds the forms of demo-forms.tsv (form name, field number per row, in order) and makes the first one
/// the site's default form when none is set. Returns the number of forms. Throws std::runtime_error for an
/// unknown field or a malformed row, SQLite::Exception on a database fault.
int seedStandardForms(Database& database, const std::string& dataDir);

struct DemoCode {
    std::string name; // LAST,FIRST
    std::string role; // "clerk" or "manager"
    std::string access;
    std::string verify;
};

struct InitOptions {
    bool demo = false;
    std::int64_t demoPatients = 2000;
    std::string dataDir; // empty: defaultDataDir()
    std::uint64_t demoSeed = 20260101; // the generator's seed; the same seed and N give the same patients
    bool cheapHashes = false; // tests only: the smallest Argon2id cost, so adding the demo users is quick
};

struct InitResult {
    SeedCounts counts;
    int forms = 0; // the standard forms
    std::int64_t patients = 0;
    std::vector<DemoCode> demoCodes; // for `init --demo` to print; empty without --demo
};

/// `zelregd init`: creates the database at `path` (it must not hold a schema yet), seeds settings, reference
/// data and the standard forms and, with `demo`, the demo greeting, insurers, users and patients. Throws
/// std::runtime_error (an existing database, a missing or malformed seed file) or SQLite::Exception.
InitResult initDatabase(const std::string& path, const InitOptions& options);

} // namespace server
