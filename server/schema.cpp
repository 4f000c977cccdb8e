// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace server {

namespace {

    // Version 1: everything the registration procedures need. The first four tables are shared with the
    // sign-on code and keep their agreed shape.
    const char* const kSchemaV1 = R"sql(
CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (
  duz INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  access_key TEXT NOT NULL UNIQUE,
  verify_hash TEXT NOT NULL,
  manager INTEGER NOT NULL DEFAULT 0,
  default_form TEXT NOT NULL DEFAULT '',
  disabled INTEGER NOT NULL DEFAULT 0,
  verify_change INTEGER NOT NULL DEFAULT 0,
  template_user INTEGER NOT NULL DEFAULT 1,
  last_signon TEXT,
  last_patient INTEGER
);
CREATE TABLE lockouts (key TEXT PRIMARY KEY, failures INTEGER NOT NULL, locked_until INTEGER NOT NULL);
CREATE TABLE audit (id INTEGER PRIMARY KEY, at TEXT NOT NULL, duz INTEGER, patient INTEGER, field TEXT,
                    old TEXT, new TEXT, action TEXT);
CREATE INDEX audit_patient ON audit(patient, id);

-- The field dictionary: file '2' for the PATIENT file, a sub-file number ('2.01') for the fields of a
-- multiple. A multiple's own row names the sub-file it owns in 'subfile'.
CREATE TABLE fields (
  id INTEGER PRIMARY KEY,
  file TEXT NOT NULL,
  number TEXT NOT NULL,
  name TEXT NOT NULL,
  grp TEXT NOT NULL DEFAULT '',
  fm_type TEXT NOT NULL,
  set_of_codes TEXT NOT NULL DEFAULT '',
  pointer_root TEXT NOT NULL DEFAULT '',
  help TEXT NOT NULL DEFAULT '',
  required INTEGER NOT NULL DEFAULT 0,
  subfile TEXT,
  seq INTEGER NOT NULL,
  UNIQUE (file, number)
);
CREATE INDEX fields_group ON fields(grp, seq);

CREATE TABLE pointer_files (root TEXT PRIMARY KEY, file_number TEXT NOT NULL, file_name TEXT NOT NULL);
CREATE TABLE pointer_entries (
  id INTEGER PRIMARY KEY,
  root TEXT NOT NULL REFERENCES pointer_files(root) ON DELETE CASCADE,
  entry TEXT NOT NULL,
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX pointer_entries_root ON pointer_entries(root, entry COLLATE NOCASE);

CREATE TABLE zipcodes (zip TEXT PRIMARY KEY, city TEXT NOT NULL, county TEXT NOT NULL, state TEXT NOT NULL)
  WITHOUT ROWID;

-- Site forms have no owner; a template belongs to the user who owns it.
CREATE TABLE forms (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  owner INTEGER REFERENCES users(duz) ON DELETE CASCADE,
  seq INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX forms_name ON forms(name, IFNULL(owner, 0));
CREATE TABLE form_fields (
  form_id INTEGER NOT NULL REFERENCES forms(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  field_id INTEGER NOT NULL REFERENCES fields(id),
  PRIMARY KEY (form_id, pos)
) WITHOUT ROWID;

-- The identifying fields live in columns of their own so the patient search is indexed; every other
-- value is a row of patient_values in its internal form (dates ISO, codes by code).
CREATE TABLE patients (
  id INTEGER PRIMARY KEY,
  hrn TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  sex TEXT NOT NULL DEFAULT '',
  dob TEXT NOT NULL DEFAULT '',
  ssn TEXT UNIQUE,
  phone TEXT NOT NULL DEFAULT '',
  phone_digits TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE patient_values (
  patient_id INTEGER NOT NULL REFERENCES patients(id) ON DELETE CASCADE,
  field_id INTEGER NOT NULL REFERENCES fields(id),
  value TEXT NOT NULL,
  PRIMARY KEY (patient_id, field_id)
) WITHOUT ROWID;

-- Entries of a multiple (ALIAS, ETHNICITY INFORMATION, ...) and their sub-field values.
CREATE TABLE multiple_entries (
  id INTEGER PRIMARY KEY,
  patient_id INTEGER NOT NULL REFERENCES patients(id) ON DELETE CASCADE,
  field_id INTEGER NOT NULL REFERENCES fields(id),
  created_at TEXT NOT NULL
);
CREATE INDEX multiple_entries_patient ON multiple_entries(patient_id, field_id, id);
CREATE TABLE multiple_values (
  entry_id INTEGER NOT NULL REFERENCES multiple_entries(id) ON DELETE CASCADE,
  field_id INTEGER NOT NULL REFERENCES fields(id),
  value TEXT NOT NULL,
  PRIMARY KEY (entry_id, field_id)
) WITHOUT ROWID;

CREATE TABLE insurance_policies (
  id INTEGER PRIMARY KEY,
  patient_id INTEGER NOT NULL REFERENCES patients(id) ON DELETE CASCADE,
  company TEXT NOT NULL,
  group_plan TEXT NOT NULL DEFAULT '',
  policy_number TEXT NOT NULL DEFAULT '',
  plan_type TEXT NOT NULL DEFAULT '',
  coverage TEXT NOT NULL DEFAULT '',
  effective_date TEXT NOT NULL DEFAULT '',
  expiration_date TEXT NOT NULL DEFAULT '',
  signature_on_file TEXT NOT NULL DEFAULT '',
  employer TEXT NOT NULL DEFAULT '',
  billing_address1 TEXT NOT NULL DEFAULT '',
  billing_address2 TEXT NOT NULL DEFAULT '',
  billing_zip TEXT NOT NULL DEFAULT '',
  billing_city TEXT NOT NULL DEFAULT '',
  billing_county TEXT NOT NULL DEFAULT '',
  billing_state TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX insurance_patient ON insurance_policies(patient_id, id);
CREATE INDEX insurance_policy_number ON insurance_policies(policy_number);
)sql";

    // Version 2 brings a version-1 file up to date: only ALTER TABLE ... ADD COLUMN, CREATE TABLE and
    // CREATE INDEX statements, each safe on a file that holds patients, in one transaction with the rest.
    const char* const kSchemaV2 = R"sql(
-- (statements of version 2 follow)
-- When the current verify code was set, so it can expire; NULL for users from before (counted from their next sign-on).
ALTER TABLE users ADD COLUMN verify_set_at INTEGER;
-- Failed sign-ons since the user's last sign-on, for the greeting; lock-out rows expire, this does not.
ALTER TABLE users ADD COLUMN failed_signons INTEGER NOT NULL DEFAULT 0;
-- The verify codes a user had before, so a change cannot go back to one of the last five.
CREATE TABLE verify_history (id INTEGER PRIMARY KEY, duz INTEGER NOT NULL, verify_hash TEXT NOT NULL,
                             replaced_at INTEGER NOT NULL);
CREATE INDEX verify_history_user ON verify_history(duz, id);
-- Sign-on attempts counted before they are judged, so parallel attempts cannot all pass the lock-out.
ALTER TABLE lockouts ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;
CREATE INDEX lockouts_until ON lockouts(locked_until);
-- Sign-ons, failed sign-ons and user administration: where from, when, which user; never codes.
CREATE TABLE security_audit (id INTEGER PRIMARY KEY, at TEXT NOT NULL, address TEXT NOT NULL, duz INTEGER,
                             event TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '');
CREATE INDEX security_audit_user ON security_audit(duz, id);
-- The guarantor chosen on the insurance form, kept with its policy.
ALTER TABLE insurance_policies ADD COLUMN guarantor TEXT NOT NULL DEFAULT '';
)sql";

} // namespace

// The local-number index is keyed by name too, so a number shared by a family reads back in name order.
// The name index holds every column a search answer shows, in the answer's order (name, then id): a name or
// letter search reads its rows from a few neighbouring index pages instead of one table page per patient,
// which is what a search costs on a file too big for memory.
const char* const kPatientSearchIndexes = "CREATE INDEX patients_name_rows ON patients(name_key, id, name, hrn, "
                                          "dob, phone, sex, ssn);"
                                          "CREATE INDEX patients_dob ON patients(dob, name_key);"
                                          "CREATE INDEX patients_phone ON patients(phone_digits);"
                                          "CREATE INDEX patients_phone_local ON patients(substr(phone_digits, -7), "
                                          "name_key);"
                                          "CREATE INDEX patients_ssn_last4 ON patients(substr(ssn, -4), name_key);";
const char* const kDropPatientSearchIndexes = "DROP INDEX patients_name_rows; DROP INDEX patients_dob; "
                                              "DROP INDEX patients_phone; DROP INDEX patients_phone_local; "
                                              "DROP INDEX patients_ssn_last4;";

namespace {

    // Search indexes (and the audit's search table and user index) that came after version 1's tables,
    // with how each is built. A file from before them gets them when it is next opened; building an index
    // reads its table once.
    struct LateIndex {
        const char* name;
        const char* sql;
    };
    const LateIndex kLateIndexes[] = {
        { "patients_phone_local",
            "CREATE INDEX IF NOT EXISTS patients_phone_local ON patients(substr(phone_digits, -7), name_key)" },
        // The last four of the SSN, alone or after the last name's initial, in the ID/HRN box.
        { "patients_ssn_last4",
            "CREATE INDEX IF NOT EXISTS patients_ssn_last4 ON patients(substr(ssn, -4), name_key)" },
        // The patients a search showed, each under its audit row, so a patient's report finds the search.
        { "audit_found",
            "CREATE TABLE IF NOT EXISTS audit_found (audit_id INTEGER NOT NULL, patient INTEGER NOT NULL, "
            "PRIMARY KEY (audit_id, patient)) WITHOUT ROWID" },
        { "audit_found_patient", "CREATE INDEX IF NOT EXISTS audit_found_patient ON audit_found(patient, audit_id)" },
        // A user's report reads that user's rows only.
        { "audit_user", "CREATE INDEX IF NOT EXISTS audit_user ON audit(duz, id)" },
        // The name index with the answer's columns; it replaces the one on the name alone.
        { "patients_name_rows",
            "CREATE INDEX IF NOT EXISTS patients_name_rows ON patients(name_key, id, name, hrn, dob, phone, sex, ssn);"
            "DROP INDEX IF EXISTS patients_name" },
    };

    // An index or table of that name.
    bool hasIndex(SQLite::Database& db, const char* name)
    {
        SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE name = ?");
        query.bind(1, name);
        return query.executeStep();
    }

    bool lacksLateIndex(SQLite::Database& db)
    {
        for (const LateIndex& index : kLateIndexes)
            if (!hasIndex(db, index.name))
                return true;
        return false;
    }

} // namespace

void migrateSchema(SQLite::Database& db)
{
    int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion)
        throw std::runtime_error("database schema version " + std::to_string(version) + " is newer than this program ("
            + std::to_string(kSchemaVersion) + ")");
    if (version == kSchemaVersion && !lacksLateIndex(db))
        return;
    // Another connection may be migrating the same file right now: take the write lock first, then look
    // again.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    version = db.execAndGet("PRAGMA user_version").getInt();
    if (version == 0) {
        db.exec(kSchemaV1);
        db.exec(kPatientSearchIndexes);
    }
    // Later versions add their steps here, each from the version before.
    if (version < 2)
        db.exec(kSchemaV2);
    for (const LateIndex& index : kLateIndexes) {
        if (hasIndex(db, index.name))
            continue;
        // Seconds on a big file (it reads every patient once); the server says why it is not listening yet.
        spdlog::info("building the search index {} of {}", index.name, db.getFilename());
        db.exec(index.sql);
    }
    db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

} // namespace server
