// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace server {

class Database;

/// Records that user `duz` was shown patient `patient` (on form `form`, "" for the default). Runs on the
/// connection given, inside whatever transaction it holds. Throws SQLite::Exception.
void auditLoad(Database& db, std::int64_t duz, std::int64_t patient, const std::string& form);
/// Records a save that was refused and why; `patient` 0 for a new registration. Throws SQLite::Exception.
void auditRefusedSave(Database& db, std::int64_t duz, std::int64_t patient, const std::string& reason);
/// Records that user `duz` registered `patient` although it looked like the patients in `candidates`
/// (their ID/HRNs, as the clerk saw them). Throws SQLite::Exception.
void auditRegisteredAnyway(Database& db, std::int64_t duz, std::int64_t patient, const std::string& candidates);

/// A search answer of at most this many patients names each of them in the audit; a longer one is a
/// browse of the list, kept as its text and count.
constexpr std::size_t kListedFinds = 10;
/// Records that user `duz` searched for `what` (as searchDescription gives it) and was shown `count`
/// patients, `patients` among them (each listed under the search). Throws SQLite::Exception.
void auditSearch(Database& db, std::int64_t duz, const std::string& what, std::int64_t count,
    const std::vector<std::int64_t>& patients);
/// `text` with every SSN in it (nine digits, with or without blanks and dashes) cut to its last four.
std::string maskedSearchText(const std::string& text);

/// Who last changed `field` of `patient` and when, from the audit: the user's name ("" when unknown) and
/// the UTC time stamp; both empty when the audit has no such change. Throws SQLite::Exception.
struct LastChange {
    std::string user;
    std::string at;
};
LastChange lastChange(Database& db, std::int64_t patient, const std::string& field);

} // namespace server
