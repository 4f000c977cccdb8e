// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Forms, field definitions, patient data for a form, and the reference look-ups.
#include "server/database.h"
#include "server/reg_audit.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_loaded.h"
#include "server/reg_patients.h"
#include "server/reg_procs.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>

namespace server {

namespace {

    // The read procedures' statements are prepared once per connection (Database::cached).
    std::string setting(Database& db, const char* name)
    {
        CachedStatement query = db.cached("SELECT value FROM settings WHERE name = ?");
        query->bind(1, name);
        return query->executeStep() ? query->getColumn(0).getString() : std::string();
    }

    // A site form, else one of the user's own templates; exact spelling first, then any letter case.
    std::optional<std::int64_t> findForm(Database& db, const std::string& name, std::int64_t duz)
    {
        CachedStatement query = db.cached("SELECT id FROM forms WHERE (owner IS NULL OR owner = ?1) AND name = ?2 "
                                          "COLLATE NOCASE ORDER BY name = ?2 DESC, owner IS NOT NULL, id LIMIT 1");
        query->bind(1, duz);
        query->bind(2, trim(name));
        if (query->executeStep())
            return query->getColumn(0).getInt64();
        return std::nullopt;
    }

    // The form a request means: the one named, else the user's default, the site's default, the first form.
    std::optional<std::int64_t> resolveForm(Database& db, const UserInfo& user, const std::string& name)
    {
        if (!trim(name).empty())
            return findForm(db, name, user.duz);
        for (const std::string& candidate : { user.defaultForm, setting(db, "default_form") })
            if (!candidate.empty())
                if (auto id = findForm(db, candidate, user.duz))
                    return id;
        CachedStatement first = db.cached("SELECT id FROM forms WHERE owner IS NULL ORDER BY seq, id LIMIT 1");
        if (first->executeStep())
            return first->getColumn(0).getInt64();
        return std::nullopt;
    }

    std::vector<const FieldDef*> formFields(Database& db, const Dictionary& dictionary, std::int64_t form)
    {
        std::vector<const FieldDef*> fields;
        CachedStatement query = db.cached("SELECT field_id FROM form_fields WHERE form_id = ? ORDER BY pos");
        query->bind(1, form);
        while (query->executeStep())
            if (const FieldDef* field = dictionary.findById(query->getColumn(0).getInt64()))
                fields.push_back(field);
        return fields;
    }

    std::string defaultFormName(Database& db, const UserInfo& user)
    {
        if (auto id = resolveForm(db, user, "")) {
            CachedStatement query = db.cached("SELECT name FROM forms WHERE id = ?");
            query->bind(1, *id);
            if (query->executeStep())
                return query->getColumn(0).getString();
        }
        return {};
    }

} // namespace

ProcResult regMain(Database& db, const UserInfo& user, RegSession&, const std::vector<xwb::Param>&)
{
    std::vector<std::string> lines;
    lines.push_back(std::to_string(user.managerLevel) + "^" + lineSafe(user.name) + "^"
        + lineSafe(setting(db, "station")) + "^" + lineSafe(defaultFormName(db, user)) + "^"
        + std::to_string(user.duz));
    lines.emplace_back("[FORMS]");
    {
        CachedStatement forms = db.cached("SELECT name FROM forms WHERE owner IS NULL ORDER BY seq, id");
        while (forms->executeStep())
            lines.push_back(lineSafe(forms->getColumn(0).getString()));
    }
    {
        CachedStatement templates = db.cached("SELECT name FROM forms WHERE owner = ? ORDER BY name, id");
        templates->bind(1, user.duz);
        while (templates->executeStep())
            lines.push_back(lineSafe(templates->getColumn(0).getString()));
    }
    lines.emplace_back("[ID]");
    const Dictionary& dictionary = db.dictionary();
    for (const char* ref : { kFieldName, kFieldSex, kFieldDob, kFieldSsn })
        if (const FieldDef* field = dictionary.find(ref))
            lines.push_back(field->name);
    return arrayResult(std::move(lines));
}

ProcResult regNewPatient(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params)
{
    const std::string param = literalParam(params, 0);
    std::string keyText;
    std::string formName = param;
    if (param.find('^') != std::string::npos) {
        keyText = pieceOf(param, '^', 1);
        formName = pieceOf(param, '^', 2);
    }
    std::optional<PatientRow> patient;
    if (!trim(keyText).empty()) {
        std::int64_t key = parsePatientKey(keyText);
        patient = key > 0 ? findPatient(database, key) : std::nullopt;
        if (!patient)
            return refusedResult("No patient has the key " + lineSafe(keyText));
    }
    std::optional<std::int64_t> form = resolveForm(database, user, formName);
    if (!form)
        return refusedResult(formName.empty() ? std::string("This server has no registration form")
                                              : "There is no form named " + lineSafe(formName));
    const Dictionary& dictionary = database.dictionary();
    std::vector<std::string> lines;
    std::vector<std::string> refs;
    const std::vector<const FieldDef*> fields = formFields(database, dictionary, *form);
    // Remembered before the values are read for the answer: a change committed in between then shows as
    // a conflict at the save, never as a lost update.
    if (patient)
        rememberLoaded(database, session, *patient, fields);
    else
        forgetLoaded(session);
    for (const FieldDef* field : fields) {
        std::string value = patient ? shownFieldValue(database, dictionary, *patient, *field) : std::string();
        lines.push_back(fieldDefinitionLine(dictionary, *field, value));
        refs.push_back(field->ref());
    }
    session.lastFieldList = std::move(refs);
    if (patient) {
        const std::int64_t duz = user.duz;
        const std::int64_t id = patient->id;
        // Nobody waits on this write: a read must not wait for the disk.
        postWrite(database, [duz, id, form = formName](Database& writer) {
            auditLoad(writer, duz, id, form);
            return true;
        });
    }
    // A form without a patient starts a new registration: entries saved next must not land on the
    // patient shown before.
    session.lastPatient = patient ? patient->id : 0;
    return arrayResult(std::move(lines));
}

ProcResult regGetPatientData(
    Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params)
{
    const std::string param = literalParam(params, 0);
    const std::string formName = pieceOf(param, '^', 1);
    const std::string keyText = trim(pieceOf(param, '^', 2));
    const std::string name = trim(pieceOf(param, '^', 3));
    std::optional<PatientRow> patient;
    if (!keyText.empty()) {
        std::int64_t key = parsePatientKey(keyText);
        patient = key > 0 ? findPatient(database, key) : std::nullopt;
        if (!patient)
            return refusedResult("No patient has the key " + lineSafe(keyText));
    } else {
        if (name.empty())
            return refusedResult("No patient chosen: the request names no patient");
        std::vector<PatientRow> found = findPatientsByName(database, name, 2);
        if (found.empty())
            return refusedResult("No patient is named " + lineSafe(name));
        if (found.size() > 1)
            return refusedResult(
                "More than one patient is named " + lineSafe(name) + "; choose the patient from the search list");
        patient = found.front();
    }
    const Dictionary& dictionary = database.dictionary();
    std::vector<const FieldDef*> fields;
    if (!session.lastFieldList.empty()) {
        for (const std::string& ref : session.lastFieldList)
            fields.push_back(dictionary.find(ref));
    } else if (auto form = resolveForm(database, user, formName)) {
        for (const FieldDef* field : formFields(database, dictionary, *form)) {
            fields.push_back(field);
            session.lastFieldList.push_back(field->ref());
        }
    }
    rememberLoaded(database, session, *patient, fields);
    std::vector<std::string> lines;
    for (const FieldDef* field : fields) {
        if (field == nullptr)
            lines.emplace_back("?^");
        else
            lines.push_back(lineSafe(field->name) + "^" + shownFieldValue(database, dictionary, *patient, *field));
    }
    session.lastPatient = patient->id;
    const std::int64_t duz = user.duz;
    const std::int64_t id = patient->id;
    // Nobody waits on this write: a read must not wait for the disk.
    postWrite(database, [duz, id, form = formName](Database& writer) {
        rememberLastPatient(writer, duz, id);
        auditLoad(writer, duz, id, form);
        return true;
    });
    return arrayResult(std::move(lines));
}

ProcResult regZip(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>& params)
{
    // Five digits, or ZIP+4 with or without its dash; anything else (letters, stray digits) is no code,
    // rather than the digits picked out of it.
    const std::string text = trim(literalParam(params, 0));
    std::string digits = digitsOf(text);
    const bool shaped = text.find_first_not_of("0123456789") == std::string::npos
        || (text.size() == 10 && (text[5] == '-' || text[5] == ' ')
            && text.find_first_not_of("0123456789", 6) == std::string::npos
            && text.find_first_not_of("0123456789") == 5);
    if (shaped && (digits.size() == 5 || digits.size() == 9)) {
        CachedStatement query = database.cached("SELECT state, county, city FROM zipcodes WHERE zip = ?");
        query->bind(1, digits.substr(0, 5));
        if (query->executeStep())
            return arrayResult(
                { query->getColumn(0).getString(), query->getColumn(1).getString(), query->getColumn(2).getString() });
    }
    return arrayResult({ "ZIP CODE NOT FOUND" });
}

ProcResult regPointerFile(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>& params)
{
    const std::string root = trim(literalParam(params, 0));
    CachedStatement query = database.cached("SELECT entry FROM pointer_entries WHERE root = ? ORDER BY id");
    query->bind(1, root);
    std::vector<std::string> lines;
    while (query->executeStep())
        lines.push_back(lineSafe(query->getColumn(0).getString()));
    if (lines.empty())
        return refusedResult("There is no reference list for " + lineSafe(root));
    return arrayResult(std::move(lines));
}

ProcResult regMultipleFields(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>& params)
{
    const std::string ref = trim(pieceOf(literalParam(params, 0), '^', 1));
    const Dictionary& dictionary = database.dictionary();
    const FieldDef* field = dictionary.find(ref);
    if (field == nullptr || field->kind != FieldKind::Multiple)
        return refusedResult("Field " + lineSafe(ref) + " is not a multiple");
    std::vector<std::string> lines;
    for (const FieldDef* sub : dictionary.subfields(field->subfile))
        if (sub->kind != FieldKind::Multiple)
            lines.push_back(fieldDefinitionLine(dictionary, *sub, std::string()));
    return arrayResult(std::move(lines));
}

ProcResult regMultipleEntries(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>& params)
{
    const std::string param = literalParam(params, 0);
    const std::string ref = trim(pieceOf(param, '^', 2));
    const std::string keyText = trim(pieceOf(param, '^', 3));
    const Dictionary& dictionary = database.dictionary();
    const FieldDef* field = dictionary.find(ref);
    if (field == nullptr || field->kind != FieldKind::Multiple)
        return refusedResult("Field " + lineSafe(ref) + " is not a multiple");
    if (keyText.empty())
        return arrayResult({}); // a new patient has no entries yet
    std::int64_t key = parsePatientKey(keyText);
    if (key <= 0 || !findPatient(database, key))
        return refusedResult("No patient has the key " + lineSafe(keyText));
    std::vector<const FieldDef*> subs = dictionary.subfields(field->subfile);
    CachedStatement entries
        = database.cached("SELECT id FROM multiple_entries WHERE patient_id = ? AND field_id = ? ORDER BY id");
    entries->bind(1, key);
    entries->bind(2, field->id);
    CachedStatement values = database.cached("SELECT value FROM multiple_values WHERE entry_id = ? AND field_id = ?");
    auto valueOf = [&](std::int64_t entry, const FieldDef* sub) {
        if (sub == nullptr)
            return std::string();
        values->bind(1, entry);
        values->bind(2, sub->id);
        std::string text = values->executeStep() ? shownValue(*sub, values->getColumn(0).getString()) : std::string();
        values->reset();
        return text;
    };
    std::vector<std::string> lines;
    int number = 0;
    while (entries->executeStep()) {
        std::int64_t entry = entries->getColumn(0).getInt64();
        const FieldDef* first = subs.empty() ? nullptr : subs[0];
        const FieldDef* second = subs.size() > 1 ? subs[1] : nullptr;
        lines.push_back(std::to_string(++number) + "^" + lineSafe(field->name) + "^" + valueOf(entry, first) + "^"
            + valueOf(entry, second));
    }
    return arrayResult(std::move(lines));
}

ProcResult regInsuranceLists(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>&)
{
    CachedStatement query = database.cached("SELECT entry FROM pointer_entries WHERE root = ? ORDER BY id");
    std::vector<std::string> lines { "INSURANCE PICK LISTS" };
    auto section = [&](const char* root) {
        query->bind(1, root);
        while (query->executeStep())
            lines.push_back(lineSafe(query->getColumn(0).getString()));
        query->reset();
    };
    section("DIC(36,");
    lines.emplace_back("[TYPE OF PLAN]");
    section("IBE(355.1,");
    lines.emplace_back("[TYPE OF COVERAGE]");
    section("IBE(355.2,");
    lines.emplace_back("[STATE]");
    section("DIC(5,");
    lines.emplace_back("[GUARANTOR]");
    if (const FieldDef* whose = database.dictionary().find("2.312;6"))
        for (const auto& [code, meaning] : whose->codeList)
            lines.push_back(meaning);
    lines.emplace_back("[END ()]");
    return arrayResult(std::move(lines));
}

} // namespace server
