// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "buildinfo/buildinfo.h"
#include "server/config.h"
#include "server/configfile.h"
#include "server/database.h"
#include "server/listener.h"
#include "server/maintenance.h"
#include "server/seed.h"
#include "server/usercommands.h"
#include "server/userstore.h"

#include <CLI/CLI.hpp>
#include <SQLiteCpp/Exception.h>
#include <asio.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using server::CommandRun;
using server::UsageError;

constexpr const char* kSynopsis = R"(usage:
  zelregd init --db FILE [--demo] [--demo-patients N] [--cheap-hashes]
  zelregd serve --db FILE [--listen ADDR] [--port N] [--threads N] [--max-sessions N]
                [--cipher-table FILE] [--broker-timeout SECONDS] [--lockout-attempts N]
                [--lockout-minutes M] [--lockout-delay MS] [--lockout-address-attempts N]
                [--slowdown-max SECONDS] [--verify-days D] [--hash-concurrency N]
                [--verbose] [--tls-cert FILE --tls-key FILE] [--max-waiting N]
                [--max-waiting-per-address N] [--signon-deadline SECONDS] [--message-deadline SECONDS]
  zelregd serve --config FILE [OPTIONS]
  zelregd backup --db FILE --to COPY
  zelregd check --db FILE
  zelregd user add --db FILE --name "LAST,FIRST" [--manager] [--default-form NAME] [--by ADMIN]
  zelregd user passwd|reset --db FILE (--name "LAST,FIRST" | --duz N) [--by ADMIN]
  zelregd user grant-manager|revoke-manager|disable|enable --db FILE (--name "LAST,FIRST" | --duz N)
                [--by ADMIN]
  zelregd user manager|disable --db FILE (--name "LAST,FIRST" | --duz N) [--off] [--by ADMIN]
  zelregd user list --db FILE
  zelregd user audit --db FILE [--last N]
  zelregd audit --db FILE (--patient ID | --user "LAST,FIRST" | --duz N) [--from WHEN] [--to WHEN]

init creates a database (schema, field dictionary, reference data and the standard forms ADMISSION,
DEMOGRAPHICS and NEXT OF KIN; --demo adds demo users, insurers and patients and prints the demo sign-on
codes). --cheap-hashes uses the smallest Argon2id cost: tests only.
serve answers the broker protocol; --port 0 picks a free port. Once it accepts connections it prints
"zelregd listening on ADDR:PORT". SIGINT or SIGTERM stops it. The lock-out options override the
database's settings: 5 failed sign-ons with one access code from one address lock that code there for
10 minutes, 50 from one address whatever the codes lock the address; an access code is never locked
everywhere, but past 5 failures its wrong answers wait 1 s, doubling up to --slowdown-max (30 s). The
failure that locks answers after --lockout-delay (5000 ms). A verify code must be changed after
--verify-days (the settings row verify_days, 90 unless the site set it; 0: never). --tls-cert and
--tls-key (PEM) serve the same protocol inside TLS 1.2 or later; plain TCP is the default.
--max-waiting caps the sessions not signed on yet (when the places run out, the address holding the
most of them loses its oldest; signed-on sessions are never closed for room), --max-waiting-per-address
those of one client address (0: no cap of its own); a session must sign on within --signon-deadline of connecting (keep-alives do not extend
it), and a message must arrive whole within --message-deadline of its first byte.
serve --config FILE reads the options from FILE, one "name = value" per line ("verbose = true" for a
flag); options on the command line win. backup copies the database while the server runs; check runs
SQLite's integrity check and exits 1 when it finds a problem.
user add, passwd and reset read the codes (access code first) as lines from standard input, never
from the command line. A user added, or given codes, by an administrator must change the verify code
at the next sign-on. Access codes have 6 to 20 characters; verify codes 8 to 20, with at least three
of upper case, lower case, digits and punctuation; neither may hold ^ ; : or control characters.
Names match in any case (VistA keeps them in upper case). The security audit names the administrator:
--by ADMIN, else SUDO_USER, else the login user, else the account running the command (a system
account such as zelregd needs --by). The last enabled manager is neither demoted nor disabled.
audit reports, oldest first, every load, save, refused save and search of a patient (searches that
showed the patient among ten or fewer) or of a user, and the user's sign-ons and changes from the
security audit; --from and --to take YYYY-MM-DD or YYYY-MM-DDTHH:MM in UTC (a --to day counts whole).
)";

// Init's options.
void addInitCommand(CLI::App& app, CommandRun& chosen)
{
    struct Args {
        std::string db;
        bool demo = false;
        std::optional<std::int64_t> demoPatients;
        bool cheapHashes = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* init = app.add_subcommand("init", "create a database");
    init->add_option("--db", args->db, "the database file to create")->required()->type_name("FILE");
    init->add_flag("--demo", args->demo, "add demo users, insurers and patients");
    init->add_option("--demo-patients", args->demoPatients, "how many demo patients (2000)")
        ->type_name("N")
        ->check(CLI::Range(std::int64_t { 0 }, std::int64_t { 10000000 }));
    init->add_flag("--cheap-hashes", args->cheapHashes, "the smallest Argon2id cost: tests only");
    init->callback([&chosen, args] {
        chosen = [args] {
            if (args->demoPatients && !args->demo)
                throw UsageError("--demo-patients needs --demo");
            server::InitOptions options;
            options.demo = args->demo;
            options.demoPatients = args->demoPatients.value_or(options.demoPatients);
            options.cheapHashes = args->cheapHashes;
            server::InitResult result = server::initDatabase(args->db, options);
            if (options.cheapHashes && !options.demo) {
                server::Database db(args->db);
                server::setHashCost(db, server::HashCost::minimum());
            }
            std::cout << "created " << args->db << ": " << result.counts.fields << " fields, "
                      << result.counts.pointerEntries << " pointer entries, " << result.counts.zipCodes
                      << " ZIP codes, " << result.forms << " forms";
            if (options.demo)
                std::cout << ", " << result.patients << " demo patients";
            std::cout << "\n";
            for (const auto& code : result.demoCodes)
                std::cout << "demo " << code.role << " " << code.name << ": access code " << code.access
                          << ", verify code " << code.verify << "\n";
            return kExitOk;
        };
    });
}

// Every option of serve, in one place; each fills the Config the listener gets.
struct ServeArgs {
    server::Config config;
    std::optional<std::int64_t> brokerTimeoutSeconds;
    std::optional<std::int64_t> lockoutMinutes;
    std::optional<std::int64_t> slowDownMaxSeconds;
    std::int64_t lockoutDelayMs = 0;
    std::int64_t signonDeadlineSeconds = 180;
    std::int64_t messageDeadlineSeconds = 30;
};

void addServeOptions(CLI::App& serve, ServeArgs& args)
{
    server::Config& c = args.config;
    args.lockoutDelayMs = c.lockoutDelay.count();
    serve.add_option("--db", c.dbPath, "the database file")->required()->type_name("FILE");
    serve.add_option("--listen", c.listenAddress, "the address to listen on (127.0.0.1)")->type_name("ADDR");
    serve.add_option("--port", c.port, "the port; 0 picks a free one (9200)")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    serve.add_option("--threads", c.threads, "network threads")->type_name("N")->check(CLI::Range(1, 256));
    serve.add_option("--max-sessions", c.maxSessions, "connections served at once (500)")
        ->type_name("N")
        ->check(CLI::Range(1, 100000));
    serve.add_option("--cipher-table", c.cipherTablePath, "the sign-on cipher's pad (the community pad)")
        ->type_name("FILE");
    serve.add_option("--broker-timeout", args.brokerTimeoutSeconds, "idle seconds before a session is closed")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t { 1 }, std::int64_t { 86400 }));
    serve.add_option("--lockout-attempts", c.lockoutAttempts, "failed sign-ons that lock (5)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000));
    serve.add_option("--lockout-minutes", args.lockoutMinutes, "how long a lock lasts (10)")
        ->type_name("M")
        ->check(CLI::Range(std::int64_t { 1 }, std::int64_t { 100000 }));
    serve.add_option("--lockout-delay", args.lockoutDelayMs, "delay of the reply that locks (5000)")
        ->type_name("MS")
        ->check(CLI::Range(std::int64_t { 0 }, std::int64_t { 60000 }));
    serve
        .add_option("--lockout-address-attempts", c.lockoutAddressAttempts,
            "failed sign-ons from one address, whatever the codes, that lock it (50)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000));
    serve
        .add_option("--slowdown-max", args.slowDownMaxSeconds,
            "longest wait of a wrong answer for an access code under guessing (30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t { 1 }, std::int64_t { 3600 }));
    serve.add_option("--verify-days", c.verifyDays, "verify-code lifetime in days; 0: never (90)")
        ->type_name("D")
        ->check(CLI::Range(0, 100000));
    serve.add_option("--hash-concurrency", c.hashConcurrency, "Argon2id computations at once (the cores, 2 to 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    serve.add_flag("--verbose", c.verbose, "log each call's name (never its parameters)");
    serve.add_option("--tls-cert", c.tlsCertPath, "serve inside TLS 1.2+ with this certificate chain (PEM)")
        ->type_name("FILE");
    serve.add_option("--tls-key", c.tlsKeyPath, "the certificate's private key (PEM)")->type_name("FILE");
    serve.add_option("--max-waiting", c.maxWaitingSessions, "sessions not signed on yet (the session cap)")
        ->type_name("N")
        ->check(CLI::Range(1, 100000));
    serve
        .add_option("--max-waiting-per-address", c.maxWaitingPerAddress,
            "of them, from one client address; beyond it its oldest is closed (0: no cap of its own)")
        ->type_name("N")
        ->check(CLI::Range(0, 100000));
    serve.add_option("--signon-deadline", args.signonDeadlineSeconds, "seconds from connect to sign-on (180)")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t { 1 }, std::int64_t { 86400 }));
    serve.add_option("--message-deadline", args.messageDeadlineSeconds, "seconds for one message to arrive (30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(std::int64_t { 1 }, std::int64_t { 3600 }));
}

int runServe(ServeArgs& args)
{
    server::Config config = args.config;
    if (args.brokerTimeoutSeconds)
        config.brokerTimeout = std::chrono::seconds(*args.brokerTimeoutSeconds);
    if (args.lockoutMinutes)
        config.lockoutSeconds = *args.lockoutMinutes * 60;
    config.lockoutDelay = std::chrono::milliseconds(args.lockoutDelayMs);
    if (args.slowDownMaxSeconds)
        config.slowDownMax = std::chrono::seconds(*args.slowDownMaxSeconds);
    // Every hash runs on a worker; a few more workers keep the lock-out writes moving while all hash.
    config.workerThreads = std::max(config.workerThreads, config.hashConcurrency + 4);
    config.signonDeadline = std::chrono::seconds(args.signonDeadlineSeconds);
    config.messageDeadline = std::chrono::seconds(args.messageDeadlineSeconds);

    // Open once before listening, so a missing or unusable file fails here and not at the first client.
    {
        server::Database probe(config.dbPath);
        (void)probe.schemaVersion();
    }
    server::Listener listener(config);
    asio::io_context signals;
    asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const asio::error_code& error, int) {
        if (!error)
            listener.stop();
    });
    listener.start();
    std::cout << "zelregd listening on " << listener.address() << ":" << listener.port() << std::endl;
    std::thread signalThread([&] { signals.run(); });
    listener.wait();
    signals.stop();
    signalThread.join();
    std::cerr << "zelregd: stopped\n";
    return kExitOk;
}

void addServeCommand(CLI::App& app, CommandRun& chosen)
{
    auto args = std::make_shared<ServeArgs>();
    CLI::App* serve = app.add_subcommand("serve", "answer the broker protocol");
    addServeOptions(*serve, *args);
    serve->callback([&chosen, args] { chosen = [args] { return runServe(*args); }; });
}

int run(int argc, char** argv)
{
    CLI::App app("zelregd: the reference VistA registration server", "zelregd");
    app.footer(kSynopsis);
    app.set_version_flag("--version", buildinfo::versionLine("zelregd"));
    app.require_subcommand(1);
    CommandRun chosen;
    // "zelregd help" printed the usage before the option parser came; scripts may still say it.
    CLI::App* help = app.add_subcommand("help", "show this help");
    help->callback([&chosen, &app] {
        chosen = [&app] {
            std::cout << app.help();
            return kExitOk;
        };
    });
    addInitCommand(app, chosen);
    addServeCommand(app, chosen);
    server::addUserCommands(app, chosen);
    server::addAuditCommand(app, chosen);
    server::addMaintenanceCommands(app, chosen);
    if (argc < 2) {
        std::cout << app.help();
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zelregd: " << e.what() << "\n(zelregd --help shows the usage)\n";
        return kExitUsage;
    }
    if (!chosen)
        throw UsageError("no command given");
    return chosen();
}

} // namespace

int main(int argc, char** argv)
{
    server::configureSqliteForServer();
    try {
        // serve --config FILE: the file's options join the command line before it is parsed.
        std::vector<std::string> words = server::expandConfigFile(std::vector<std::string>(argv, argv + argc));
        std::vector<char*> pointers;
        pointers.reserve(words.size());
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return run(static_cast<int>(words.size()), pointers.data());
    } catch (const UsageError& e) {
        std::cerr << "zelregd: " << e.what() << "\n(zelregd --help shows the usage)\n";
        return kExitUsage;
    } catch (const SQLite::Exception& e) {
        std::cerr << "zelregd: database error: " << e.what() << "\n";
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "zelregd: " << e.what() << "\n";
        return kExitFailure;
    }
}
