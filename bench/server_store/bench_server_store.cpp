// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Store figures: generating patients, the patient search at p50/p99, and saves per second with 1 and
// with many sessions, each on its own connection, measured at the server-side function.
//
// bench_server_store [--patients N] [--db FILE] [--seconds S] [--sessions N]
#include "server/database.h"
#include "server/reg_commit.h"
#include "server/registration.h"
#include "server/seed.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::int64_t patients = 1000000;
    std::string db;
    double seconds = 5;
    int sessions = 200;
};

xwb::Param literal(const std::string& value)
{
    xwb::Param param;
    param.value = value;
    return param;
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

server::UserInfo clerk(server::Database& db)
{
    SQLite::Statement query(db.db(), "SELECT duz, name FROM users ORDER BY duz LIMIT 1");
    server::UserInfo user;
    if (query.executeStep()) {
        user.duz = query.getColumn(0).getInt64();
        user.name = query.getColumn(1).getString();
    }
    return user;
}

struct Sample {
    std::int64_t id;
    std::string name, ssn, phone;
};

std::vector<Sample> samples(server::Database& db, std::int64_t patients, std::size_t n)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::int64_t> pick(1, patients);
    SQLite::Statement query(db.db(), "SELECT id, name, ssn, phone FROM patients WHERE id = ?");
    std::vector<Sample> out;
    while (out.size() < n) {
        query.bind(1, pick(random));
        if (query.executeStep())
            out.push_back(Sample { query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                query.getColumn(2).getString(), query.getColumn(3).getString() });
        query.reset();
    }
    return out;
}

void searchFigures(server::Database& db, const std::vector<Sample>& picks)
{
    server::UserInfo user = clerk(db);
    server::RegSession session;
    struct Mode {
        const char* name;
        std::vector<std::vector<xwb::Param>> calls;
    };
    std::vector<Mode> modes(4);
    modes[0].name = "name prefix (LAST,F)";
    modes[1].name = "SSN (exact)";
    modes[2].name = "phone (any punctuation)";
    modes[3].name = "initial letter";
    const char* punctuation[] = { "%s", "(%s", "1-%s" };
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const Sample& s = picks[i];
        std::string prefix = s.name.substr(0, s.name.find(',') + 2);
        modes[0].calls.push_back({ literal(""), literal("2:^" + prefix + "^^") });
        modes[1].calls.push_back({ literal(""),
            literal("1:" + s.ssn.substr(0, 3) + "-" + s.ssn.substr(3, 2) + "-" + s.ssn.substr(5) + "^^^") });
        char phone[64];
        std::snprintf(phone, sizeof phone, punctuation[i % 3], s.phone.c_str());
        modes[2].calls.push_back({ literal(""), literal(std::string("4:^^^") + phone) });
        modes[3].calls.push_back(
            { literal(std::string(1, static_cast<char>('A' + i % 26))), literal(""), literal("") });
    }
    std::printf("\nQZ REG ALIST over the generated patients (%zu calls per mode, at runRegistration):\n", picks.size());
    std::printf("  %-26s %9s %9s %9s %9s\n", "mode", "p50 ms", "p99 ms", "max ms", "rows avg");
    for (Mode& mode : modes) {
        std::vector<double> times;
        std::size_t rows = 0;
        for (const auto& params : mode.calls) {
            auto start = Clock::now();
            server::ProcResult result = server::runRegistration(db, user, session, "QZ REG ALIST", params);
            times.push_back(millis(Clock::now() - start));
            rows += result.lines.size();
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-26s %9.3f %9.3f %9.3f %9.1f\n", mode.name, times[times.size() / 2],
            times[times.size() * 99 / 100], times.back(), static_cast<double>(rows) / times.size());
    }
}

// Each session changes the home phone of a patient of its own, so the figure is the store's, not a
// retry storm on one row. All write through one writer, as a server's sessions do; `largestLog` is the
// largest the write-ahead log grew meanwhile (sampled every 20 ms).
double saveRate(const std::string& path, int sessions, double seconds, server::Durability durability,
    std::int64_t patients, std::int64_t& refused, std::int64_t& largestLog)
{
    server::CommitQueue writer(path, durability);
    std::atomic<std::int64_t> saves { 0 };
    std::atomic<std::int64_t> failed { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    auto start = Clock::now();
    threads.reserve(sessions);
    for (int t = 0; t < sessions; ++t) {
        threads.emplace_back([&, t] {
            server::DatabaseOptions options;
            options.overrideDurability = true;
            options.durability = durability;
            options.busyTimeoutMs = 30000;
            options.writer = &writer;
            server::Database db(path, options);
            server::UserInfo user = clerk(db);
            server::RegSession session;
            // One patient per session, loaded once: every save after it builds on what the session wrote.
            const std::int64_t id = 1 + t % std::max<std::int64_t>(1, patients);
            server::runRegistration(
                db, user, session, "QZ REG GPD", { literal("ADMISSION^" + std::to_string(id) + "^") });
            std::int64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                char phone[32];
                std::snprintf(phone, sizeof phone, "555-%03d-%04lld", t % 1000, static_cast<long long>(n++ % 10000));
                xwb::Param list;
                list.type = xwb::ParamType::List;
                list.mult
                    = { { "1", std::string("PHONE NUMBER [RESIDENCE]^.131^") + phone + "^" + std::to_string(id) } };
                server::ProcResult result = server::runRegistration(db, user, session, "QZ REG SAVE", { list });
                if (result.kind == server::ProcResult::Kind::Array && !result.lines.empty()
                    && result.lines[0].rfind("Saved for", 0) == 0)
                    saves.fetch_add(1, std::memory_order_relaxed);
                else
                    failed.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    largestLog = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path + "-wal", error);
        if (!error)
            largestLog = std::max(largestLog, static_cast<std::int64_t>(size));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    refused = failed.load();
    return static_cast<double>(saves.load()) / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--patients")
            options.patients = std::atoll(value.c_str());
        else if (flag == "--db")
            options.db = value;
        else if (flag == "--seconds")
            options.seconds = std::atof(value.c_str());
        else if (flag == "--sessions")
            options.sessions = std::atoi(value.c_str());
    }
    bool own = options.db.empty();
    if (own)
        options.db
            = (std::filesystem::temp_directory_path() / ("bench-store-" + std::to_string(::getpid()) + ".db")).string();
    try {
        if (own || !std::filesystem::exists(options.db)) {
            server::InitOptions init;
            init.demo = true;
            init.demoPatients = options.patients;
            init.cheapHashes = true;
            auto start = Clock::now();
            server::initDatabase(options.db, init);
            std::printf("init --demo with %lld patients: %.1f s\n", static_cast<long long>(options.patients),
                millis(Clock::now() - start) / 1000.0);
        }
        std::int64_t patients = 0;
        {
            // Through a writer, as in the server: the audit row of each search does not hold up the search.
            server::Durability durability = server::Durability::Full;
            {
                server::Database probe(options.db);
                durability = probe.durability();
            }
            server::CommitQueue writer(options.db, durability);
            server::DatabaseOptions through;
            through.writer = &writer;
            server::Database db(options.db, through);
            patients = db.db().execAndGet("SELECT COUNT(*) FROM patients").getInt64();
            searchFigures(db, samples(db, patients, 2000));
        }
        std::printf("\nQZ REG SAVE (one changed field per save, %.0f s per run):\n", options.seconds);
        std::printf("  %-12s %-9s %12s %9s %14s\n", "durability", "sessions", "saves/s", "refused", "largest log MB");
        for (server::Durability durability : { server::Durability::Full, server::Durability::Normal }) {
            for (int sessions : { 1, options.sessions }) {
                std::int64_t refused = 0;
                std::int64_t largestLog = 0;
                double rate
                    = saveRate(options.db, sessions, options.seconds, durability, patients, refused, largestLog);
                std::printf("  %-12s %-9d %12.0f %9lld %14.1f\n",
                    durability == server::Durability::Full ? "FULL" : "NORMAL", sessions, rate,
                    static_cast<long long>(refused), static_cast<double>(largestLog) / 1e6);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_server_store: %s\n", error.what());
        return 1;
    }
    if (own)
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(options.db + suffix);
    return 0;
}
