// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The security officer's report: one patient's or one user's events of both audits, in time order.
namespace server {

class Database;

struct AuditQuery {
    std::int64_t patient = 0; // 0: any patient
    std::int64_t duz = 0; // 0: any user
    std::string from; // UTC "YYYY-MM-DDTHH:MM:SSZ", inclusive; "" for the beginning
    std::string to; // the same, inclusive; "" for now
};

/// One event as the report shows it.
struct AuditEvent {
    std::string at; // UTC, as stored
    std::string user; // "NAME (DUZ)", or "-" when no user is known
    std::string where; // the patient's ID/HRN for a registration event, the client address for a security one
    std::string action; // load, edit, new patient, add entry, add insurance, refused save, search, signon, ...
    std::string detail;
};

/// Every event of `query` from the registration audit (loads, saves, refused saves, searches, including
/// searches that showed the patient) and, for a user, the security audit (sign-ons, failures, lock-outs,
/// verify-code changes, changes to the user), oldest first. Throws SQLite::Exception.
std::vector<AuditEvent> auditReport(Database& db, const AuditQuery& query);

/// A time typed for --from or --to as the audits compare it: "YYYY-MM-DD" (the day's first second, or its
/// last one for an `end`), "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM[:SS]", with or without "Z"; all UTC.
/// nullopt for anything else.
std::optional<std::string> auditTime(const std::string& typed, bool end);

} // namespace server
