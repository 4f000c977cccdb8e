// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_dictionary.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>

namespace server {

namespace {

    bool startsWithDigitOrDot(const std::string& text)
    {
        return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '.');
    }

    // "FXJ30" gives 30; "NJ10,2X" gives 10 and 2. Returns false when there is no J.
    bool readWidth(const std::string& type, int& first, int& second)
    {
        std::size_t at = type.find('J');
        if (at == std::string::npos)
            return false;
        std::size_t pos = at + 1;
        int a = 0;
        bool any = false;
        while (pos < type.size() && std::isdigit(static_cast<unsigned char>(type[pos])) != 0) {
            a = a * 10 + (type[pos] - '0');
            any = true;
            ++pos;
        }
        if (!any)
            return false;
        first = a;
        second = 0;
        if (pos < type.size() && type[pos] == ',') {
            ++pos;
            while (pos < type.size() && std::isdigit(static_cast<unsigned char>(type[pos])) != 0) {
                second = second * 10 + (type[pos] - '0');
                ++pos;
            }
        }
        return true;
    }

    std::vector<std::pair<std::string, std::string>> parseCodes(const std::string& codes)
    {
        std::vector<std::pair<std::string, std::string>> list;
        std::size_t start = 0;
        while (start < codes.size()) {
            std::size_t end = codes.find(';', start);
            if (end == std::string::npos)
                end = codes.size();
            std::string entry = codes.substr(start, end - start);
            std::size_t colon = entry.find(':');
            if (colon != std::string::npos)
                list.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
            start = end + 1;
        }
        return list;
    }

} // namespace

const FieldDef* Dictionary::find(const std::string& ref) const
{
    auto it = byRef.find(ref);
    return it == byRef.end() ? nullptr : &fields[it->second];
}

const FieldDef* Dictionary::findById(std::int64_t id) const
{
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &fields[it->second];
}

std::vector<const FieldDef*> Dictionary::subfields(const std::string& subfile) const
{
    std::vector<const FieldDef*> list;
    auto it = bySubfile.find(subfile);
    if (it != bySubfile.end())
        for (std::size_t index : it->second)
            list.push_back(&fields[index]);
    return list;
}

const FieldDef* Dictionary::owner(const std::string& subfile) const
{
    auto it = ownerBySubfile.find(subfile);
    return it == ownerBySubfile.end() ? nullptr : &fields[it->second];
}

void classifyField(FieldDef& field)
{
    const std::string& type = field.fmType;
    if (startsWithDigitOrDot(type)) {
        std::size_t end = 0;
        while (end < type.size() && (std::isdigit(static_cast<unsigned char>(type[end])) != 0 || type[end] == '.'))
            ++end;
        field.kind = FieldKind::Multiple;
        field.subfile = type.substr(0, end);
        return;
    }
    // Leading flags: R required, * screened, M asked again (multiples), others ignored.
    std::size_t pos = 0;
    while (pos < type.size() && (type[pos] == 'R' || type[pos] == '*' || type[pos] == 'M'))
        ++pos;
    char letter = pos < type.size() ? type[pos] : 'F';
    int first = 0;
    int second = 0;
    switch (letter) {
    case 'D':
        field.kind = FieldKind::Date;
        break;
    case 'N':
        field.kind = FieldKind::Number;
        if (readWidth(type, first, second)) {
            field.digits = first;
            field.decimals = second;
        }
        // A county is stored as its number under the state, but what a clerk and the postal look-up
        // hand us is its name.
        if (field.root.empty() && field.name.find("COUNTY") != std::string::npos)
            field.kind = FieldKind::County;
        break;
    case 'S':
        field.kind = FieldKind::SetOfCodes;
        field.codeList = parseCodes(field.codes);
        break;
    case 'P':
        field.kind = field.root.empty() ? FieldKind::FreeText : FieldKind::Pointer;
        break;
    case 'W':
        field.kind = FieldKind::WordProcessing;
        break;
    default:
        field.kind = FieldKind::FreeText;
        // J is FileMan's display width, not a hard limit; the postal table's own city names reach 28
        // characters, and a city that the look-up filled in must be saveable.
        if (readWidth(type, first, second))
            field.maxLength = std::max(first, 30);
        break;
    }
    if (field.kind == FieldKind::County)
        field.maxLength = 30;
}

std::shared_ptr<const Dictionary> loadDictionary(SQLite::Database& db)
{
    auto dictionary = std::make_shared<Dictionary>();
    SQLite::Statement query(db,
        "SELECT id, file, number, name, grp, fm_type, set_of_codes, pointer_root, help, "
        "required FROM fields ORDER BY seq");
    while (query.executeStep()) {
        FieldDef field;
        field.id = query.getColumn(0).getInt64();
        field.file = query.getColumn(1).getString();
        field.number = query.getColumn(2).getString();
        field.name = query.getColumn(3).getString();
        field.group = query.getColumn(4).getString();
        field.fmType = query.getColumn(5).getString();
        field.codes = query.getColumn(6).getString();
        field.root = query.getColumn(7).getString();
        field.help = query.getColumn(8).getString();
        field.required = query.getColumn(9).getInt() != 0;
        classifyField(field);
        std::size_t index = dictionary->fields.size();
        dictionary->byRef[field.ref()] = index;
        dictionary->byId[field.id] = index;
        if (!field.topLevel())
            dictionary->bySubfile[field.file].push_back(index);
        if (field.kind == FieldKind::Multiple)
            dictionary->ownerBySubfile[field.subfile] = index;
        dictionary->fields.push_back(std::move(field));
    }
    return dictionary;
}

std::string typeDescriptor(const FieldDef& field)
{
    switch (field.kind) {
    case FieldKind::SetOfCodes: {
        std::string text;
        for (const auto& [code, meaning] : field.codeList)
            text += code + ":" + meaning + ";";
        return text;
    }
    case FieldKind::Pointer:
        return field.root;
    case FieldKind::WordProcessing:
        return "W";
    case FieldKind::Date:
        return "D";
    case FieldKind::Number:
        return "N";
    case FieldKind::Multiple:
        return field.subfile;
    case FieldKind::FreeText:
    case FieldKind::County:
        break;
    }
    return "F";
}

int multipleCount(const Dictionary& dictionary, const FieldDef& field)
{
    if (field.kind != FieldKind::Multiple)
        return 0;
    auto it = dictionary.bySubfile.find(field.subfile);
    return it == dictionary.bySubfile.end() ? 0 : static_cast<int>(it->second.size());
}

} // namespace server
