// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_patients.h"

#include "server/database.h"
#include "server/reg_dictionary.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace server {

std::optional<PatientRow> findPatient(Database& db, std::int64_t id)
{
    CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE id = ?");
    query->bind(1, id);
    if (query->executeStep())
        return readPatientRow(*query);
    return std::nullopt;
}

std::optional<PatientRow> findPatientBySsn(Database& db, const std::string& digits)
{
    CachedStatement query = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE ssn = ?");
    query->bind(1, digits);
    if (query->executeStep())
        return readPatientRow(*query);
    return std::nullopt;
}

std::vector<PatientRow> findPatientsByName(Database& db, const std::string& name, int limit)
{
    std::vector<PatientRow> rows;
    CachedStatement query
        = db.cached(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE name_key = ? ORDER BY id LIMIT ?");
    auto clean = checkPatientName(name);
    query->bind(1, clean ? clean.value() : upper(trim(name)));
    query->bind(2, limit);
    while (query->executeStep())
        rows.push_back(readPatientRow(*query));
    return rows;
}

std::int64_t parsePatientKey(const std::string& text)
{
    std::string key = trim(text);
    if (key.empty() || key.size() > 18)
        return 0;
    std::int64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string patientResultLine(const PatientRow& row)
{
    return lineSafe(row.hrn) + " (" + std::to_string(row.id) + ")^" + lineSafe(row.name) + "^" + externalDate(row.dob)
        + "^" + lineSafe(row.phone);
}

std::string storedFieldValue(Database& db, const PatientRow& patient, const FieldDef& field)
{
    if (field.topLevel()) {
        if (field.number == kFieldName)
            return patient.name;
        if (field.number == kFieldSex)
            return patient.sex;
        if (field.number == kFieldDob)
            return patient.dob;
        if (field.number == kFieldSsn)
            return patient.ssn;
        if (field.number == kFieldPhone)
            return patient.phone;
    }
    CachedStatement query = db.cached("SELECT value FROM patient_values WHERE patient_id = ? AND field_id = ?");
    query->bind(1, patient.id);
    query->bind(2, field.id);
    return query->executeStep() ? query->getColumn(0).getString() : std::string();
}

std::string shownFieldValue(
    Database& db, const Dictionary& dictionary, const PatientRow& patient, const FieldDef& field)
{
    if (field.topLevel() && field.number == kFieldInsurance) {
        CachedStatement query
            = db.cached("SELECT company FROM insurance_policies WHERE patient_id = ? ORDER BY id DESC LIMIT 1");
        query->bind(1, patient.id);
        return query->executeStep() ? lineSafe(query->getColumn(0).getString()) : std::string();
    }
    // A multiple's box shows the entry added last, as it did right after the dialog handed it back.
    if (field.kind == FieldKind::Multiple) {
        std::vector<const FieldDef*> subs = dictionary.subfields(field.subfile);
        if (subs.empty())
            return {};
        CachedStatement query
            = db.cached("SELECT v.value FROM multiple_entries e JOIN multiple_values v ON v.entry_id = "
                        "e.id AND v.field_id = ? WHERE e.patient_id = ? AND e.field_id = ? ORDER BY "
                        "e.id DESC LIMIT 1");
        query->bind(1, subs.front()->id);
        query->bind(2, patient.id);
        query->bind(3, field.id);
        return query->executeStep() ? shownValue(*subs.front(), query->getColumn(0).getString()) : std::string();
    }
    return shownValue(field, storedFieldValue(db, patient, field));
}

void rememberLastPatient(Database& db, std::int64_t duz, std::int64_t patient)
{
    CachedStatement update = db.cached("UPDATE users SET last_patient = ? WHERE duz = ?");
    update->bind(1, patient);
    update->bind(2, duz);
    update->exec();
}

} // namespace server
