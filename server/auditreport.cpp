// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/auditreport.h"

#include "server/database.h"
#include "server/log.h"
#include "server/reg_dictionary.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>

namespace server {

namespace {

    std::string userText(const SQLite::Column& duz, const SQLite::Column& name)
    {
        if (duz.isNull())
            return "-";
        const std::string who = name.getString();
        return (who.empty() ? std::string("?") : log::printable(who)) + " (" + duz.getString() + ")";
    }

    // A registration row as the officer reads it: field names instead of numbers, old and new value.
    std::string registrationDetail(const Dictionary& dictionary, const std::string& action, const std::string& field,
        const SQLite::Column& oldValue, const std::string& newValue)
    {
        std::string name = field;
        if (const FieldDef* def = field.empty() ? nullptr : dictionary.find(field))
            name = def->name;
        name = log::printable(name);
        std::string shown = log::printable(newValue);
        if (action == "load")
            return newValue.empty() ? std::string("the default form") : "form " + shown;
        if (action == "add entry" || action == "add insurance")
            return name + ": + " + shown;
        if (field.empty())
            return shown;
        if (oldValue.isNull())
            return name + ": " + shown;
        return name + ": " + log::printable(oldValue.getString()) + " -> " + shown;
    }

    // `where` is one of this file's own conditions, never outside input.
    void readRegistration(Database& db, const char* where, const AuditQuery& query, std::vector<AuditEvent>& events)
    {
        SQLite::Statement rows(db.db(),
            std::string("SELECT a.at, a.duz, u.name, p.hrn, a.action, IFNULL(a.field, ''), a.old, IFNULL(a.new, ''), "
                        "CASE WHEN a.action = 'search' THEN (SELECT group_concat(s.hrn, ', ') FROM audit_found f "
                        "JOIN patients s ON s.id = f.patient WHERE f.audit_id = a.id) END "
                        "FROM audit a LEFT JOIN users u ON u.duz = a.duz LEFT JOIN patients p ON p.id = a.patient "
                        "WHERE ")
                + where + " AND (?3 = '' OR a.at >= ?3) AND (?4 = '' OR a.at <= ?4) ORDER BY a.id");
        rows.bind(1, query.patient);
        rows.bind(2, query.duz);
        rows.bind(3, query.from);
        rows.bind(4, query.to);
        const Dictionary& dictionary = db.dictionary();
        while (rows.executeStep()) {
            AuditEvent e;
            e.at = rows.getColumn(0).getString();
            e.user = userText(rows.getColumn(1), rows.getColumn(2));
            e.where = rows.getColumn(3).isNull() ? std::string("-") : rows.getColumn(3).getString();
            e.action = log::printable(rows.getColumn(4).getString());
            e.detail = registrationDetail(dictionary, rows.getColumn(4).getString(), rows.getColumn(5).getString(),
                rows.getColumn(6), rows.getColumn(7).getString());
            if (!rows.getColumn(8).isNull())
                e.detail += ": " + rows.getColumn(8).getString(); // the ID/HRNs the search showed
            events.push_back(std::move(e));
        }
    }

    void readSecurity(Database& db, const AuditQuery& query, std::vector<AuditEvent>& events)
    {
        SQLite::Statement rows(db.db(),
            "SELECT s.at, s.duz, u.name, s.address, s.event, s.detail FROM security_audit s LEFT JOIN users u ON "
            "u.duz = s.duz WHERE s.duz = ?1 AND (?2 = '' OR s.at >= ?2) AND (?3 = '' OR s.at <= ?3) ORDER BY s.id");
        rows.bind(1, query.duz);
        rows.bind(2, query.from);
        rows.bind(3, query.to);
        while (rows.executeStep()) {
            AuditEvent e;
            e.at = rows.getColumn(0).getString();
            e.user = userText(rows.getColumn(1), rows.getColumn(2));
            e.where = log::printable(rows.getColumn(3).getString());
            e.action = log::printable(rows.getColumn(4).getString());
            e.detail = log::printable(rows.getColumn(5).getString());
            events.push_back(std::move(e));
        }
    }

    bool digitsAt(const std::string& text, std::size_t at, std::size_t count)
    {
        if (at + count > text.size())
            return false;
        return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
            text.begin() + static_cast<std::ptrdiff_t>(at + count), [](char c) { return c >= '0' && c <= '9'; });
    }

    int numberAt(const std::string& text, std::size_t at, std::size_t count)
    {
        return std::stoi(text.substr(at, count));
    }

} // namespace

std::vector<AuditEvent> auditReport(Database& db, const AuditQuery& query)
{
    std::vector<AuditEvent> events;
    // A sign-on comes before the calls of its second: security rows go first among equal times.
    if (query.patient == 0 && query.duz > 0)
        readSecurity(db, query, events);
    if (query.patient > 0) {
        // A search lists the patients it showed apart from its own row, so it is found by them too.
        readRegistration(db,
            query.duz > 0 ? "(a.patient = ?1 OR a.id IN (SELECT audit_id FROM audit_found WHERE patient = ?1)) AND "
                            "a.duz = ?2"
                          : "(a.patient = ?1 OR a.id IN (SELECT audit_id FROM audit_found WHERE patient = ?1)) AND "
                            "?2 = 0",
            query, events);
    } else if (query.duz > 0) {
        readRegistration(db, "a.duz = ?2 AND ?1 = 0", query, events);
    }
    // Both audits keep UTC stamps of one form, so the text orders them; each table is in its own order already.
    std::stable_sort(
        events.begin(), events.end(), [](const AuditEvent& a, const AuditEvent& b) { return a.at < b.at; });
    return events;
}

std::optional<std::string> auditTime(const std::string& typed, bool end)
{
    std::string text = typed;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        text.pop_back();
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    if (!digitsAt(text, 0, 4) || text[4] != '-' || !digitsAt(text, 5, 2) || text[7] != '-' || !digitsAt(text, 8, 2))
        return std::nullopt;
    const int month = numberAt(text, 5, 2);
    const int day = numberAt(text, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::string clock = end ? "23:59:59" : "00:00:00";
    if (text.size() > 10) {
        if ((text[10] != 'T' && text[10] != ' ') || !digitsAt(text, 11, 2) || text[13] != ':' || !digitsAt(text, 14, 2))
            return std::nullopt;
        if (numberAt(text, 11, 2) > 23 || numberAt(text, 14, 2) > 59)
            return std::nullopt;
        std::string seconds = end ? "59" : "00";
        if (text.size() == 19) {
            if (text[16] != ':' || !digitsAt(text, 17, 2) || numberAt(text, 17, 2) > 60)
                return std::nullopt;
            seconds = text.substr(17, 2);
        }
        clock = text.substr(11, 5) + ":" + seconds;
    }
    return text.substr(0, 10) + "T" + clock + "Z";
}

} // namespace server
