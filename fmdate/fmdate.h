// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "xwb/result.h"

#include <string>
#include <vector>

// Dates as FileMan users type them, read one way by the server that stores them and by the client that
// tells the clerk how a typed date was read.
namespace fmdate {

struct CivilDate {
    int year = 2000;
    int month = 1;
    int day = 1;
};

/// Today in the local time zone.
CivilDate localToday();
/// "YYYY-MM-DD".
std::string isoDate(const CivilDate& date);

/// Reads a date as FileMan users type it: 1/2/1960, 01/02/1960, 1/2/60, 1-2-1960, 1.2.1960, JAN 2,1960,
/// 2 JAN 1960, 1960-01-02, the partial 1960, 1/1960 and JAN 1960, T or TODAY, T+3, T-3, each with an
/// optional time after "@" (14:30, 1430, 2PM, 2:30PM, NOON, MIDNIGHT); NOW (or N) is today, NOON
/// and MIDNIGHT alone are today at that time, and "@2PM" alone is today at 2 PM. A numeric D/M/Y is read
/// month first. MIDNIGHT is 24:00, the end of its day, as FileMan keeps it. Gives the stored form
/// "YYYY-MM-DD", "YYYY-MM" or "YYYY", plus "THH:MM" for a time.
xwb::Result<std::string> parseDate(const std::string& input, const CivilDate& today);
/// The dates a searched text may mean, in the stored form: parseDate's reading first, then for a
/// numeric D/M/Y the day-first reading when it is a date and another day. So 25/12/1960 finds Christmas
/// and 02/07/1975 both February 7 and July 2, while 12/25/1960 stays month first. Empty when no date.
std::vector<std::string> searchDates(const std::string& input, const CivilDate& today);
/// The stored form as a clerk reads it: "JAN 02,1960", "JAN 1960", "1960", with "@14:30" for a time.
std::string externalDate(const std::string& stored);
/// True when a stored date carries a time of day ("1960-01-02T14:30").
bool hasTimeOfDay(const std::string& stored);

} // namespace fmdate
