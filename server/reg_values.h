// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fmdate/fmdate.h"
#include "xwb/result.h"

namespace server {

class Database;
struct FieldDef;

// Dates are read and shown as the client reads them too.
using fmdate::CivilDate;
using fmdate::externalDate;
using fmdate::hasTimeOfDay;
using fmdate::isoDate;
using fmdate::localToday;
using fmdate::parseDate;
using fmdate::searchDates;

/// A patient name in "LAST,FIRST MIDDLE" form, upper-cased, blanks around the comma dropped:
/// 3 to 30 characters of letters, blanks, apostrophes, hyphens and exactly one comma.
xwb::Result<std::string> checkPatientName(const std::string& text);
/// Nine digits, with or without the usual dashes or blanks; gives the digits.
xwb::Result<std::string> checkSsn(const std::string& text);

/// The entry of pointer file `root` that `text` names (letter case ignored), in its stored spelling.
/// Throws SQLite::Exception.
std::optional<std::string> findPointerEntry(Database& db, const std::string& root, const std::string& text);

/// Checks one value as the clerk sent it against its field's type and gives its stored form: dates
/// ISO, a set of codes by its code (given by code or text), a pointer by its entry's spelling. An empty
/// value stays empty. "^" and double quotes are refused everywhere. Throws SQLite::Exception only.
xwb::Result<std::string> storedValue(
    Database& db, const FieldDef& field, const std::string& text, const CivilDate& today);
/// The stored form as the client shows it (the code's text, the external date).
std::string shownValue(const FieldDef& field, const std::string& stored);

} // namespace server
