// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fmdate/fmdate.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace fmdate {

namespace {

    using StringResult = xwb::Result<std::string>;

    // Reads dates and times as clerks type them and turns them into ISO text, and turns stored ISO
    // text back into a display form. Input is trimmed and uppercased, split at "@" into day and
    // time, and each half goes to its own parser; typed calendar dates pass one shared range check
    // before they are formatted. The length of the result carries its precision: 4 characters for
    // a year, 7 for a month, 10 for a day, more with a time. Later steps rely on those lengths. A
    // parser reports bad input as a failed result with a message, and today is passed in by the
    // caller.
    std::string upper(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    // Strips spaces, tabs and line ends from both sides; a blank text becomes empty.
    std::string trim(const std::string& text)
    {
        std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        std::size_t last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }

    // Index 0 is January, so users add or subtract 1. Entries must stay capital, because input is
    // uppercased before it is compared, and in step with kMonthNames.
    const char* const kMonths[]
        = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    const char* const kMonthNames[] = { "JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
        "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER" };

    // An empty text counts as not digits, which is what refuses the missing middle part of
    // "1//1960".
    bool allDigits(const std::string& text)
    {
        if (text.empty())
            return false;
        for (char c : text)
            if (std::isdigit(static_cast<unsigned char>(c)) == 0)
                return false;
        return true;
    }

    // Expects digits only. It stops once the value passes 100000, so a long run of digits cannot
    // overflow; such a value is too large for the range checks that follow.
    int toInt(const std::string& digits)
    {
        int value = 0;
        for (char c : digits) {
            value = value * 10 + (c - '0');
            if (value > 100000)
                return value;
        }
        return value;
    }

    bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

    // The month must be 1 to 12, since it indexes the table; checked() tests that before it calls
    // here.
    int daysIn(int year, int month)
    {
        static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return month == 2 && leap(year) ? 29 : kDays[month - 1];
    }

    // 0 when the word is no month; JAN, JANUARY and SEPT alike.
    int monthOf(const std::string& word)
    {
        // Two letters would leave JUN and JUL, or MAR and MAY, undecided.
        if (word.size() < 3)
            return 0;
        // The first three letters pick the month, then the whole word must begin its full name:
        // "JANU" is January, "JANX" is nothing.
        for (int m = 0; m < 12; ++m)
            if (word.compare(0, 3, kMonths[m]) == 0 && std::string(kMonthNames[m]).compare(0, word.size(), word) == 0)
                return m + 1;
        if (word == "SEPT")
            return 9;
        return 0;
    }

    // Expands two digits only. With today in 2026, "26" gives 2026, while "27" becomes 2027 and
    // drops back to 1927. Only the years are compared, so a later month of the current year stays
    // in this century.
    int fullYear(const std::string& digits, const CivilDate& today)
    {
        int year = toInt(digits);
        if (digits.size() == 2) {
            // Two digits mean the most recent such year that is not in the future.
            int century = today.year / 100 * 100;
            year += century;
            if (year > today.year)
                year -= 100;
        }
        return year;
    }

    // A month of 0 means only the year is known, a day of 0 only the year and month; the unknown
    // parts are left out, not written as zeros.
    std::string format(int year, int month, int day)
    {
        char text[40];
        if (month == 0)
            std::snprintf(text, sizeof text, "%04d", year);
        else if (day == 0)
            std::snprintf(text, sizeof text, "%04d-%02d", year, month);
        else
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        return text;
    }

    // The gate for typed calendar dates. The month is tested before the day, because daysIn needs
    // a valid month. A day of 0 passes and yields a whole month: 5/0/1960 becomes "1960-05". A
    // month of 0 passes only with a day of 0. The original text is used just for the message.
    StringResult checked(int year, int month, int day, const std::string& original)
    {
        if (year < 1800 || year > 2200)
            return StringResult::fail("\"" + original + "\" is not a date: the year is out of range");
        if (month < 0 || month > 12 || (month == 0 && day != 0))
            return StringResult::fail("\"" + original + "\" is not a date: there is no month " + std::to_string(month));
        if (day < 0 || (month != 0 && day > daysIn(year, month)))
            return StringResult::fail(
                "\"" + original + "\" is not a date: that month has no day " + std::to_string(day));
        return StringResult::ok(format(year, month, day));
    }

    // Lets mktime carry surplus days into the month and year: January 30 plus 3 is handed over as
    // January 33 and comes back as February 2. tm counts years from 1900 and months from 0, hence
    // the shifts both ways.
    CivilDate addDays(const CivilDate& date, int days)
    {
        std::tm parts {};
        parts.tm_year = date.year - 1900;
        parts.tm_mon = date.month - 1;
        parts.tm_mday = date.day + days;
        parts.tm_hour = 12; // midday keeps a daylight-saving change from moving the date
        std::mktime(&parts);
        return CivilDate { parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday };
    }

    // A negative second means none were typed, and the result then stops at the minutes.
    std::string clock(int hour, int minute, int second)
    {
        char out[32];
        if (second < 0)
            std::snprintf(out, sizeof out, "T%02d:%02d", hour, minute);
        else
            std::snprintf(out, sizeof out, "T%02d:%02d:%02d", hour, minute, second);
        return out;
    }

    // A time of day as FileMan users type it: 14:30, 1430, 930, 14, 2PM, 2:30 PM, 12AM, NOON, MIDNIGHT,
    // with seconds when typed (14:30:15, 143015). MIDNIGHT is 24:00, the end of its day.
    StringResult parseTime(const std::string& input)
    {
        const std::string text = upper(trim(input));
        const auto notTime = [&] { return StringResult::fail("\"" + input + "\" is not a time of day"); };
        // 12N and 12M are matched whole, since the suffix loop below knows neither N nor M alone.
        if (text == "NOON" || text == "12N")
            return StringResult::ok(clock(12, 0, -1));
        if (text == "MIDNIGHT" || text == "MID" || text == "12M")
            return StringResult::ok(clock(24, 0, -1));
        std::string body = text;
        char meridiem = 0;
        for (const char* suffix : { "AM", "PM", "A", "P" }) {
            const std::size_t length = std::char_traits<char>::length(suffix);
            // Something must stand before the suffix, so a bare "PM" is not stripped and fails the
            // digit test later.
            if (body.size() > length && body.compare(body.size() - length, length, suffix) == 0) {
                meridiem = suffix[0];
                body = trim(body.substr(0, body.size() - length));
                break;
            }
        }
        std::vector<std::string> parts;
        // With colons the hour may have one or two digits, but minutes and seconds need exactly
        // two: "2:30" passes, "2:5" does not.
        if (body.find(':') != std::string::npos) {
            std::size_t start = 0;
            for (std::size_t colon = body.find(':'); colon != std::string::npos; colon = body.find(':', start)) {
                parts.push_back(body.substr(start, colon - start));
                start = colon + 1;
            }
            parts.push_back(body.substr(start));
            if (parts.size() > 3 || parts[0].empty() || parts[0].size() > 2)
                return notTime();
            for (std::size_t i = 1; i < parts.size(); ++i)
                if (parts[i].size() != 2)
                    return notTime();
        } else if (body.size() <= 2) {
            parts = { body };
        } else if (body.size() <= 4) {
            // The last two digits are the minutes, so "930" splits into 9 and 30, and "1430" into
            // 14 and 30. Five digits match no branch and are refused.
            parts = { body.substr(0, body.size() - 2), body.substr(body.size() - 2) };
        } else if (body.size() == 6) {
            parts = { body.substr(0, 2), body.substr(2, 2), body.substr(4) };
        } else {
            return notTime();
        }
        // Must come before toInt, which does not check its characters.
        for (const std::string& part : parts)
            if (!allDigits(part))
                return notTime();
        int hour = toInt(parts[0]);
        const int minute = parts.size() > 1 ? toInt(parts[1]) : 0;
        // -1 keeps "14:30" apart from "14:30:00", so the result shows seconds only when they were
        // typed.
        const int second = parts.size() > 2 ? toInt(parts[2]) : -1;
        if (minute > 59 || second > 59)
            return notTime();
        // With AM or PM the hour must be 1 to 12: 2PM becomes 14, 12PM stays 12, and 12AM becomes
        // 0. Without it, hour 24 is accepted only as exactly 24:00, the end of the day.
        if (meridiem != 0) {
            if (hour < 1 || hour > 12)
                return notTime();
            if (meridiem == 'P' && hour != 12)
                hour += 12;
            else if (meridiem == 'A' && hour == 12)
                hour = 0;
        } else if (hour > 24 || (hour == 24 && (minute != 0 || second > 0))) {
            return notTime();
        }
        return StringResult::ok(clock(hour, minute, second));
    }

    // The numbers of a date written with "/" or "-" and no letters; false for any other text.
    bool numericParts(const std::string& text, std::vector<std::string>& parts)
    {
        // A letter or a space sends the text on to the month-name reading, so "2-JAN-1960" is not
        // split here. Capitals suffice because the text is already uppercased.
        if (text.find_first_of("/-.") == std::string::npos
            || text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") != std::string::npos)
            return false;
        std::string current;
        for (char c : text) {
            if (c == '/' || c == '-' || c == '.') {
                parts.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        // Empty pieces are kept, so a doubled separator shows up as a part that fails allDigits.
        parts.push_back(current);
        return true;
    }

    // A month and day (either way round) before a two- or four-digit year: 1/2/1960, 01/02/60; not 1960-01-02.
    bool isDayMonthYear(const std::vector<std::string>& parts)
    {
        return parts.size() == 3 && parts[0].size() != 4 && (parts[2].size() == 2 || parts[2].size() == 4);
    }

    // The reading of D/M/Y that clerks outside the United States use; nothing but that form is read.
    StringResult parseDayFirst(const std::string& text, const CivilDate& today)
    {
        std::vector<std::string> parts;
        bool numbers = numericParts(text, parts) && isDayMonthYear(parts);
        for (const std::string& part : parts)
            numbers = numbers && allDigits(part) && part.size() <= 4;
        // A day of 0 would read as a whole month; that stays the month-first reading's "5/0/1960".
        if (!numbers || toInt(parts[0]) == 0)
            return StringResult::fail("\"" + text + "\" is not a date day first");
        // Day and month trade places here: 13/2/1960 gives 1960-02-13, which the month-first
        // reading refuses because there is no month 13.
        return checked(fullYear(parts[2], today), toInt(parts[1]), toInt(parts[0]), text);
    }

    // Tries the forms from the most specific on: today and offsets, numbers with separators, a
    // lone year, then month names. Expects trimmed capitals, as parseDateAs supplies them.
    StringResult parseDay(const std::string& text, const CivilDate& today)
    {
        if (text == "T" || text == "TODAY")
            return StringResult::ok(isoDate(today));
        // T+n and T-n count days from today (TODAY+n alike), up to about 270 years either way.
        for (const char* word : { "TODAY", "T" }) {
            const std::size_t length = std::char_traits<char>::length(word);
            if (text.size() > length + 1 && text.compare(0, length, word) == 0
                && (text[length] == '+' || text[length] == '-')) {
                const std::string count = trim(text.substr(length + 1));
                // Five digits reach 99999 at most, which stays below the point where toInt stops
                // reading.
                if (!allDigits(count) || count.size() > 5)
                    return StringResult::fail("\"" + text + "\" is not a date");
                const int days = toInt(count);
                return StringResult::ok(isoDate(addDays(today, text[length] == '+' ? days : -days)));
            }
        }
        // Numeric forms with "/" or "-": M/D/Y, M/Y, Y-M-D, Y-M.
        std::vector<std::string> parts;
        // Once the text is purely numeric it is settled inside this block and never reaches the
        // month names.
        if (numericParts(text, parts)) {
            for (const std::string& part : parts)
                if (!allDigits(part) || part.size() > 4)
                    return StringResult::fail("\"" + text + "\" is not a date");
            // A four-digit first part means the year leads; this is what tells 1960-01-02 from
            // 1/2/1960.
            if (parts.size() == 3 && parts[0].size() == 4)
                return checked(toInt(parts[0]), toInt(parts[1]), toInt(parts[2]), text);
            if (isDayMonthYear(parts))
                return checked(fullYear(parts[2], today), toInt(parts[0]), toInt(parts[1]), text);
            if (parts.size() == 2 && parts[0].size() == 4)
                return checked(toInt(parts[0]), toInt(parts[1]), 0, text);
            // A month with a year needs all four digits: "1/1960" is January 1960, but "1/60" is
            // refused.
            if (parts.size() == 2 && parts[1].size() == 4)
                return checked(toInt(parts[1]), toInt(parts[0]), 0, text);
            return StringResult::fail("\"" + text + "\" is not a date");
        }
        if (allDigits(text) && text.size() == 4)
            return checked(toInt(text), 0, 0, text);
        // Month names: JAN 2,1960 / JAN 2 1960 / 2 JAN 1960 / JAN 1960.
        std::vector<std::string> words;
        std::string current;
        for (char c : text) {
            // Separators in a row leave no empty words, so "JAN 2, 1960" and "JAN 2,1960" give the
            // same three.
            if (c == ' ' || c == ',' || c == '-' || c == '.') {
                if (!current.empty())
                    words.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty())
            words.push_back(current);
        int month = 0;
        std::vector<std::string> numbers;
        // The month is taken out wherever it stands and the numbers keep their order, so "JAN 2
        // 1960" and "2 JAN 1960" both leave 2 and 1960. A second month name is refused.
        for (const std::string& word : words) {
            if (allDigits(word)) {
                numbers.push_back(word);
            } else {
                int m = monthOf(word);
                if (m == 0 || month != 0)
                    return StringResult::fail("\"" + text + "\" is not a date");
                month = m;
            }
        }
        if (month == 0)
            return StringResult::fail("\"" + text + "\" is not a date");
        // A single number must be a four-digit year; "JAN 60" is refused rather than guessed at.
        if (numbers.size() == 1 && numbers[0].size() == 4)
            return checked(toInt(numbers[0]), month, 0, text);
        if (numbers.size() == 2 && numbers[0].size() <= 2 && (numbers[1].size() == 4 || numbers[1].size() == 2)) {
            int day = toInt(numbers[0]);
            // checked() would take day 0 as the whole month, so it has to be refused here.
            if (day == 0)
                return StringResult::fail("\"" + text + "\" is not a date");
            return checked(fullYear(numbers[1], today), month, day, text);
        }
        return StringResult::fail("\"" + text + "\" is not a date");
    }

} // namespace

// The one place here that reads the clock, in the machine's local time zone. The parsers take
// today as an argument, so a fixed date gives repeatable results.
CivilDate localToday()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
#ifdef _WIN32
    localtime_s(&parts, &now); // the same, with the arguments the other way round
#else
    localtime_r(&now, &parts);
#endif
    return CivilDate { parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday };
}

std::string isoDate(const CivilDate& date) { return format(date.year, date.month, date.day); }

namespace {

    enum class DateOrder { MonthFirst, DayFirst };

    // Shared by both readings; order changes only how the day half is read. The time half is
    // parsed first, so a bad time is reported before a bad date.
    StringResult parseDateAs(const std::string& input, const CivilDate& today, DateOrder order)
    {
        std::string text = upper(trim(input));
        if (text.empty())
            return StringResult::fail("an empty text is not a date");
        // NOON and MIDNIGHT alone are today at that time.
        if (text == "NOON" || text == "MIDNIGHT")
            text = "T@" + text;
        std::string time;
        // The first "@" splits the text; a second one would land in the time half and be refused
        // there.
        std::size_t at = text.find('@');
        if (at != std::string::npos) {
            // "NOV 01,1925@" is the day alone: the clerk began a time and typed none.
            const std::string typedTime = trim(text.substr(at + 1));
            if (!typedTime.empty()) {
                StringResult parsedTime = parseTime(typedTime);
                if (!parsedTime)
                    return parsedTime;
                time = parsedTime.value();
            }
            text = trim(text.substr(0, at));
            // "@2PM" is today at two.
            if (text.empty() && !time.empty())
                text = "T";
        }
        // NOW is today: the insurance form sends it as a policy's effective date, which is a day.
        if (text == "NOW" || text == "N")
            text = "T";
        // The day-first parser refuses everything but D/M/Y, including the "T" put in above, so
        // other forms succeed through the month-first reading alone.
        StringResult day = order == DateOrder::MonthFirst ? parseDay(text, today) : parseDayFirst(text, today);
        if (!day)
            return day;
        // Ten characters mean year, month and day are all known; "JAN 1960@2PM" yields only seven
        // and is refused.
        if (!time.empty() && day.value().size() != 10)
            return StringResult::fail("\"" + input + "\": a time needs a whole date");
        // The time already begins with "T", so the two halves simply join: "1960-01-02" and
        // "T14:00".
        return StringResult::ok(day.value() + time);
    }

} // namespace

xwb::Result<std::string> parseDate(const std::string& input, const CivilDate& today)
{
    return parseDateAs(input, today, DateOrder::MonthFirst);
}

// Gives each distinct date the text can mean, month first: 1/2/1960 yields 1960-01-02 and
// 1960-02-01, 13/2/1960 only 1960-02-13, and 5/5/1960 a single date. Text that neither reading
// accepts gives an empty list.
std::vector<std::string> searchDates(const std::string& input, const CivilDate& today)
{
    std::vector<std::string> dates;
    for (DateOrder order : { DateOrder::MonthFirst, DateOrder::DayFirst }) {
        StringResult date = parseDateAs(input, today, order);
        if (date && (dates.empty() || dates.front() != date.value()))
            dates.push_back(date.value());
    }
    return dates;
}

// Shows a stored date at its own precision: "1960" stays, "1960-01" becomes "JAN 1960", and
// "1960-01-02T14:30" becomes "JAN 02,1960@14:30".
std::string externalDate(const std::string& stored)
{
    if (stored.size() < 4)
        return stored;
    std::string date = stored.substr(0, 10);
    // The time starts at index 11, after the ten-character date and the "T".
    std::string time = stored.size() > 11 && stored[10] == 'T' ? "@" + stored.substr(11) : std::string();
    if (date.size() == 4)
        return date;
    int month = toInt(date.substr(5, 2));
    // The month indexes kMonths below, so text without a valid one is returned unchanged.
    if (month < 1 || month > 12)
        return stored;
    if (date.size() == 7)
        return std::string(kMonths[month - 1]) + " " + date.substr(0, 4);
    return std::string(kMonths[month - 1]) + " " + date.substr(8, 2) + "," + date.substr(0, 4) + time;
}

// Relies on the layout parseDateAs writes, where a "T" can follow only a whole ten-character date.
bool hasTimeOfDay(const std::string& stored) { return stored.size() > 10 && stored[10] == 'T'; }

} // namespace fmdate
