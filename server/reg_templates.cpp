// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Templates (named field lists filed for a user, offered as forms) and the list of template users.
#include "server/reg_templates.h"

#include "server/config.h"
#include "server/database.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_fieldlists.h"
#include "server/reg_procs.h"
#include "server/reg_text.h"
#include "server/securityaudit.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <optional>
#include <set>

namespace server {

namespace {

    struct UserRow {
        std::int64_t duz = 0;
        std::string name;
        bool manager = false;
    };

    // "NAME (duz)", with "*" for a manager; never a "^", and no "*" but the mark.
    std::string userLine(const UserRow& user)
    {
        std::string name = lineSafe(user.name);
        std::replace(name.begin(), name.end(), '*', ' ');
        return name + " (" + std::to_string(user.duz) + ")" + (user.manager ? "*" : "");
    }

    std::vector<UserRow> users(SQLite::Database& db, bool templateUsersOnly)
    {
        SQLite::Statement query(db,
            std::string("SELECT duz, name, manager FROM users WHERE disabled = 0")
                + (templateUsersOnly ? " AND template_user = 1" : "") + " ORDER BY name, duz");
        std::vector<UserRow> rows;
        while (query.executeStep())
            rows.push_back(UserRow {
                query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt() > 0 });
        return rows;
    }

    std::vector<std::string> userLines(SQLite::Database& db, bool templateUsersOnly)
    {
        std::vector<std::string> lines;
        for (const UserRow& user : users(db, templateUsersOnly))
            lines.push_back(userLine(user));
        return lines;
    }

    // A user as the client names one: a user line "NAME (duz)*", "(duz)", a bare DUZ, or a unique name.
    std::optional<UserRow> resolveUser(SQLite::Database& db, const std::string& text)
    {
        std::string cleaned;
        for (char c : text)
            if (c != '^' && c != '*')
                cleaned += c;
        cleaned = trim(cleaned);
        std::string duzText;
        std::size_t open = cleaned.rfind('(');
        std::size_t close = open == std::string::npos ? std::string::npos : cleaned.find(')', open);
        if (close != std::string::npos)
            duzText = cleaned.substr(open + 1, close - open - 1);
        else if (!cleaned.empty() && cleaned.find_first_not_of("0123456789") == std::string::npos)
            duzText = cleaned;
        SQLite::Statement query(db,
            duzText.empty() ? "SELECT duz, name, manager FROM users WHERE name = ? COLLATE NOCASE AND disabled = 0 "
                              "LIMIT 2"
                            : "SELECT duz, name, manager FROM users WHERE duz = ? AND disabled = 0");
        if (duzText.empty())
            query.bind(1, cleaned);
        else if (duzText.size() > 18 || duzText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        else
            query.bind(1, static_cast<std::int64_t>(std::stoll(duzText)));
        std::vector<UserRow> found;
        while (query.executeStep())
            found.push_back(UserRow {
                query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt() > 0 });
        if (found.size() != 1)
            return std::nullopt;
        return found.front();
    }

    // Entries of a list parameter in subscript order; false for a subscript that is not a number.
    bool orderedEntries(const xwb::Param& list, std::vector<std::pair<unsigned long long, std::string>>& entries)
    {
        for (const auto& [subscript, value] : list.mult) {
            if (subscript.empty() || subscript.size() > 12
                || subscript.find_first_not_of("0123456789") != std::string::npos)
                return false;
            entries.emplace_back(std::stoull(subscript), value);
        }
        std::stable_sort(
            entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return true;
    }

    std::vector<std::string> templateList(Database& database, const UserRow& user)
    {
        SQLite::Database& db = database.db();
        const Dictionary& dictionary = database.dictionary();
        SQLite::Statement templates(db, "SELECT id, name FROM forms WHERE owner = ? ORDER BY name, id");
        templates.bind(1, user.duz);
        SQLite::Statement fields(db, "SELECT field_id FROM form_fields WHERE form_id = ? ORDER BY pos");
        std::vector<std::string> lines;
        while (templates.executeStep()) {
            lines.push_back(lineSafe(templates.getColumn(1).getString()));
            fields.bind(1, templates.getColumn(0).getInt64());
            while (fields.executeStep())
                if (const FieldDef* field = dictionary.findById(fields.getColumn(0).getInt64()))
                    lines.push_back("->" + fieldListLine(*field));
            fields.reset();
            lines.emplace_back("---");
        }
        return lines;
    }

    ProcResult answer(const std::string& line) { return arrayResult({ line }); }

    // The field references of a template in order, as the audit keeps them: ".01,1,.114".
    std::string templateFieldRefs(Database& db, std::int64_t form)
    {
        const Dictionary& dictionary = db.dictionary();
        SQLite::Statement fields(db.db(), "SELECT field_id FROM form_fields WHERE form_id = ? ORDER BY pos");
        fields.bind(1, form);
        std::string refs;
        while (fields.executeStep())
            if (const FieldDef* field = dictionary.findById(fields.getColumn(0).getInt64()))
                refs += (refs.empty() ? "" : ",") + field->ref();
        return refs;
    }

    // Who changed which template when, from which field list to which.
    void auditTemplate(Database& db, std::int64_t caller, const std::string& action, const std::string& name,
        std::int64_t owner, const std::string& oldRefs, const std::string& newRefs)
    {
        SQLite::Statement audit(
            db.db(), "INSERT INTO audit (at, duz, patient, field, old, new, action) VALUES (?, ?, NULL, ?, ?, ?, ?)");
        audit.bind(1, utcTimestamp());
        audit.bind(2, caller);
        audit.bind(3, "template " + name + " of user " + std::to_string(owner));
        audit.bind(4, oldRefs);
        audit.bind(5, newRefs);
        audit.bind(6, action);
        audit.exec();
    }

    // Files a template: a new one (Create; a name in use is refused) or a new field list (Edit).
    ProcResult fileTemplate(Database& database, const UserInfo& caller, const std::string& name, const UserRow& owner,
        bool create, const std::vector<const FieldDef*>& fields)
    {
        std::string refusal;
        bool replaced = false;
        runWrite(database, [&](Database& writer) {
            SQLite::Database& db = writer.db();
            SQLite::Statement site(db, "SELECT 1 FROM forms WHERE owner IS NULL AND name = ? COLLATE NOCASE");
            site.bind(1, name);
            if (site.executeStep()) {
                refusal = "Not filed: a site form is already named " + name;
                return false;
            }
            SQLite::Statement existing(db, "SELECT id FROM forms WHERE owner = ? AND name = ? COLLATE NOCASE");
            existing.bind(1, owner.duz);
            existing.bind(2, name);
            std::int64_t form = 0;
            std::string oldRefs;
            replaced = existing.executeStep();
            if (replaced) {
                if (create) {
                    refusal = "Not filed: " + lineSafe(owner.name) + " already has a template named " + name
                        + "; use Edit to change it";
                    return false;
                }
                form = existing.getColumn(0).getInt64();
                oldRefs = templateFieldRefs(writer, form);
                SQLite::Statement clear(db, "DELETE FROM form_fields WHERE form_id = ?");
                clear.bind(1, form);
                clear.exec();
            } else {
                SQLite::Statement insert(db, "INSERT INTO forms (name, owner, seq) VALUES (?, ?, 0)");
                insert.bind(1, name);
                insert.bind(2, owner.duz);
                insert.exec();
                form = db.getLastInsertRowid();
            }
            SQLite::Statement add(db, "INSERT INTO form_fields (form_id, pos, field_id) VALUES (?, ?, ?)");
            int pos = 0;
            std::string newRefs;
            for (const FieldDef* field : fields) {
                add.bind(1, form);
                add.bind(2, pos++);
                add.bind(3, field->id);
                add.exec();
                add.reset();
                newRefs += (newRefs.empty() ? "" : ",") + field->ref();
            }
            auditTemplate(
                writer, caller.duz, replaced ? "template edit" : "template create", name, owner.duz, oldRefs, newRefs);
            return true;
        });
        if (!refusal.empty())
            return answer(refusal);
        return answer("Filed: template " + name + (replaced ? " changed" : "") + " for " + lineSafe(owner.name) + ", "
            + std::to_string(fields.size()) + (fields.size() == 1 ? " field." : " fields."));
    }

    // "NAME [id] for OWNER (duz)": the id tells templates of the same name apart.
    std::optional<std::int64_t> templateIdOf(const std::string& line)
    {
        std::size_t open = line.find(" [");
        std::size_t close = open == std::string::npos ? std::string::npos : line.find("] for ", open);
        if (close == std::string::npos)
            return std::nullopt;
        std::string digits = line.substr(open + 2, close - open - 2);
        if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(digits);
    }

    ProcResult deleteTemplates(Database& database, const UserInfo& caller, const std::vector<std::string>& lines)
    {
        std::vector<std::int64_t> ids;
        for (const std::string& line : lines)
            if (auto id = templateIdOf(line))
                ids.push_back(*id);
        if (ids.empty())
            return answer("Not filed: the list names no template to delete");
        int deleted = 0;
        runWrite(database, [&](Database& writer) {
            SQLite::Statement find(writer.db(), "SELECT name, owner FROM forms WHERE id = ? AND owner IS NOT NULL");
            SQLite::Statement remove(writer.db(), "DELETE FROM forms WHERE id = ?");
            for (std::int64_t id : ids) {
                find.bind(1, id);
                if (find.executeStep()) {
                    const std::string name = find.getColumn(0).getString();
                    const std::int64_t owner = find.getColumn(1).getInt64();
                    const std::string oldRefs = templateFieldRefs(writer, id);
                    remove.bind(1, id);
                    deleted += remove.exec();
                    remove.reset();
                    auditTemplate(writer, caller.duz, "template delete", name, owner, oldRefs, "");
                }
                find.reset();
            }
            return true;
        });
        if (deleted == 0)
            return answer("Not filed: none of the listed templates is on file any more");
        return answer("Filed: " + std::to_string(deleted) + (deleted == 1 ? " template" : " templates") + " deleted.");
    }

    // The list a managers save asks for, checked whole before anything changes.
    struct UserChange {
        UserRow user;
        bool keep = true; // stays a template user
        int managerLevel = 0;
    };

    std::string stateText(bool templateUser, int managerLevel)
    {
        if (!templateUser)
            return managerLevel > 0 ? "manager, not a template user" : "not a template user";
        return managerLevel > 0 ? "template user, manager" : "template user";
    }

} // namespace

ProcResult regTemplateUsers(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>&)
{
    return arrayResult(userLines(database.db(), true));
}

ProcResult regAllUsers(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>&)
{
    return arrayResult(userLines(database.db(), false));
}

ProcResult regTemplatesOffered(Database& database, const UserInfo&, RegSession&, const std::vector<xwb::Param>&)
{
    SQLite::Statement query(database.db(),
        "SELECT f.id, f.name, u.duz, u.name FROM forms f JOIN users u ON u.duz = "
        "f.owner ORDER BY u.name, f.name, f.id");
    std::vector<std::string> lines;
    while (query.executeStep())
        lines.push_back(lineSafe(query.getColumn(1).getString()) + " [" + query.getColumn(0).getString() + "] for "
            + lineSafe(query.getColumn(3).getString()) + " (" + query.getColumn(2).getString() + ")");
    return arrayResult(std::move(lines));
}

ProcResult regTemplate(Database& database, const UserInfo& caller, RegSession&, const std::vector<xwb::Param>& params)
{
    std::vector<std::pair<unsigned long long, std::string>> entries;
    if (params.empty() || params[0].type != xwb::ParamType::List || !orderedEntries(params[0], entries)
        || entries.empty() || entries.front().first != 0)
        return refusedResult("QZ REG TM takes a list: entry 0 the header, then field-list lines");
    const std::string header = entries.front().second;
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < entries.size(); ++i)
        lines.push_back(entries[i].second);
    SQLite::Database& db = database.db();

    const std::string listing = "^LIST";
    if (header.size() > listing.size() && header.front() == '^'
        && header.compare(header.size() - listing.size(), listing.size(), listing) == 0) {
        const std::string who = header.substr(1, header.size() - 1 - listing.size());
        auto user = resolveUser(db, who);
        if (!user)
            return refusedResult("No single user is " + lineSafe(trim(who)) + "; pick one from the list");
        return arrayResult(templateList(database, *user));
    }

    std::vector<std::string> pieces = splitPieces(header, '^');
    if (pieces.size() != 4)
        return answer("Not filed: the template header must be name^manager mark^user^action");
    const std::string action = trim(pieces[3]);
    if (action == "Delete")
        return deleteTemplates(database, caller, lines);
    if (action != "Create" && action != "Edit")
        return answer("Not filed: choose Create, Edit or Delete first");
    const std::string name = upper(trim(pieces[0]));
    if (name.size() < 2 || name.size() > 30)
        return answer("Not filed: a template name has 2 to 30 characters");
    // The Forms menu ends at a line holding "[ID]", so a name must never look like a section marker.
    if (name.find_first_of("[]\"") != std::string::npos)
        return answer("Not filed: a template name may not contain [, ] or double quotes");
    // A listing marks field lines with "->" and ends each template with "---": a name must read as neither.
    if (name.find("->") != std::string::npos || name.find_first_not_of('-') == std::string::npos)
        return answer("Not filed: a template name may not contain \"->\" or be dashes alone");
    // A control character would end the answer line early, or name a form no menu item can ask for.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return answer("Not filed: a template name may not contain control characters");
    auto owner = resolveUser(db, pieces[2]);
    if (!owner)
        return answer("Not filed: no single user is " + lineSafe(trim(pieces[2])));
    std::string bad;
    std::vector<const FieldDef*> fields = fieldsOfListLines(database.dictionary(), lines, bad);
    if (!bad.empty())
        return answer("Not filed: \"" + lineSafe(bad) + "\" is not a field of this server");
    if (fields.empty())
        return answer("Not filed: a template needs at least one field");
    return fileTemplate(database, caller, name, *owner, action == "Create", fields);
}

ProcResult regManagers(
    Database& database, const UserInfo& caller, RegSession& session, const std::vector<xwb::Param>& params)
{
    std::vector<std::pair<unsigned long long, std::string>> entries;
    if (params.empty() || params[0].type != xwb::ParamType::List || !orderedEntries(params[0], entries))
        return refusedResult("QZ REG MANUL takes a list of user lines");
    SQLite::Database& db = database.db();
    std::vector<UserChange> changes;
    auto changeOf = [&changes](const UserRow& user) -> UserChange& {
        for (UserChange& change : changes)
            if (change.user.duz == user.duz)
                return change;
        changes.push_back(UserChange { user, true, user.manager ? 1 : 0 });
        return changes.back();
    };
    for (const auto& [number, line] : entries) {
        const bool add = line.rfind("Add-", 0) == 0;
        const bool remove = line.rfind("Del-", 0) == 0;
        if (!add && !remove)
            continue; // a user already on the list
        const std::string rest = line.substr(4);
        auto who = resolveUser(db, rest);
        if (!who)
            return refusedResult("Nothing changed: no single user is " + lineSafe(trim(rest)));
        if (who->duz == caller.duz && (remove || rest.empty() || rest.front() != '*'))
            return refusedResult("Nothing changed: you cannot take yourself off the managers");
        UserChange& change = changeOf(*who);
        change.keep = add;
        change.managerLevel = add && !rest.empty() && rest.front() == '*' ? std::max(change.managerLevel, 1) : 0;
    }
    // The site must keep a manager: count those left once every change is made, inside the write, so two
    // managers taking each other off at the same moment cannot both pass.
    const auto managersLeft = [&changes](SQLite::Database& on) {
        SQLite::Statement managers(on, "SELECT duz FROM users WHERE manager > 0 AND disabled = 0");
        std::set<std::int64_t> standing;
        while (managers.executeStep())
            standing.insert(managers.getColumn(0).getInt64());
        int left = 0;
        for (const std::int64_t duz : standing) {
            const auto it = std::find_if(
                changes.begin(), changes.end(), [duz](const UserChange& change) { return change.user.duz == duz; });
            if (it == changes.end() || it->managerLevel > 0)
                ++left;
        }
        for (const UserChange& change : changes)
            if (standing.count(change.user.duz) == 0 && change.managerLevel > 0)
                ++left;
        return left;
    };
    constexpr const char* kNoManagerLeft = "Nothing changed: the site would be left without a manager";
    if (managersLeft(db) == 0)
        return refusedResult(kNoManagerLeft);

    const std::string now = utcTimestamp();
    bool noneLeft = false;
    runWrite(database, [&](Database& writer) {
        if (managersLeft(writer.db()) == 0) {
            noneLeft = true;
            return false;
        }
        SQLite::Statement current(writer.db(), "SELECT template_user, manager FROM users WHERE duz = ?");
        SQLite::Statement update(writer.db(), "UPDATE users SET template_user = ?, manager = ? WHERE duz = ?");
        SQLite::Statement audit(writer.db(),
            "INSERT INTO audit (at, duz, patient, field, old, new, action) VALUES "
            "(?, ?, NULL, ?, ?, ?, 'users')");
        for (const UserChange& change : changes) {
            current.bind(1, change.user.duz);
            if (!current.executeStep()) {
                current.reset();
                continue;
            }
            const bool wasTemplateUser = current.getColumn(0).getInt() > 0;
            const int wasLevel = current.getColumn(1).getInt();
            current.reset();
            // A manager of a higher level added again as a manager keeps that level.
            const int level = change.managerLevel > 0 ? std::max(wasLevel, change.managerLevel) : 0;
            if (wasTemplateUser == change.keep && wasLevel == level)
                continue;
            update.bind(1, change.keep ? 1 : 0);
            update.bind(2, level);
            update.bind(3, change.user.duz);
            update.exec();
            update.reset();
            audit.bind(1, now);
            audit.bind(2, caller.duz);
            audit.bind(3, "user " + std::to_string(change.user.duz));
            audit.bind(4, stateText(wasTemplateUser, wasLevel));
            audit.bind(5, stateText(change.keep, level));
            audit.exec();
            audit.reset();
            // The manager level is a right: the security officer reads its changes where the command line's are.
            if ((wasLevel > 0) != (level > 0))
                recordSecurityEvent(writer, systemSeconds(), session.address.empty() ? "client" : session.address,
                    change.user.duz, level > 0 ? "manager granted" : "manager revoked",
                    "by " + caller.name + " (DUZ " + std::to_string(caller.duz) + ") in the client");
        }
        return true;
    });
    if (noneLeft)
        return refusedResult(kNoManagerLeft);
    return arrayResult(userLines(db, true));
}

int currentManagerLevel(Database& database, std::int64_t duz)
{
    CachedStatement query = database.cached("SELECT manager FROM users WHERE duz = ? AND disabled = 0");
    query->bind(1, duz);
    return query->executeStep() ? query->getColumn(0).getInt() : 0;
}

UserInfo withCurrentRights(Database& database, const UserInfo& user)
{
    UserInfo current = user;
    current.managerLevel = currentManagerLevel(database, user.duz);
    return current;
}

} // namespace server
