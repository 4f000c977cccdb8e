// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_values.h"

#include "server/database.h"
#include "server/reg_dictionary.h"
#include "server/reg_text.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cctype>
#include <vector>

namespace server {

namespace {

    using StringResult = xwb::Result<std::string>;

    bool allDigits(const std::string& text)
    {
        if (text.empty())
            return false;
        for (char c : text)
            if (std::isdigit(static_cast<unsigned char>(c)) == 0)
                return false;
        return true;
    }

    StringResult checkFreeText(const FieldDef& field, const std::string& text)
    {
        if (static_cast<int>(text.size()) > field.maxLength)
            return StringResult::fail(field.name + " takes at most " + std::to_string(field.maxLength) + " characters");
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return StringResult::fail(field.name + " may not hold control characters");
        return StringResult::ok(text);
    }

    StringResult checkNumber(const FieldDef& field, const std::string& text)
    {
        std::string body = text;
        if (!body.empty() && body[0] == '-')
            body = body.substr(1);
        std::size_t dot = body.find('.');
        std::string whole = dot == std::string::npos ? body : body.substr(0, dot);
        std::string fraction = dot == std::string::npos ? std::string() : body.substr(dot + 1);
        bool wholeOk = whole.empty() ? !fraction.empty() : allDigits(whole);
        bool fractionOk = dot == std::string::npos || allDigits(fraction);
        if (!wholeOk || !fractionOk)
            return StringResult::fail(field.name + " takes a number, not \"" + text + "\"");
        if (static_cast<int>(fraction.size()) > field.decimals)
            return StringResult::fail(
                field.name + " takes at most " + std::to_string(field.decimals) + " decimal places");
        if (static_cast<int>(whole.size() + fraction.size()) > field.digits)
            return StringResult::fail(field.name + " takes at most " + std::to_string(field.digits) + " digits");
        return StringResult::ok(text);
    }

} // namespace

xwb::Result<std::string> checkPatientName(const std::string& text)
{
    std::string name = upper(trim(text));
    std::string cleaned;
    for (char c : name) {
        if (c == ' ' && (cleaned.empty() || cleaned.back() == ' ' || cleaned.back() == ','))
            continue;
        if (c == ',' && !cleaned.empty() && cleaned.back() == ' ')
            cleaned.pop_back();
        cleaned += c;
    }
    int commas = 0;
    for (char c : cleaned) {
        if (c == ',')
            ++commas;
        else if (!(c >= 'A' && c <= 'Z') && c != ' ' && c != '\'' && c != '-')
            return StringResult::fail("NAME may hold only letters, blanks, apostrophes, hyphens and one comma");
    }
    if (commas != 1 || cleaned.front() == ',' || cleaned.back() == ',')
        return StringResult::fail("NAME must be written LAST,FIRST");
    if (cleaned.size() < 3 || cleaned.size() > 30)
        return StringResult::fail("NAME must be 3 to 30 characters long");
    return StringResult::ok(cleaned);
}

xwb::Result<std::string> checkSsn(const std::string& text)
{
    std::string digits;
    for (char c : trim(text)) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0)
            digits += c;
        else if (c != '-' && c != ' ')
            return StringResult::fail("SOCIAL SECURITY NUMBER takes 9 digits, not \"" + text + "\"");
    }
    if (digits.size() != 9)
        return StringResult::fail("SOCIAL SECURITY NUMBER takes 9 digits, not \"" + text + "\"");
    return StringResult::ok(digits);
}

std::optional<std::string> findPointerEntry(Database& db, const std::string& root, const std::string& text)
{
    CachedStatement query = db.cached("SELECT entry FROM pointer_entries WHERE root = ? AND entry = ? COLLATE "
                                      "NOCASE ORDER BY id LIMIT 1");
    query->bind(1, root);
    query->bind(2, trim(text));
    if (query->executeStep())
        return query->getColumn(0).getString();
    return std::nullopt;
}

xwb::Result<std::string> storedValue(
    Database& db, const FieldDef& field, const std::string& text, const CivilDate& today)
{
    if (text.find('^') != std::string::npos)
        return StringResult::fail(field.name + ": \"^\" is not allowed in a value");
    if (text.find('"') != std::string::npos)
        return StringResult::fail(field.name + ": double quotes are not allowed in a value");
    std::string value = trim(text);
    if (value.empty())
        return StringResult::ok(std::string());
    if (field.topLevel() && field.number == kFieldName)
        return checkPatientName(value);
    if (field.topLevel() && field.number == kFieldSsn)
        return checkSsn(value);
    switch (field.kind) {
    case FieldKind::Date: {
        StringResult date = parseDate(value, today);
        if (!date)
            return StringResult::fail(field.name + ": " + date.error());
        if (field.topLevel() && field.number == kFieldDob
            && (date.value().substr(0, 10) <= "1870-12-31" || date.value().substr(0, 10) > isoDate(today)))
            return StringResult::fail("DATE OF BIRTH must be after 12/31/1870 and not in the future");
        // FileMan keeps a date of birth as a day; a time typed with it ("@2PM") would be stored as if it meant one.
        if (field.topLevel() && field.number == kFieldDob && hasTimeOfDay(date.value()))
            return StringResult::fail("DATE OF BIRTH takes a day without a time of day, not \"" + value + "\"");
        return date;
    }
    case FieldKind::Number:
        return checkNumber(field, value);
    case FieldKind::SetOfCodes: {
        for (const auto& [code, meaning] : field.codeList)
            if (code == value)
                return StringResult::ok(code);
        std::string wanted = upper(value);
        for (const auto& [code, meaning] : field.codeList)
            if (upper(meaning) == wanted || upper(code) == wanted)
                return StringResult::ok(code);
        return StringResult::fail(field.name + ": \"" + value + "\" is not one of its choices");
    }
    case FieldKind::Pointer: {
        std::optional<std::string> entry = findPointerEntry(db, field.root, value);
        if (!entry)
            return StringResult::fail(field.name + ": \"" + value + "\" is not an entry of its list");
        return StringResult::ok(*entry);
    }
    case FieldKind::County:
        return checkFreeText(field, upper(value));
    case FieldKind::Multiple:
        return StringResult::fail(field.name + " takes its entries from the multiple-field dialog");
    case FieldKind::FreeText:
    case FieldKind::WordProcessing:
        break;
    }
    return checkFreeText(field, value);
}

std::string shownValue(const FieldDef& field, const std::string& stored)
{
    if (stored.empty())
        return stored;
    if (field.topLevel() && field.number == kFieldSsn)
        return formatSsn(stored);
    switch (field.kind) {
    case FieldKind::Date:
        return externalDate(stored);
    case FieldKind::SetOfCodes:
        for (const auto& [code, meaning] : field.codeList)
            if (code == stored)
                return meaning;
        break;
    default:
        break;
    }
    return lineSafe(stored);
}

} // namespace server
