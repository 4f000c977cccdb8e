// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_store/fixture.h"

#include "server/reg_templates.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace storetest;
using server::ProcResult;

namespace {

class Templates : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        mClerk = mUser;
        SQLite::Statement manager(db().db(), "SELECT duz, name FROM users WHERE manager = 1");
        ASSERT_TRUE(manager.executeStep());
        mUser.duz = manager.getColumn(0).getInt64();
        mUser.name = manager.getColumn(1).getString();
        mUser.managerLevel = 1;
        mClerkLine = mClerk.name + " (" + std::to_string(mClerk.duz) + ")";
        mManagerLine = mUser.name + " (" + std::to_string(mUser.duz) + ")*";
        db().db().exec("INSERT INTO users (duz, name, access_key, verify_hash, disabled) VALUES "
                       "(90, 'GONE,GUS', 'k90', 'h90', 1)");
    }

    std::vector<std::string> tm(const std::string& header, const std::vector<std::string>& fieldLines)
    {
        std::vector<std::pair<std::string, std::string>> entries { { "0", header } };
        for (std::size_t i = 0; i < fieldLines.size(); ++i)
            entries.emplace_back(std::to_string(i + 1), fieldLines[i]);
        return lines("QZ REG TM", std::vector<xwb::Param> { list(entries) });
    }
    std::vector<std::string> mainFor(const server::UserInfo& user)
    {
        server::RegSession session;
        return server::runRegistration(db(), user, session, "QZ REG MAIN", {}).lines;
    }

    server::UserInfo mClerk;
    std::string mClerkLine, mManagerLine;
    const std::int64_t mDisabled = 90;
};

TEST_F(Templates, UserListsMarkManagers)
{
    EXPECT_EQ(lines("QZ REG MU", ""), (std::vector<std::string> { mClerkLine, mManagerLine }));
    db().db().exec("UPDATE users SET template_user = 0 WHERE duz = " + std::to_string(mClerk.duz));
    EXPECT_EQ(lines("QZ REG MU", ""), (std::vector<std::string> { mManagerLine }));
    EXPECT_EQ(lines("QZ REG UL", ""), (std::vector<std::string> { mClerkLine, mManagerLine }));
}

TEST_F(Templates, CreateListEditAndDelete)
{
    const std::vector<std::string> fields { "NAME(.01):DEMOG", "ALIAS(1):DEMOG",
        " SF ALIAS(.01;2.01):", " SF ALIAS SSN(1;2.01):", "CITY(.114):DEMOG" };
    EXPECT_EQ(tm("quick^^" + mClerkLine + "^Create", fields),
        (std::vector<std::string> { "Filed: template QUICK for CLERK,DEMO, 3 fields." }));
    std::vector<std::string> main = mainFor(mClerk);
    EXPECT_EQ(std::find(main.begin(), main.end(), "QUICK") - main.begin(), 5);
    EXPECT_EQ(main[6], "[ID]");
    std::vector<std::string> managerMain = mainFor(mUser);
    EXPECT_EQ(std::find(managerMain.begin(), managerMain.end(), "QUICK"), managerMain.end());
    {
        server::RegSession session;
        auto form = server::runRegistration(
            db(), mClerk, session, "QZ REG NEW PT", std::vector<xwb::Param> { literal("^QUICK") });
        ASSERT_EQ(form.lines.size(), 3u);
        EXPECT_EQ(form.lines[1].substr(0, 6), "ALIAS^");
    }

    EXPECT_EQ(tm("QUICK^^" + mClerkLine + "^Create", fields)[0].rfind("Not filed: CLERK,DEMO already has", 0), 0u);
    const std::vector<std::string> listed { "QUICK", "->NAME(.01):DEMOG", "->ALIAS(1):DEMOG", "->CITY(.114):DEMOG",
        "---" };
    EXPECT_EQ(tm("^" + mClerkLine + "^LIST", {}), listed);
    EXPECT_EQ(tm("^" + std::to_string(mClerk.duz) + "^LIST", {}), listed);
    EXPECT_TRUE(tm("^(" + std::to_string(mUser.duz) + ")^LIST", {}).empty());
    EXPECT_EQ(tm("^" + mClerkLine + "^LIST", {}), listed);

    EXPECT_EQ(tm("QUICK^^" + mClerkLine + "^Edit", { "CITY(.114):DEMOG" })[0],
        "Filed: template QUICK changed for CLERK,DEMO, 1 field.");
    EXPECT_EQ(tm("^" + mClerkLine + "^LIST", {}), (std::vector<std::string> { "QUICK", "->CITY(.114):DEMOG", "---" }));

    std::vector<std::string> offered = lines("QZ REG TFILE", "");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].rfind("QUICK [", 0), 0u);
    EXPECT_NE(offered[0].find("] for CLERK,DEMO (" + std::to_string(mClerk.duz) + ")"), std::string::npos);
    EXPECT_EQ(tm("^^^Delete", offered), (std::vector<std::string> { "Filed: 1 template deleted." }));
    EXPECT_TRUE(lines("QZ REG TFILE", "").empty());
    main = mainFor(mClerk);
    EXPECT_EQ(std::find(main.begin(), main.end(), "QUICK"), main.end());
}

TEST_F(Templates, BadRequestsAreNotFiled)
{
    struct Case {
        const char* what;
        std::string header;
        std::vector<std::string> fields;
        const char* says;
    };
    const Case cases[] = {
        { "no action", "QUICK^^" + mClerkLine + "^", { "CITY(.114):DEMOG" }, "choose Create" },
        { "short name", "Q^^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "2 to 30" },
        { "marker in the name", "[ID]^^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "may not contain" },
        { "a site form's name", "admission^^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "site form" },
        { "unknown user", "QUICK^^NOBODY,HERE^Create", { "CITY(.114):DEMOG" }, "no single user" },
        { "field of another name", "QUICK^^" + mClerkLine + "^Create", { "CITY(.116):DEMOG" }, "is not a field" },
        { "no fields", "QUICK^^" + mClerkLine + "^Create", {}, "at least one field" },
        { "header pieces", "QUICK^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "header must be" },
        { "delete nothing", "^^^Delete", { "QUICK" }, "names no template" },
        { "dashes alone", "---^^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "dashes" },
        { "a listing mark", "A->B^^" + mClerkLine + "^Create", { "CITY(.114):DEMOG" }, "->" },
        { "a disabled user", "QUICK^^(" + std::to_string(mDisabled) + ")^Create", { "CITY(.114):DEMOG" },
            "no single user" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> reply = tm(c.header, c.fields);
        ASSERT_EQ(reply.size(), 1u) << c.what;
        EXPECT_EQ(reply[0].rfind("Not filed: ", 0), 0u) << c.what << ": " << reply[0];
        EXPECT_NE(reply[0].find(c.says), std::string::npos) << c.what << ": " << reply[0];
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM forms WHERE owner IS NOT NULL"), 0);
}

TEST_F(Templates, ManagersListAddsMarksAndRemoves)
{
    db().db().exec("INSERT INTO users (duz, name, access_key, verify_hash, template_user) VALUES "
                   "(77, 'NEWBIE,NED', 'k77', 'h77', 0)");
    std::vector<std::pair<std::string, std::string>> entries {
        { "0", mClerkLine },
        { "1", mManagerLine },
        { "2", "Add-*NEWBIE,NED (77)" },
        { "3", "Del-" + mClerkLine },
    };
    std::vector<std::string> reply = lines("QZ REG MANUL", std::vector<xwb::Param> { list(entries) });
    EXPECT_EQ(reply, (std::vector<std::string> { mManagerLine, "NEWBIE,NED (77)*" }));
    EXPECT_EQ(text("SELECT template_user || manager FROM users WHERE duz = 77"), "11");
    EXPECT_EQ(text("SELECT template_user || manager FROM users WHERE duz = " + std::to_string(mClerk.duz)), "00");
    EXPECT_EQ(text("SELECT template_user || manager FROM users WHERE duz = " + std::to_string(mUser.duz)), "11");
    // Who changed whom, from what to what; plain lines change nothing and leave no trace.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'users' AND duz = " + std::to_string(mUser.duz)), 2);
    EXPECT_EQ(text("SELECT old || ' -> ' || new FROM audit WHERE action = 'users' AND field = 'user 77'"),
        "not a template user -> template user, manager");

    // Added again without the mark: still on the list, no longer a manager.
    reply = lines("QZ REG MANUL", std::vector<xwb::Param> { list({ { "0", "Add-NEWBIE,NED (77)" } }) });
    EXPECT_EQ(reply, (std::vector<std::string> { mManagerLine, "NEWBIE,NED (77)" }));
    // Nothing to change: the list as it stands.
    EXPECT_EQ(lines("QZ REG MANUL", std::vector<xwb::Param> { list({}) }), reply);

    // A grant and a revocation of the manager level are rights changes: the security audit has them too,
    // with the manager who made them; a template user's coming and going is not one.
    SQLite::Statement security(
        db().db(), "SELECT duz, event, detail FROM security_audit WHERE event LIKE 'manager%' ORDER BY id");
    std::vector<std::string> rows;
    while (security.executeStep())
        rows.push_back(security.getColumn(0).getString() + "|" + security.getColumn(1).getString() + "|"
            + security.getColumn(2).getString());
    const std::string by = "by " + mUser.name + " (DUZ " + std::to_string(mUser.duz) + ") in the client";
    EXPECT_EQ(rows, (std::vector<std::string> { "77|manager granted|" + by, "77|manager revoked|" + by }));
}

TEST_F(Templates, ManagersListRefusalsChangeNothing)
{
    db().db().exec("INSERT INTO users (duz, name, access_key, verify_hash, manager) VALUES "
                   "(78, 'OTHER,OLGA', 'k78', 'h78', 1)");
    struct Case {
        const char* what;
        std::string line;
        const char* says;
    };
    const Case cases[] = {
        { "unknown user", "Add-NOBODY,HERE", "no single user is NOBODY,HERE" },
        { "the caller removed", "Del-" + mManagerLine, "yourself" },
        { "the caller unmarked", "Add-" + mManagerLine, "yourself" },
    };
    const std::string before = text("SELECT group_concat(duz || template_user || manager, ',') FROM users");
    for (const Case& c : cases) {
        ProcResult result = call(
            "QZ REG MANUL", std::vector<xwb::Param> { list({ { "0", "Del-OTHER,OLGA (78)*" }, { "1", c.line } }) });
        ASSERT_EQ(result.kind, ProcResult::Kind::Refused) << c.what;
        EXPECT_NE(result.refusal.find(c.says), std::string::npos) << c.what << ": " << result.refusal;
    }
    EXPECT_EQ(text("SELECT group_concat(duz || template_user || manager, ',') FROM users"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action = 'users'"), 0);
}

TEST_F(Templates, TheLastManagerStays)
{
    // The store lost every other manager meanwhile (the caller among them): nobody may be left without one.
    db().db().exec("INSERT INTO users (duz, name, access_key, verify_hash, manager) VALUES "
                   "(78, 'OTHER,OLGA', 'k78', 'h78', 1)");
    ProcResult result = call("QZ REG MANUL", std::vector<xwb::Param> { list({ { "0", "Del-OTHER,OLGA (78)*" } }) });
    ASSERT_EQ(result.kind, ProcResult::Kind::Array) << result.refusal;
    db().db().exec("UPDATE users SET manager = 1 WHERE duz = 78");
    db().db().exec("UPDATE users SET manager = 0 WHERE duz <> 78");
    // The caller is no manager now, so even the call is refused.
    result = call("QZ REG MANUL", std::vector<xwb::Param> { list({ { "0", "Del-OTHER,OLGA (78)*" } }) });
    ASSERT_EQ(result.kind, ProcResult::Kind::Refused);
    EXPECT_EQ(text("SELECT manager FROM users WHERE duz = 78"), "1");
}

// Two managers, the site's only ones, each taking the other off at the same moment: one of them stays.
TEST_F(Templates, TwoManagersCannotTakeEachOtherOffAtOnce)
{
    db().db().exec("UPDATE users SET manager = 0");
    db().db().exec("INSERT INTO users (duz, name, access_key, verify_hash, manager) VALUES "
                   "(81, 'FIRST,FAY', 'k81', 'h81', 1), (82, 'SECOND,SID', 'k82', 'h82', 1)");
    const std::pair<std::int64_t, const char*> managers[]
        = { { 81, "Del-SECOND,SID (82)*" }, { 82, "Del-FIRST,FAY (81)*" } };
    for (int round = 0; round < 40; ++round) {
        db().db().exec("UPDATE users SET manager = 1 WHERE duz IN (81, 82)");
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (const auto& [duz, line] : managers) {
            threads.emplace_back([&, duz = duz, line = line] {
                server::DatabaseOptions options;
                options.writer = &writer();
                server::Database own(mPath, options);
                server::UserInfo caller;
                caller.duz = duz;
                caller.name = duz == 81 ? "FIRST,FAY" : "SECOND,SID";
                caller.managerLevel = 1;
                server::RegSession session;
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                server::runRegistration(own, caller, session, "QZ REG MANUL", { list({ { "0", line } }) });
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_GE(count("SELECT COUNT(*) FROM users WHERE manager > 0 AND disabled = 0"), 1) << "round " << round;
    }
}

TEST_F(Templates, RightsAreReadAtEveryCall)
{
    // The session saw a manager at sign-on; the store says otherwise now.
    db().db().exec("UPDATE users SET manager = 0 WHERE duz = " + std::to_string(mUser.duz));
    ProcResult refused = call("QZ REG GRP LIST", std::vector<xwb::Param> {});
    ASSERT_EQ(refused.kind, ProcResult::Kind::Refused);
    EXPECT_NE(refused.refusal.find("manager level"), std::string::npos) << refused.refusal;
    EXPECT_EQ(mainFor(mUser)[0].substr(0, 2), "0^");
    // And the other way: a clerk made a manager may call the manager procedures at once.
    db().db().exec("UPDATE users SET manager = 1 WHERE duz = " + std::to_string(mClerk.duz));
    server::RegSession session;
    EXPECT_EQ(server::runRegistration(db(), mClerk, session, "QZ REG GRP LIST", {}).kind, ProcResult::Kind::Array);
    EXPECT_EQ(mainFor(mClerk)[0].substr(0, 2), "1^");
    // A disabled manager holds no rights.
    db().db().exec("UPDATE users SET disabled = 1 WHERE duz = " + std::to_string(mClerk.duz));
    EXPECT_EQ(server::currentManagerLevel(db(), mClerk.duz), 0);
    EXPECT_EQ(server::currentManagerLevel(db(), 999999), 0);
}

TEST_F(Templates, EveryTemplateChangeIsAudited)
{
    const std::string owner = std::to_string(mClerk.duz);
    tm("QUICK^^" + mClerkLine + "^Create", { "NAME(.01):DEMOG", "CITY(.114):DEMOG" });
    EXPECT_EQ(tm("QUICK^^" + mClerkLine + "^Edit", { "CITY(.114):DEMOG" })[0],
        "Filed: template QUICK changed for CLERK,DEMO, 1 field.");
    tm("^^^Delete", lines("QZ REG TFILE", ""));
    const std::string sql = "SELECT duz || '|' || action || '|' || field || '|' || old || '|' || new FROM audit "
                            "WHERE action LIKE 'template%' ORDER BY id";
    SQLite::Statement rows(db().db(), sql);
    std::vector<std::string> audit;
    while (rows.executeStep())
        audit.push_back(rows.getColumn(0).getString());
    const std::string who = std::to_string(mUser.duz);
    EXPECT_EQ(audit,
        (std::vector<std::string> {
            who + "|template create|template QUICK of user " + owner + "||.01,.114",
            who + "|template edit|template QUICK of user " + owner + "|.01,.114|.114",
            who + "|template delete|template QUICK of user " + owner + "|.114|",
        }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit WHERE action LIKE 'template%' AND at NOT LIKE '____-__-__T%Z'"), 0);
    // A second delete of the same entry finds nothing and says so.
    EXPECT_EQ(tm("^^^Delete", { "QUICK [1] for CLERK,DEMO (" + owner + ")" })[0].rfind("Not filed: none", 0), 0u);
}

TEST_F(Templates, ListingNamesAnUnknownUser)
{
    std::vector<std::pair<std::string, std::string>> entries { { "0", "^NOBODY,HERE^LIST" } };
    ProcResult result = call("QZ REG TM", std::vector<xwb::Param> { list(entries) });
    ASSERT_EQ(result.kind, ProcResult::Kind::Refused);
    EXPECT_NE(result.refusal.find("NOBODY,HERE"), std::string::npos) << result.refusal;
}

} // namespace
