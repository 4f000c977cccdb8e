// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

class Database;
struct FieldDef;
struct Dictionary;

struct PatientRow {
    std::int64_t id = 0;
    std::string hrn;
    std::string name;
    std::string sex;
    std::string dob; // stored form
    std::string ssn; // digits
    std::string phone;
};

/// The columns every patient query selects, in PatientRow order.
constexpr const char* kPatientColumns = "id, hrn, name, sex, dob, ssn, phone";

/// Reads a PatientRow from a statement that selected kPatientColumns first.
template <typename Statement> PatientRow readPatientRow(Statement& query)
{
    PatientRow row;
    row.id = query.getColumn(0).getInt64();
    row.hrn = query.getColumn(1).getString();
    row.name = query.getColumn(2).getString();
    row.sex = query.getColumn(3).getString();
    row.dob = query.getColumn(4).getString();
    row.ssn = query.getColumn(5).getString();
    row.phone = query.getColumn(6).getString();
    return row;
}

/// Throw SQLite::Exception on a database fault.
std::optional<PatientRow> findPatient(Database& db, std::int64_t id);
std::optional<PatientRow> findPatientBySsn(Database& db, const std::string& digits);
/// Patients whose name is exactly `name` (after the usual clean-up), at most `limit`.
std::vector<PatientRow> findPatientsByName(Database& db, const std::string& name, int limit);

/// The key the client carries: the patient's id as decimal text; 0 when `text` is no such number.
std::int64_t parsePatientKey(const std::string& text);

/// One patient result line: "HRN (key)^NAME^DATE OF BIRTH^PHONE".
std::string patientResultLine(const PatientRow& row);

/// The stored value of a top-level field that holds one value: its column for the identifying fields,
/// else its value row; "" when it has none. Throws SQLite::Exception.
std::string storedFieldValue(Database& db, const PatientRow& patient, const FieldDef& field);
/// What the client shows for a top-level field: the stored value in its shown form; for a multiple the
/// first sub-field of its first entry, for the insurance field the first company. Throws SQLite::Exception.
std::string shownFieldValue(
    Database& db, const Dictionary& dictionary, const PatientRow& patient, const FieldDef& field);

/// Remembers the user's last patient, for the "Prior Patient" search. Throws SQLite::Exception.
void rememberLastPatient(Database& db, std::int64_t duz, std::int64_t patient);

} // namespace server
