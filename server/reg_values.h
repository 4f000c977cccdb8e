// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xwb/result.h"

namespace server {

class Database;
struct FieldDef;

struct CivilDate {
    int year = 2000;
    int month = 1;
    int day = 1;
};

/// Today in the server's local time zone.
CivilDate localToday();
/// "YYYY-MM-DD".
std::string isoDate(const CivilDate& date);

/// Reads a date as FileMan users type it: 1/2/1960, 01/02/1960, 1/2/60, 1-2-1960, 1.2.1960, JAN 2,1960,
/// 2 JAN 1960, 1960-01-02, the partial 1960, 1/1960 and JAN 1960, T or TODAY, T+3, T-3, each with an
/// optional time after "@" (14:30, 1430, 2PM, 2:30PM, NOON, MIDNIGHT); NOW (or N) is today, NOON
/// and MIDNIGHT alone are today at that time, and "@2PM" alone is today at 2 PM. A numeric D/M/Y is read
/// month first. MIDNIGHT is 24:00, the end of its day, as FileMan keeps it. Gives the stored form
/// "YYYY-MM-DD", "YYYY-MM" or "YYYY", plus "THH:MM" for a time.
xwb::Result<std::string> parseDate(const std::string& text, const CivilDate& today);
/// The dates a searched text may mean, in the stored form: parseDate's reading first, then for a
/// numeric D/M/Y the day-first reading when it is a date and another day. So 25/12/1960 finds Christmas
/// and 02/07/1975 both February 7 and July 2, while 12/25/1960 stays month first. Empty when no date.
std::vector<std::string> searchDates(const std::string& text, const CivilDate& today);
/// The stored form as a clerk reads it: "JAN 02,1960", "JAN 1960", "1960", with "@14:30" for a time.
std::string externalDate(const std::string& stored);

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
