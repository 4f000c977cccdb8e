// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The ad hoc field list: field groups, field-list lines, and a one-off form built from them.
#include "server/reg_fieldlists.h"

#include "server/database.h"
#include "server/reg_audit.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_loaded.h"
#include "server/reg_patients.h"
#include "server/reg_procs.h"
#include "server/reg_text.h"

#include <algorithm>
#include <optional>
#include <set>

namespace server {

namespace {

    void appendWithSubfields(const Dictionary& dictionary, const FieldDef& field, std::vector<std::string>& lines)
    {
        lines.push_back(fieldListLine(field));
        if (field.kind == FieldKind::Multiple)
            for (const FieldDef* sub : dictionary.subfields(field.subfile))
                lines.push_back(fieldListLine(*sub));
    }

} // namespace

std::string fieldListLine(const FieldDef& field)
{
    if (field.topLevel())
        return lineSafe(field.name) + "(" + field.number + "):" + field.group;
    return " SF " + lineSafe(field.name) + "(" + field.number + ";" + field.file + "):";
}

const FieldDef* fieldOfListLine(const Dictionary& dictionary, const std::string& line)
{
    const bool subfile = line.rfind(" SF ", 0) == 0;
    const std::size_t colon = line.rfind("):");
    const std::size_t open = colon == std::string::npos ? std::string::npos : line.rfind('(', colon);
    if (open == std::string::npos)
        return nullptr;
    const std::string inside = line.substr(open + 1, colon - open - 1);
    const std::size_t captionStart = subfile ? 4 : 0;
    if (open < captionStart)
        return nullptr;
    const std::string caption = line.substr(captionStart, open - captionStart);
    const std::size_t semicolon = inside.find(';');
    if (subfile != (semicolon != std::string::npos))
        return nullptr;
    const FieldDef* field = subfile ? dictionary.find(inside.substr(semicolon + 1) + ";" + inside.substr(0, semicolon))
                                    : dictionary.find(inside);
    if (field == nullptr || lineSafe(field->name) != caption)
        return nullptr;
    return subfile ? dictionary.owner(field->file) : field;
}

std::vector<const FieldDef*> fieldsOfListLines(
    const Dictionary& dictionary, const std::vector<std::string>& lines, std::string& bad)
{
    std::vector<const FieldDef*> fields;
    bad.clear();
    for (const std::string& line : lines) {
        const FieldDef* field = fieldOfListLine(dictionary, line);
        if (field == nullptr) {
            bad = line;
            return fields;
        }
        if (!fields.empty() && fields.back() == field && field->kind == FieldKind::Multiple)
            continue;
        fields.push_back(field);
    }
    return fields;
}

ProcResult regGroupList(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>&)
{
    std::vector<std::string> groups;
    std::set<std::string> seen;
    for (const FieldDef& field : database.dictionary().fields)
        if (field.topLevel() && !field.group.empty() && seen.insert(field.group).second)
            groups.push_back(field.group);
    return arrayResult(std::move(groups));
}

ProcResult regFieldsByGroup(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>& params)
{
    const Dictionary& dictionary = database.dictionary();
    const std::string group = trim(literalParam(params, 0));
    std::vector<const FieldDef*> fields;
    for (const FieldDef& field : dictionary.fields)
        if (field.topLevel() && (group.empty() || field.group == group))
            fields.push_back(&field);
    // All fields are listed by name, as a clerk looks for them; a group keeps its dictionary order.
    if (group.empty())
        std::stable_sort(
            fields.begin(), fields.end(), [](const FieldDef* a, const FieldDef* b) { return a->name < b->name; });
    std::vector<std::string> lines;
    for (const FieldDef* field : fields)
        appendWithSubfields(dictionary, *field, lines);
    return arrayResult(std::move(lines));
}

ProcResult regAdHocForm(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params)
{
    if (params.empty() || params[0].type != xwb::ParamType::List)
        return refusedResult("QZ REG AHF takes a list: entry 0 the patient key, then field-list lines");
    std::vector<std::pair<unsigned long long, std::string>> entries;
    std::string keyText;
    for (const auto& [subscript, value] : params[0].mult) {
        if (subscript.empty() || subscript.size() > 12
            || subscript.find_first_not_of("0123456789") != std::string::npos)
            return refusedResult("The field list has the subscript \"" + lineSafe(subscript) + "\", not a number");
        unsigned long long number = std::stoull(subscript);
        if (number == 0)
            keyText = trim(value);
        else
            entries.emplace_back(number, value);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::optional<PatientRow> patient;
    if (!keyText.empty()) {
        std::int64_t key = parsePatientKey(keyText);
        patient = key > 0 ? findPatient(database, key) : std::nullopt;
        if (!patient)
            return refusedResult("No patient has the key " + lineSafe(keyText));
    }
    const Dictionary& dictionary = database.dictionary();
    std::vector<std::string> listLines;
    listLines.reserve(entries.size());
    for (const auto& entry : entries)
        listLines.push_back(entry.second);
    std::string bad;
    std::vector<const FieldDef*> fields = fieldsOfListLines(dictionary, listLines, bad);
    if (!bad.empty())
        return refusedResult("\"" + lineSafe(bad) + "\" is not a field-list line of this server");
    if (patient) {
        rememberLoaded(database, session, *patient, fields);
        // Nobody waits on this write: a read must not wait for the disk.
        postWrite(database, [duz = user.duz, id = patient->id](Database& writer) {
            auditLoad(writer, duz, id, "ad hoc field list");
            return true;
        });
    } else {
        forgetLoaded(session);
    }
    std::vector<std::string> lines;
    std::vector<std::string> refs;
    for (const FieldDef* field : fields) {
        std::string value = patient ? shownFieldValue(database, dictionary, *patient, *field) : std::string();
        lines.push_back(fieldDefinitionLine(dictionary, *field, value));
        refs.push_back(field->ref());
    }
    session.lastFieldList = std::move(refs);
    session.lastPatient = patient ? patient->id : 0;
    return arrayResult(std::move(lines));
}

} // namespace server
