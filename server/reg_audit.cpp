// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/reg_audit.h"

#include "server/database.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace server {

namespace {

    // Events that are no field change leave the field empty and say what happened in the action.
    void addEvent(Database& db, std::int64_t duz, std::int64_t patient, const char* action, const std::string& text)
    {
        CachedStatement insert
            = db.cached("INSERT INTO audit (at, duz, patient, field, old, new, action) VALUES (?,?,?,NULL,NULL,?,?)");
        insert->bind(1, utcTimestamp());
        insert->bind(2, duz);
        if (patient > 0)
            insert->bind(3, patient);
        else
            insert->bind(3);
        insert->bind(4, text);
        insert->bind(5, action);
        insert->exec();
    }

} // namespace

void auditLoad(Database& db, std::int64_t duz, std::int64_t patient, const std::string& form)
{
    addEvent(db, duz, patient, "load", form);
}

void auditRefusedSave(Database& db, std::int64_t duz, std::int64_t patient, const std::string& reason)
{
    addEvent(db, duz, patient, "refused save", reason);
}

void auditRegisteredAnyway(Database& db, std::int64_t duz, std::int64_t patient, const std::string& candidates)
{
    addEvent(db, duz, patient, "register anyway", candidates);
}

void auditSearch(Database& db, std::int64_t duz, const std::string& what, std::int64_t count,
    const std::vector<std::int64_t>& patients)
{
    addEvent(db, duz, 0, "search", what + ": " + std::to_string(count) + " found");
    const std::int64_t row = db.db().getLastInsertRowid();
    CachedStatement listed = db.cached("INSERT OR IGNORE INTO audit_found (audit_id, patient) VALUES (?, ?)");
    for (const std::int64_t patient : patients) {
        listed->bind(1, row);
        listed->bind(2, patient);
        listed->exec();
        listed->reset();
    }
}

LastChange lastChange(Database& db, std::int64_t patient, const std::string& field)
{
    CachedStatement query = db.cached("SELECT a.at, IFNULL(u.name, '') FROM audit a LEFT JOIN users u ON u.duz = "
                                      "a.duz WHERE a.patient = ? AND a.field = ? ORDER BY a.id DESC LIMIT 1");
    query->bind(1, patient);
    query->bind(2, field);
    if (!query->executeStep())
        return {};
    return LastChange { query->getColumn(1).getString(), query->getColumn(0).getString() };
}

} // namespace server
