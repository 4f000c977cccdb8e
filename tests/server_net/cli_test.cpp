// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/server_net/harness.h"

#include "server/database.h"
#include "server/registration.h"
#include "server/securityaudit.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace servertest;
using Lines = std::vector<std::string>;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1; // the child's standard output
};

// Starts zelregd with `args`; `input` is written to its standard input, which is then closed. With `withErrors`
// standard error goes to the same pipe as standard output.
Child spawn(const std::vector<std::string>& args, const std::string& input, bool withErrors = false)
{
    // Everything the child needs is built before fork: only exec-safe calls may follow it.
    std::string program = ZELREGD_PATH;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        if (withErrors)
            dup2(out[1], STDERR_FILENO);
        close(in[1]);
        close(out[0]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty())
        (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    return { pid, out[0] };
}

// Reads the child's output until a newline or end of stream, waiting at most `bound` in total.
std::string readLine(int fd, int boundMs = 20000)
{
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, boundMs) <= 0 || read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

int finish(Child& child, std::string* output = nullptr)
{
    std::string all;
    for (std::string line = readLine(child.out); !line.empty(); line = readLine(child.out))
        all += line;
    if (output)
        *output = all;
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& args, const std::string& input = {}, std::string* output = nullptr)
{
    Child child = spawn(args, input);
    return finish(child, output);
}

// Runs zelregd and gives its exit status with standard output and error together.
std::pair<int, std::string> runAll(const std::vector<std::string>& args, const std::string& input = {})
{
    Child child = spawn(args, input, true);
    std::string output;
    const int status = finish(child, &output);
    return { status, output };
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string tempPath(const char* name)
{
    static int counter = 0;
    return (std::filesystem::temp_directory_path()
        / ("zelregd-cli-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + name))
        .string();
}

TEST(Cli, UsageErrorsExitTwo)
{
    const std::vector<std::vector<std::string>> wrong = { { "bogus" }, { "serve" }, { "serve", "--db" },
        { "serve", "--db", "x", "--port", "70000" }, { "user", "frob" }, { "init", "--db", "x", "--unknown" } };
    for (const auto& args : wrong)
        EXPECT_EQ(run(args), 2) << args.front();
    for (const char* asked : { "--help", "-h", "help" }) {
        std::string help;
        EXPECT_EQ(run({ asked }, {}, &help), 0) << asked;
        EXPECT_NE(help.find("zelregd serve --db FILE"), std::string::npos) << asked;
    }
}

TEST(Cli, InitUsersAndServe)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--cheap-hashes" }), 0);
    EXPECT_EQ(run({ "init", "--db", db }), 1) << "init must not overwrite a database";

    std::string added;
    ASSERT_EQ(run({ "user", "add", "--db", db, "--name", "TEST,TINA" }, "tina.ac1\ntina!VC1\n", &added), 0);
    EXPECT_EQ(added.find("tina"), std::string::npos) << "codes must not be echoed: " << added;
    EXPECT_EQ(run({ "user", "add", "--db", db, "--name", "OTHER,OLGA" }, "tina.ac1\nolga!VC1\n"), 1)
        << "a duplicate access code must be refused";
    EXPECT_EQ(run({ "user", "add", "--db", db, "--name", "SHORT,SAM" }, "only-one-line\n"), 2);
    EXPECT_EQ(run({ "user", "manager", "--db", db, "--name", "TEST,TINA" }), 0);
    EXPECT_EQ(run({ "user", "disable", "--db", db, "--name", "NOBODY,NED" }), 1);

    Child server = spawn({ "serve", "--db", db, "--port", "0" }, {});
    const std::string line = readLine(server.out);
    const std::string prefix = "zelregd listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const auto port = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
    {
        TestClient client(port);
        Lines av = client.signOn("tina.ac1", "tina!VC1");
        ASSERT_GE(av.size(), 3u);
        EXPECT_EQ(av[2], "1") << "a user added by an administrator changes the verify code first";
    }
    {
        // A live client must not keep the server from stopping.
        TestClient idle(port);
        ASSERT_TRUE(idle.connect());
        kill(server.pid, SIGTERM);
        EXPECT_TRUE(idle.closesSilently());
    }
    EXPECT_EQ(finish(server), 0);

    ASSERT_EQ(run({ "user", "passwd", "--db", db, "--name", "TEST,TINA" }, "tina.ac2\ntina!VC2\n"), 0);
    Child again = spawn({ "serve", "--db", db, "--port", "0" }, {});
    const std::string line2 = readLine(again.out);
    ASSERT_EQ(line2.rfind(prefix, 0), 0u) << line2;
    {
        TestClient client(static_cast<unsigned short>(std::stoi(line2.substr(prefix.size()))));
        Lines av = client.signOn("tina.ac2", "tina!VC2");
        ASSERT_GE(av.size(), 3u);
        EXPECT_EQ(av[2], "1") << "codes set by passwd must be changed at the next sign-on";
    }
    kill(again.pid, SIGINT);
    EXPECT_EQ(finish(again), 0);
    std::filesystem::remove(db);
}

TEST(Cli, ServeFailsClearlyWithoutADatabase)
{
    std::string output;
    EXPECT_EQ(run({ "serve", "--db", tempPath("-missing.db"), "--port", "0" }, {}, &output), 1);
    EXPECT_EQ(output.find("listening"), std::string::npos);
}

TEST(Cli, HelpAndVersion)
{
    auto [status, version] = runAll({ "--version" });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version.rfind("zelregd ", 0), 0u) << version;
    EXPECT_NE(version.find(" (commit "), std::string::npos) << version; // which build, not the release alone
    auto [userStatus, userHelp] = runAll({ "user", "--help" });
    EXPECT_EQ(userStatus, 0);
    for (const char* command :
        { "add", "list", "disable", "enable", "reset", "grant-manager", "revoke-manager", "audit" })
        EXPECT_TRUE(contains(userHelp, command)) << command << " missing from:\n" << userHelp;
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({ "user" }), 2);
    EXPECT_EQ(run({ "user", "disable", "--db", "x", "--name", "A,B", "--duz", "3" }), 2) << "name and DUZ exclude";
    EXPECT_EQ(run({ "user", "list" }), 2) << "--db is required";
}

TEST(Cli, CodesThatBreakARuleAreRefusedWithTheRule)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--cheap-hashes" }), 0);
    struct Case {
        const char* label;
        std::string input;
        std::string rule;
    };
    const Case cases[] = {
        { "shortAccess", "AB\nGood!Code1\n", "6 to 20" },
        { "longAccess", std::string(21, 'a') + "\nGood!Code1\n", "6 to 20" },
        { "caretInAccess", "abc^def1\nGood!Code1\n", "other than '^', ';' and ':'" },
        { "shortVerify", "good.access\nverify\n", "Enter 8-20 characters" },
        { "plainVerify", "good.access\nverifyverify\n", "must be a mix" },
        { "semicolonVerify", "good.access\nGood;Code1\n", "Enter 8-20 characters" },
        { "sameCodes", "Same!Code1\nSame!Code1\n", "different than the ACCESS CODE" },
    };
    for (const auto& c : cases) {
        auto [status, output] = runAll({ "user", "add", "--db", db, "--name", "RULE,RITA" }, c.input);
        EXPECT_EQ(status, 1) << c.label;
        EXPECT_TRUE(contains(output, c.rule)) << c.label << ": " << output;
    }
    std::string listed;
    ASSERT_EQ(run({ "user", "list", "--db", db }, {}, &listed), 0);
    EXPECT_FALSE(contains(listed, "RULE,RITA")) << listed;
    std::filesystem::remove(db);
}

TEST(Cli, AdministeringUsersIsListedAndAudited)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--cheap-hashes" }), 0);
    ASSERT_EQ(run({ "user", "add", "--db", db, "--name", "ADMIN,ANN" }, "ann.access1\nAnn!Verify1\n"), 0);
    ASSERT_EQ(
        run({ "user", "add", "--db", db, "--name", "CLERK,CAL", "--must-change" }, "cal.access1\nCal!Verify1\n"), 0);
    auto listing = [&] {
        std::string out;
        EXPECT_EQ(run({ "user", "list", "--db", db }, {}, &out), 0);
        return out;
    };
    auto lineOf = [](const std::string& text, const std::string& name) {
        const auto at = text.find(name);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    std::string ann = lineOf(listing(), "ADMIN,ANN");
    EXPECT_TRUE(contains(ann, "clerk") && contains(ann, "active") && contains(ann, "must change")) << ann;

    ASSERT_EQ(run({ "user", "grant-manager", "--db", db, "--name", "ADMIN,ANN" }), 0);
    ASSERT_EQ(run({ "user", "disable", "--db", db, "--name", "CLERK,CAL" }), 0);
    std::string after = listing();
    EXPECT_TRUE(contains(lineOf(after, "ADMIN,ANN"), "manager")) << after;
    EXPECT_TRUE(contains(lineOf(after, "CLERK,CAL"), "disabled")) << after;

    // The site keeps an enabled manager: the last one is neither demoted nor disabled (a disabled manager
    // does not count).
    auto [last, lastText] = runAll({ "user", "revoke-manager", "--db", db, "--name", "ADMIN,ANN" });
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(contains(lastText, "ADMIN,ANN (DUZ ")) << lastText;
    EXPECT_TRUE(contains(lastText, "last enabled manager; grant the manager level to another user first")) << lastText;
    ASSERT_EQ(run({ "user", "enable", "--db", db, "--name", "CLERK,CAL" }), 0);
    ASSERT_EQ(run({ "user", "manager", "--db", db, "--name", "CLERK,CAL" }), 0);
    ASSERT_EQ(run({ "user", "revoke-manager", "--db", db, "--name", "ADMIN,ANN" }), 0);
    after = listing();
    EXPECT_TRUE(contains(lineOf(after, "ADMIN,ANN"), "clerk")) << after;
    EXPECT_TRUE(contains(lineOf(after, "CLERK,CAL"), "manager")) << after;
    EXPECT_TRUE(contains(lineOf(after, "CLERK,CAL"), "active")) << after;
    for (const std::vector<std::string>& refused :
        { std::vector<std::string> { "user", "disable", "--db", db, "--name", "CLERK,CAL" },
            { "user", "manager", "--db", db, "--name", "CLERK,CAL", "--off" },
            { "user", "revoke-manager", "--db", db, "--name", "CLERK,CAL" } })
        EXPECT_EQ(run(refused), 1) << refused[1];
    EXPECT_TRUE(contains(lineOf(listing(), "CLERK,CAL"), "manager")) << listing();
    ASSERT_EQ(run({ "user", "disable", "--db", db, "--name", "CLERK,CAL", "--off" }), 0);

    auto [weak, weakText] = runAll({ "user", "reset", "--db", db, "--name", "ADMIN,ANN" }, "weak\n");
    EXPECT_EQ(weak, 1);
    EXPECT_TRUE(contains(weakText, "Enter 8-20 characters")) << weakText;
    ASSERT_EQ(run({ "user", "reset", "--db", db, "--name", "ADMIN,ANN" }, "Reset!Code2\n"), 0);
    EXPECT_EQ(run({ "user", "reset", "--db", db, "--name", "NOBODY,NED" }, "Reset!Code2\n"), 1);

    server::Database database(db);
    const auto events = server::securityEvents(database, 20);
    std::vector<std::string> names;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        names.push_back(it->event);
        EXPECT_EQ(it->address.rfind("console:", 0), 0u) << it->address;
        EXPECT_GT(it->duz, 0);
    }
    EXPECT_EQ(names,
        (std::vector<std::string> { "user added", "user added", "manager granted", "user disabled", "user enabled",
            "manager granted", "manager revoked", "user enabled", "verify reset" }));
    std::string shown;
    ASSERT_EQ(run({ "user", "audit", "--db", db, "--last", "2" }, {}, &shown), 0);
    EXPECT_TRUE(contains(shown, "user enabled") && contains(shown, "verify reset")) << shown;
    EXPECT_FALSE(contains(shown, "manager revoked")) << shown;
    EXPECT_LT(shown.find("user enabled"), shown.find("verify reset")) << "oldest first: " << shown;
    EXPECT_FALSE(contains(shown, "Reset!Code2") || contains(shown, "ann.access1")) << shown;
    std::filesystem::remove(db);
}

// The security officer's report on the command line: a patient's or a user's events, oldest first.
TEST(Cli, AuditReportsAPatientOrAUser)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--demo", "--demo-patients", "20", "--cheap-hashes" }), 0);
    std::string hrn, name, clerk;
    {
        server::Database database(db);
        SQLite::Statement first(database.db(), "SELECT id, hrn, name FROM patients ORDER BY id LIMIT 1");
        ASSERT_TRUE(first.executeStep());
        const std::string key = first.getColumn(0).getString();
        hrn = first.getColumn(1).getString();
        name = first.getColumn(2).getString();
        SQLite::Statement user(database.db(), "SELECT duz, name FROM users WHERE manager = 0 LIMIT 1");
        ASSERT_TRUE(user.executeStep());
        server::UserInfo info;
        info.duz = user.getColumn(0).getInt64();
        info.name = clerk = user.getColumn(1).getString();
        server::RegSession session;
        const auto lit = [](const std::string& value) { return literal(value); };
        server::runRegistration(database, info, session, "QZ REG ALIST", { lit(""), lit("2:^" + name + "^^") });
        server::runRegistration(database, info, session, "QZ REG GPD", { lit("ADMISSION^" + key + "^") });
        xwb::Param list { xwb::ParamType::List, {}, { { "1", "REMARKS^.091^SEEN BY THE OFFICER^" + key } } };
        ASSERT_EQ(server::runRegistration(database, info, session, "QZ REG SAVE", { list }).kind,
            server::ProcResult::Kind::Array);
    }
    std::string lower = hrn;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string patient;
    ASSERT_EQ(run({ "audit", "--db", db, "--patient", lower, "--from", "2000-01-01" }, {}, &patient), 0);
    EXPECT_EQ(
        patient.rfind("audit of patient " + hrn + " (" + name + "), 2000-01-01T00:00:00Z to now (UTC): 3 events\n", 0),
        0u)
        << patient;
    const auto search = patient.find(" search ");
    const auto load = patient.find(" load ");
    const auto edit = patient.find("REMARKS: SEEN BY THE OFFICER");
    EXPECT_TRUE(search != std::string::npos && load != std::string::npos && edit != std::string::npos) << patient;
    EXPECT_TRUE(search < load && load < edit) << "oldest first: " << patient;
    EXPECT_TRUE(contains(patient, clerk)) << patient;

    std::string user;
    ASSERT_EQ(run({ "audit", "--db", db, "--user", clerk, "--to", "2999-12-31" }, {}, &user), 0);
    EXPECT_TRUE(contains(user, " search ") && contains(user, " load ") && contains(user, " edit ")) << user;
    std::string none;
    ASSERT_EQ(run({ "audit", "--db", db, "--user", clerk, "--to", "2000-01-01" }, {}, &none), 0);
    EXPECT_TRUE(contains(none, ": 0 events")) << none;

    EXPECT_EQ(run({ "audit", "--db", db }), 2) << "a patient or a user is required";
    EXPECT_EQ(run({ "audit", "--db", db, "--patient", hrn, "--from", "last week" }), 2);
    EXPECT_EQ(run({ "audit", "--db", db, "--user", "A,B", "--duz", "1" }), 2);
    EXPECT_EQ(run({ "audit", "--db", db, "--patient", "Z9999999" }), 1);
    std::filesystem::remove(db);
}

// Names on the command line are VistA's: upper case, whatever case was typed.
TEST(Cli, UserNamesMatchWhateverTheCase)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--cheap-hashes" }), 0);
    std::string added;
    ASSERT_EQ(run({ "user", "add", "--db", db, "--name", " Lower,Lucy " }, "lucy.access1\nLucy!Verify1\n", &added), 0);
    EXPECT_TRUE(contains(added, "added LOWER,LUCY (DUZ ")) << added;
    for (const char* typed : { "lower,lucy", "LOWER,LUCY", "Lower,Lucy" })
        EXPECT_EQ(run({ "user", "grant-manager", "--db", db, "--name", typed }), 0) << typed;
    // A name kept otherwise by an older build is found too.
    {
        server::Database database(db);
        database.db().exec("INSERT INTO users (name, access_key, verify_hash) VALUES ('Old,Otto', 'k1', 'h1')");
    }
    EXPECT_EQ(run({ "user", "disable", "--db", db, "--name", "OLD,OTTO" }), 0);
    std::string listed;
    ASSERT_EQ(run({ "user", "list", "--db", db }, {}, &listed), 0);
    EXPECT_TRUE(contains(listed, "LOWER,LUCY")) << listed;
    EXPECT_FALSE(contains(listed, "Lower,Lucy")) << listed;
    std::filesystem::remove(db);
}

// The audit names the person at the keyboard: --by, else the user who ran sudo (runuser keeps it).
TEST(Cli, TheAuditNamesTheAdministrator)
{
    const std::string db = tempPath(".db");
    ASSERT_EQ(run({ "init", "--db", db, "--cheap-hashes" }), 0);
    ASSERT_EQ(
        run({ "user", "add", "--db", db, "--name", "AUDIT,ADA", "--by", "carol" }, "ada.access1\nAda!Verify1\n"), 0);
    setenv("SUDO_USER", "bob", 1);
    const int bySudo = run({ "user", "grant-manager", "--db", db, "--name", "AUDIT,ADA" });
    const int byName = run({ "user", "reset", "--db", db, "--name", "AUDIT,ADA", "--by", " dave " }, "Reset!Code9\n");
    unsetenv("SUDO_USER");
    EXPECT_EQ(bySudo, 0);
    EXPECT_EQ(byName, 0);
    EXPECT_EQ(runAll({ "user", "disable", "--db", db, "--name", "AUDIT,ADA", "--by", "x\x1by" }).first, 2);
    server::Database database(db);
    const auto events = server::securityEvents(database, 10);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].address + " " + events[2].event, "console:carol user added");
    EXPECT_EQ(events[1].address + " " + events[1].event, "console:bob manager granted");
    EXPECT_EQ(events[0].address + " " + events[0].event, "console:dave verify reset");
    std::filesystem::remove(db);
}

} // namespace
