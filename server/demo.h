// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/seed.h"

namespace server {

class Database;

/// Gives the demo site its greeting, which says that its patients are made up.
void seedDemoSettings(Database& database);

/// Adds the made-up insurance companies of demo-insurance.tsv to INSURANCE COMPANY (36).
int seedDemoInsurers(Database& database, const std::string& dataDir);

/// Adds the users of demo-users.tsv through addUser and returns their codes for printing.
/// Throws std::runtime_error for a malformed row or a duplicate access code.
std::vector<DemoCode> seedDemoUsers(Database& database, const std::string& dataDir);

/// Generates `count` patients in one transaction: names, sex, date of birth, unique SSNs, phone and a
/// home address drawn from the ZIP table. The same seed and count always give the same rows.
/// Returns the number added. Throws on a database fault.
std::int64_t generatePatients(Database& database, std::int64_t count, std::uint64_t seed);

} // namespace server
