// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The patient search of the selection dialog. Every mode is one indexed look-up, ordered by name.
#include "server/database.h"
#include "server/reg_patients.h"
#include "server/reg_procs.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdlib>

namespace server {

namespace {

    constexpr int kDefaultLimit = 200;

    int rowLimit(Database& db)
    {
        CachedStatement query = db.cached("SELECT value FROM settings WHERE name = 'alist_limit'");
        if (query->executeStep()) {
            int limit = std::atoi(query->getColumn(0).getString().c_str());
            if (limit > 0 && limit <= kDefaultLimit)
                return limit;
        }
        return kDefaultLimit;
    }

    // The first text after `prefix` in byte order: the exclusive upper end of a prefix range.
    std::string prefixEnd(std::string prefix)
    {
        while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff)
            prefix.pop_back();
        if (!prefix.empty())
            prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
        return prefix;
    }

    std::vector<PatientRow> run(SQLite::Statement& query)
    {
        std::vector<PatientRow> rows;
        while (query.executeStep())
            rows.push_back(readPatientRow(query));
        return rows;
    }

    std::vector<PatientRow> run(CachedStatement& query) { return run(*query); }

    // `column` is always one of our own constants, never outside input.
    std::vector<PatientRow> byRange(
        Database& db, const char* column, const std::string& low, const std::string& high, int limit)
    {
        CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE " + column
            + " >= ? AND " + column + " < ? ORDER BY name_key, id LIMIT ?");
        query->bind(1, low);
        query->bind(2, high);
        query->bind(3, limit);
        return run(query);
    }

    std::vector<PatientRow> byEqual(Database& db, const char* column, const std::string& value, int limit)
    {
        CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE " + column
            + " = ? ORDER BY name_key, id LIMIT ?");
        query->bind(1, value);
        query->bind(2, limit);
        return run(query);
    }

    // Rows of several look-ups as one answer: each patient once, in the order every single look-up gives
    // (name, then id), at most `limit`.
    std::vector<PatientRow> merged(std::vector<std::vector<PatientRow>> parts, int limit)
    {
        std::vector<PatientRow> rows;
        for (std::vector<PatientRow>& part : parts)
            for (PatientRow& row : part)
                rows.push_back(std::move(row));
        std::sort(rows.begin(), rows.end(),
            [](const PatientRow& a, const PatientRow& b) { return a.name != b.name ? a.name < b.name : a.id < b.id; });
        rows.erase(std::unique(
                       rows.begin(), rows.end(), [](const PatientRow& a, const PatientRow& b) { return a.id == b.id; }),
            rows.end());
        if (static_cast<int>(rows.size()) > limit)
            rows.resize(static_cast<std::size_t>(limit));
        return rows;
    }

    // A name as typed, in the form names are kept: upper case, no blank after the comma.
    std::string namePrefix(const std::string& text)
    {
        std::string typed = upper(trim(text));
        std::string prefix;
        for (char c : typed) {
            if (c == ' ' && (prefix.empty() || prefix.back() == ',' || prefix.back() == ' '))
                continue;
            if (c == ',' && !prefix.empty() && prefix.back() == ' ')
                prefix.pop_back();
            prefix += c;
        }
        return prefix;
    }

    // A box still showing its placeholder ("<ID/HRN>") searches for nothing.
    bool isPlaceholder(const std::string& text)
    {
        std::string t = trim(text);
        return t.size() >= 2 && t.front() == '<' && t.back() == '>';
    }

    std::vector<PatientRow> byIdentifier(Database& db, const std::string& text, int limit)
    {
        std::string typed = upper(trim(text));
        std::vector<std::vector<PatientRow>> parts;
        parts.push_back(byEqual(db, "hrn", typed, limit));
        bool ssnShaped = typed.find_first_not_of("0123456789- ") == std::string::npos;
        std::string digits = digitsOf(typed);
        if (ssnShaped && digits.size() == 9)
            parts.push_back(byEqual(db, "ssn", digits, limit));
        // An ID may also be an insurance policy number.
        CachedStatement policies = db.cached(std::string("SELECT ") + kPatientColumns
            + " FROM patients WHERE id IN "
              "(SELECT patient_id FROM insurance_policies WHERE policy_number = ?) "
              "ORDER BY name_key, id LIMIT ?");
        policies->bind(1, trim(text));
        policies->bind(2, limit);
        parts.push_back(run(policies));
        return merged(std::move(parts), limit);
    }

    // The last four digits of the SSN, for the whole file or, with an initial, for one letter of the names.
    std::vector<PatientRow> bySsnLastFour(
        Database& db, const std::string& lastFour, const std::string& initial, int limit)
    {
        if (initial.empty())
            return byEqual(db, kSsnLastFourColumn, lastFour, limit);
        CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE "
            + kSsnLastFourColumn + " = ? AND name_key >= ? AND name_key < ? ORDER BY name_key, id LIMIT ?");
        query->bind(1, lastFour);
        query->bind(2, initial);
        query->bind(3, prefixEnd(initial));
        query->bind(4, limit);
        return run(query);
    }

    bool allDigits(const std::string& text)
    {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    }

    // The one box of the ID/HRN mode reads what VistA's own patient look-up takes: the ID/HRN or a policy
    // number, a whole SSN, its last four digits, the last name's initial with them ("S1234"), or a name
    // ("SMITH,J"). A text may mean more than one of these; the patients of every reading are listed.
    std::vector<PatientRow> byLookupText(Database& db, const std::string& text, int limit)
    {
        std::vector<std::vector<PatientRow>> parts;
        parts.push_back(byIdentifier(db, text, limit));
        const std::string typed = upper(trim(text));
        if (allDigits(typed) && typed.size() == 4)
            parts.push_back(bySsnLastFour(db, typed, std::string(), limit));
        else if (typed.size() == 5 && typed[0] >= 'A' && typed[0] <= 'Z' && allDigits(typed.substr(1)))
            parts.push_back(bySsnLastFour(db, typed.substr(1), typed.substr(0, 1), limit));
        // A name has no digits; "SMITH,J" is a prefix of the names kept, as in the name mode.
        if (typed.find_first_of("0123456789") == std::string::npos) {
            const std::string prefix = namePrefix(text);
            if (!prefix.empty())
                parts.push_back(byRange(db, "name_key", prefix, prefixEnd(prefix), limit));
        }
        return merged(std::move(parts), limit);
    }

    std::vector<PatientRow> byBirthDate(Database& db, const std::string& text, int limit)
    {
        // A numeric date that reads as a day either way round ("02/07/1975") searches both days.
        std::vector<std::vector<PatientRow>> parts;
        for (const std::string& date : searchDates(text, localToday())) {
            // A range, not equality: a birth date saved with a time of day ("1960-01-02T14:30") is still on
            // that day, and a partial date (1960, 1960-01) searches its whole year or month.
            std::string day = date.substr(0, 10);
            parts.push_back(byRange(db, "dob", day, prefixEnd(day), limit));
        }
        return merged(std::move(parts), limit);
    }

    std::vector<PatientRow> byPhone(Database& db, const std::string& text, int limit)
    {
        std::string digits = phoneKey(text);
        if (digits.size() < 4)
            return {};
        if (digits.size() >= 10)
            return byEqual(db, "phone_digits", digits, limit);
        std::vector<std::vector<PatientRow>> parts;
        parts.push_back(byRange(db, "phone_digits", digits, prefixEnd(digits), limit));
        // Seven digits are also the local number without its area code.
        if (digits.size() == kLocalPhoneDigits)
            parts.push_back(byEqual(db, kPhoneLocalColumn, digits, limit));
        return merged(std::move(parts), limit);
    }

    std::vector<PatientRow> lastPatient(Database& db, const UserInfo& user)
    {
        CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns
            + " FROM patients WHERE id = (SELECT last_patient FROM users WHERE duz = ?)");
        query->bind(1, user.duz);
        return run(query);
    }

} // namespace

ProcResult regPatientSearch(
    Database& database, const UserInfo& user, RegSession&, const std::vector<xwb::Param>& params)
{
    Database& db = database;
    const int limit = rowLimit(database);
    std::vector<PatientRow> rows;
    const std::string letter = upper(trim(literalParam(params, 0)));
    if (!letter.empty()) {
        if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z')
            rows = byRange(db, "name_key", letter, prefixEnd(letter), limit);
    } else {
        const std::string search = literalParam(params, 1);
        const std::size_t colon = search.find(':');
        const std::string mode = colon == std::string::npos ? std::string() : trim(search.substr(0, colon));
        const std::string rest = colon == std::string::npos ? std::string() : search.substr(colon + 1);
        const std::string text = mode.size() == 1 && mode[0] >= '1' && mode[0] <= '4'
            ? pieceOf(rest, '^', static_cast<std::size_t>(mode[0] - '0'))
            : std::string();
        if (mode == "5")
            rows = lastPatient(db, user);
        else if (trim(text).empty() || isPlaceholder(text))
            rows.clear();
        else if (mode == "1")
            rows = byLookupText(db, text, limit);
        else if (mode == "2") {
            std::string prefix = namePrefix(text);
            rows = byRange(db, "name_key", prefix, prefixEnd(prefix), limit);
        } else if (mode == "3")
            rows = byBirthDate(db, text, limit);
        else if (mode == "4")
            rows = byPhone(db, text, limit);
    }
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const PatientRow& row : rows)
        lines.push_back(patientResultLine(row));
    return arrayResult(std::move(lines));
}

} // namespace server
