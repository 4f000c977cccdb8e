// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/usercommands.h"

#include "server/administrator.h"
#include "server/auditreport.h"
#include "server/coderules.h"
#include "server/config.h"
#include "server/database.h"
#include "server/log.h"
#include "server/securityaudit.h"
#include "server/userstore.h"

#include <CLI/CLI.hpp>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pwd.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>

namespace server {

namespace {

    constexpr int kExitOk = 0;

    // Echo stays off while a code is typed on a terminal; it comes back even when reading fails.
    class EchoOff {
    public:
        EchoOff()
        {
#ifdef _WIN32
            mHandle = GetStdHandle(STD_INPUT_HANDLE);
            mActive = _isatty(_fileno(stdin)) && GetConsoleMode(mHandle, &mSaved);
            if (mActive)
                SetConsoleMode(mHandle, mSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
            mActive = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mSaved) == 0;
            if (mActive) {
                termios quiet = mSaved;
                quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
            }
#endif
        }
        ~EchoOff()
        {
            if (!mActive)
                return;
#ifdef _WIN32
            SetConsoleMode(mHandle, mSaved);
#else
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &mSaved);
#endif
        }
        EchoOff(const EchoOff&) = delete;
        EchoOff& operator=(const EchoOff&) = delete;
        bool active() const { return mActive; }

    private:
#ifdef _WIN32
        HANDLE mHandle = nullptr;
        DWORD mSaved = 0;
#else
        termios mSaved {};
#endif
        bool mActive = false;
    };

    // A code read from standard input, zeroed when it goes.
    class Code {
    public:
        explicit Code(const char* prompt)
        {
            EchoOff echo;
            if (echo.active())
                std::cerr << prompt << std::flush;
            const bool got = static_cast<bool>(std::getline(std::cin, mText));
            if (echo.active())
                std::cerr << "\n";
            if (!got)
                throw UsageError(std::string("standard input ended before the ") + prompt);
            if (!mText.empty() && mText.back() == '\r')
                mText.pop_back();
        }
        ~Code() { sodium_memzero(mText.data(), mText.size()); }
        Code(const Code&) = delete;
        Code& operator=(const Code&) = delete;
        const std::string& text() const { return mText; }

    private:
        std::string mText;
    };

    // What the process knows of who runs it, on this platform.
    AdminIdentity processIdentity(const std::string& by)
    {
        AdminIdentity id;
        id.by = by;
#ifdef _WIN32
        if (const char* name = std::getenv("USERNAME"))
            id.effectiveName = name;
        id.effectiveUid = -1;
#else
        if (const char* sudo = std::getenv("SUDO_USER"))
            id.sudoUser = sudo;
        // The session's login user: the kernel's login uid when set (kept across sudo, su and runuser),
        // else the owner of the controlling terminal.
        char login[256];
        if (getlogin_r(login, sizeof login) == 0)
            id.loginName = login;
        id.effectiveUid = static_cast<long>(geteuid());
        if (const passwd* entry = getpwuid(geteuid()))
            id.effectiveName = entry->pw_name;
#endif
        return id;
    }

    // The command line has no client address: the audit names the administrator instead.
    void audit(
        Database& db, const std::string& admin, std::int64_t duz, const char* event, const std::string& detail = {})
    {
        recordSecurityEvent(db, systemSeconds(), "console:" + admin, duz, event, detail);
    }

    // The options every user subcommand has.
    struct UserArgs {
        std::string db;
        std::string name;
        std::int64_t duz = 0;
        bool manager = false;
        bool mustChange = false;
        bool off = false;
        std::string defaultForm;
        std::string by;
        std::string admin() const
        {
            std::string problem;
            std::string who = administratorName(processIdentity(by), problem);
            if (who.empty())
                throw UsageError(problem);
            return who;
        }
    };

    // `changes`: the command changes users, so it is audited with its administrator (--by).
    CLI::App* userCommand(
        CLI::App& user, const char* name, const char* help, UserArgs& args, bool target, bool changes = true)
    {
        CLI::App* sub = user.add_subcommand(name, help);
        sub->add_option("--db", args.db, "the database file")->required()->type_name("FILE");
        if (changes)
            sub->add_option("--by", args.by, "who you are, for the audit (when the login user is not known)")
                ->type_name("NAME");
        if (target) {
            auto* byName = sub->add_option("--name", args.name, "the user's name")->type_name("\"LAST,FIRST\"");
            auto* byDuz = sub->add_option("--duz", args.duz, "the user's number")
                              ->type_name("N")
                              ->check(CLI::Range(std::int64_t { 1 }, INT64_MAX));
            byName->excludes(byDuz);
        }
        return sub;
    }

    std::int64_t findUser(Database& db, const UserArgs& args)
    {
        if (args.duz > 0) {
            if (!findUserByDuz(db, args.duz))
                throw std::runtime_error("no user with DUZ " + std::to_string(args.duz));
            return args.duz;
        }
        if (args.name.empty())
            throw UsageError("--name or --duz is required");
        const std::string name = vistaName(args.name);
        auto users = findUsersByName(db, name);
        if (users.empty())
            throw std::runtime_error("no user named " + name);
        if (users.size() > 1)
            throw std::runtime_error("more than one user is named " + name + "; use --duz");
        return users.front().duz;
    }

    // The site keeps an enabled manager, as the client's manager list does: demoting or disabling the last
    // one is refused. Runs inside the transaction of the change.
    void requireAnotherManager(Database& db, std::int64_t duz)
    {
        SQLite::Statement target(db.db(), "SELECT name, manager > 0 AND disabled = 0 FROM users WHERE duz = ?");
        target.bind(1, duz);
        if (!target.executeStep() || target.getColumn(1).getInt() == 0)
            return;
        SQLite::Statement others(db.db(), "SELECT COUNT(*) FROM users WHERE manager > 0 AND disabled = 0 AND duz <> ?");
        others.bind(1, duz);
        if (others.executeStep() && others.getColumn(0).getInt64() > 0)
            return;
        throw std::runtime_error(target.getColumn(0).getString() + " (DUZ " + std::to_string(duz)
            + ") is the site's last enabled manager; grant the manager level to another user first");
    }

    int runAdd(const UserArgs& args)
    {
        // Known before anything is read or written: a change nobody can be named for is not made.
        const std::string admin = args.admin();
        Database db(args.db);
        if (args.name.empty())
            throw UsageError("--name is required");
        const std::string name = vistaName(args.name);
        Code access("access code: ");
        Code verify("verify code: ");
        const std::int64_t duz
            = addUser(db, name, access.text(), verify.text(), args.manager ? 1 : 0, args.defaultForm);
        // Someone else chose this verify code, so its user must replace it before any work.
        setUserVerifyChange(db, duz, true);
        audit(db, admin, duz, "user added", args.manager ? "manager" : "clerk");
        std::cout << "added " << name << " (DUZ " << duz << ")" << (args.manager ? " as a manager" : "")
                  << "; the verify code must be changed at the first sign-on\n";
        return kExitOk;
    }

    int runPasswd(const UserArgs& args)
    {
        const std::string admin = args.admin();
        Database db(args.db);
        const std::int64_t duz = findUser(db, args);
        Code access("access code: ");
        Code verify("verify code: ");
        setUserCodes(db, duz, access.text(), verify.text());
        audit(db, admin, duz, "codes replaced");
        std::cout << "new codes set for DUZ " << duz << "; the verify code must be changed at the next sign-on\n";
        return kExitOk;
    }

    int runReset(const UserArgs& args)
    {
        const std::string admin = args.admin();
        Database db(args.db);
        const std::int64_t duz = findUser(db, args);
        Code verify("new verify code: ");
        resetUserVerifyCode(db, duz, verify.text());
        audit(db, admin, duz, "verify reset");
        std::cout << "verify code reset for DUZ " << duz << "; it must be changed at the next sign-on\n";
        return kExitOk;
    }

    int runManager(const UserArgs& args, bool on)
    {
        const std::string admin = args.admin();
        Database db(args.db);
        const std::int64_t duz = findUser(db, args);
        SQLite::Transaction transaction(db.db(), SQLite::TransactionBehavior::IMMEDIATE);
        if (!on)
            requireAnotherManager(db, duz);
        setUserManager(db, duz, on ? 1 : 0);
        audit(db, admin, duz, on ? "manager granted" : "manager revoked");
        transaction.commit();
        std::cout << "DUZ " << duz << (on ? " is now a manager\n" : " is no longer a manager\n");
        return kExitOk;
    }

    int runDisable(const UserArgs& args, bool disabled)
    {
        const std::string admin = args.admin();
        Database db(args.db);
        const std::int64_t duz = findUser(db, args);
        SQLite::Transaction transaction(db.db(), SQLite::TransactionBehavior::IMMEDIATE);
        if (disabled)
            requireAnotherManager(db, duz);
        setUserDisabled(db, duz, disabled);
        audit(db, admin, duz, disabled ? "user disabled" : "user enabled");
        transaction.commit();
        std::cout << "DUZ " << duz << (disabled ? " is disabled\n" : " is enabled\n");
        return kExitOk;
    }

    std::string verifyState(const UserRecord& user, const SiteSettings& site)
    {
        if (user.verifyChange)
            return "must change";
        if (!user.verifySetAt)
            return "set before expiry";
        if (site.verifyDays <= 0)
            return "never expires";
        const std::int64_t expires = *user.verifySetAt + static_cast<std::int64_t>(site.verifyDays) * 86400;
        if (expires <= systemSeconds())
            return "expired";
        return "expires " + utcText(expires).substr(0, 10);
    }

    int runList(const UserArgs& args)
    {
        Database db(args.db);
        const SiteSettings site = loadSiteSettings(db, Config {});
        std::cout << std::left << std::setw(6) << "DUZ" << std::setw(28) << "NAME" << std::setw(9) << "LEVEL"
                  << std::setw(10) << "STATE" << std::setw(22) << "VERIFY CODE"
                  << "LAST SIGN-ON\n";
        for (const auto& user : listUsers(db)) {
            std::cout << std::left << std::setw(6) << user.duz << std::setw(28) << user.name << std::setw(9)
                      << (user.managerLevel > 0 ? "manager" : "clerk") << std::setw(10)
                      << (user.disabled ? "disabled" : "active") << std::setw(22) << verifyState(user, site)
                      << (user.lastSignon.empty() ? "never" : user.lastSignon) << "\n";
        }
        return kExitOk;
    }

    int runAudit(const UserArgs& args, int last)
    {
        Database db(args.db);
        const auto events = securityEvents(db, last);
        // Oldest first, as a log reads.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            std::cout << it->at << "  " << std::left << std::setw(22) << it->address << std::setw(8)
                      << (it->duz > 0 ? std::to_string(it->duz) : std::string("-")) << it->event;
            if (!it->detail.empty())
                std::cout << ": " << it->detail;
            std::cout << "\n";
        }
        return kExitOk;
    }

} // namespace

namespace {

    struct AuditArgs {
        std::string db;
        std::string patient;
        std::string name;
        std::int64_t duz = 0;
        std::string from;
        std::string to;
    };

    // An ID/HRN as the client shows it, or the patient's key.
    std::int64_t findPatient(Database& db, const std::string& typed, std::string& shown)
    {
        const std::string text = vistaName(typed);
        const bool key
            = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
        SQLite::Statement query(db.db(),
            key ? "SELECT id, hrn, name FROM patients WHERE id = ?"
                : "SELECT id, hrn, name FROM patients WHERE hrn = ?");
        if (key)
            query.bind(1, static_cast<std::int64_t>(std::stoll(text)));
        else
            query.bind(1, text);
        if (!query.executeStep())
            throw std::runtime_error("no patient has the ID/HRN or key " + log::printable(typed));
        shown
            = "patient " + query.getColumn(1).getString() + " (" + log::printable(query.getColumn(2).getString()) + ")";
        return query.getColumn(0).getInt64();
    }

    int runAuditReport(const AuditArgs& args)
    {
        if (args.patient.empty() && args.name.empty() && args.duz == 0)
            throw UsageError("name a patient (--patient) or a user (--user or --duz)");
        AuditQuery query;
        for (const auto& [typed, end, out] :
            { std::tuple { &args.from, false, &query.from }, std::tuple { &args.to, true, &query.to } }) {
            if (typed->empty())
                continue;
            const std::optional<std::string> when = auditTime(*typed, end);
            if (!when)
                throw UsageError("\"" + *typed + "\" is no time; write YYYY-MM-DD or YYYY-MM-DDTHH:MM (UTC)");
            *out = *when;
        }
        Database db(args.db);
        std::string about;
        if (!args.patient.empty())
            query.patient = findPatient(db, args.patient, about);
        if (args.duz > 0 || !args.name.empty()) {
            UserArgs who;
            who.name = args.name;
            who.duz = args.duz;
            query.duz = findUser(db, who);
            const auto user = findUserByDuz(db, query.duz);
            about += std::string(about.empty() ? "" : " by ") + "user " + log::printable(user ? user->name : "")
                + " (DUZ " + std::to_string(query.duz) + ")";
        }
        const std::vector<AuditEvent> events = auditReport(db, query);
        std::cout << "audit of " << about << ", " << (query.from.empty() ? std::string("the beginning") : query.from)
                  << " to " << (query.to.empty() ? std::string("now") : query.to) << " (UTC): " << events.size()
                  << (events.size() == 1 ? " event\n" : " events\n");
        for (const AuditEvent& e : events)
            std::cout << e.at << "  " << std::left << std::setw(28) << e.user << std::setw(16) << e.where
                      << std::setw(15) << e.action << e.detail << "\n";
        return kExitOk;
    }

} // namespace

void addAuditCommand(CLI::App& app, CommandRun& chosen)
{
    auto args = std::make_shared<AuditArgs>();
    CLI::App* audit = app.add_subcommand("audit",
        "report every load, save, refused save and search of a patient or a user, with the user's sign-ons and "
        "changes, in time order");
    audit->add_option("--db", args->db, "the database file")->required()->type_name("FILE");
    audit->add_option("--patient", args->patient, "the patient's ID/HRN (or key)")->type_name("ID");
    auto* byName = audit->add_option("--user", args->name, "the user's name")->type_name("\"LAST,FIRST\"");
    auto* byDuz = audit->add_option("--duz", args->duz, "the user's number")
                      ->type_name("N")
                      ->check(CLI::Range(std::int64_t { 1 }, INT64_MAX));
    byName->excludes(byDuz);
    audit->add_option("--from", args->from, "from this time on (UTC)")->type_name("YYYY-MM-DD[THH:MM]");
    audit->add_option("--to", args->to, "up to this time (UTC; a day counts whole)")->type_name("YYYY-MM-DD[THH:MM]");
    audit->callback([&chosen, args] { chosen = [args] { return runAuditReport(*args); }; });
}

void addUserCommands(CLI::App& app, CommandRun& chosen)
{
    CLI::App* user = app.add_subcommand("user", "add and administer users");
    user->require_subcommand(1);
    auto args = std::make_shared<UserArgs>();

    CLI::App* add
        = userCommand(*user, "add", "add a user; reads the access and then the verify code from stdin", *args, false);
    add->add_option("--name", args->name, "the user's name")->required()->type_name("\"LAST,FIRST\"");
    add->add_flag("--manager", args->manager, "give the manager level");
    add->add_option("--default-form", args->defaultForm, "the form the user starts with")->type_name("NAME");
    add->add_flag("--must-change", args->mustChange, "the user changes the verify code at the first sign-on (always)");
    add->callback([&chosen, args] { chosen = [args] { return runAdd(*args); }; });

    userCommand(
        *user, "passwd", "replace both codes (read from stdin); the verify code must be changed next", *args, true)
        ->callback([&chosen, args] { chosen = [args] { return runPasswd(*args); }; });
    userCommand(
        *user, "reset", "set a new verify code (read from stdin) that must be changed at the next sign-on", *args, true)
        ->callback([&chosen, args] { chosen = [args] { return runReset(*args); }; });

    CLI::App* manager = userCommand(*user, "manager", "give the manager level (--off takes it away)", *args, true);
    manager->add_flag("--off", args->off, "take the manager level away");
    manager->callback([&chosen, args] { chosen = [args] { return runManager(*args, !args->off); }; });
    userCommand(*user, "grant-manager", "give the manager level", *args, true)->callback([&chosen, args] {
        chosen = [args] { return runManager(*args, true); };
    });
    userCommand(*user, "revoke-manager", "take the manager level away", *args, true)->callback([&chosen, args] {
        chosen = [args] { return runManager(*args, false); };
    });

    CLI::App* disable = userCommand(*user, "disable", "refuse the user's sign-ons (--off enables again)", *args, true);
    disable->add_flag("--off", args->off, "enable the user again");
    disable->callback([&chosen, args] { chosen = [args] { return runDisable(*args, !args->off); }; });
    userCommand(*user, "enable", "let a disabled user sign on again", *args, true)->callback([&chosen, args] {
        chosen = [args] { return runDisable(*args, false); };
    });

    userCommand(*user, "list", "list the users with their level, state and verify-code age", *args, false, false)
        ->callback([&chosen, args] { chosen = [args] { return runList(*args); }; });

    auto last = std::make_shared<int>(50);
    CLI::App* audit = userCommand(*user, "audit",
        "show the latest sign-ons, failed sign-ons and user changes (never codes)", *args, false, false);
    audit->add_option("--last", *last, "how many rows (50)")->type_name("N")->check(CLI::Range(1, 1000000));
    audit->callback([&chosen, args, last] { chosen = [args, last] { return runAudit(*args, *last); }; });
}

} // namespace server
