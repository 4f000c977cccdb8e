// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The server behind the entry dialogs, at the server-side function (no network): "QZ REG PF" for the largest
// reference list it holds (p50/p99), and durable saves that each carry 10 multiple entries and 2 insurance
// blocks, with one session.
//
// bench_entry_server [--patients N] [--calls N] [--seconds S] [--durability full|normal]
#include "server/database.h"
#include "server/registration.h"
#include "server/seed.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

xwb::Param literal(const std::string& value)
{
    xwb::Param param;
    param.value = value;
    return param;
}

std::vector<std::string> insuranceBlock(const std::string& company, const std::string& policy)
{
    return { "[Insurance]", "InsCo^2.312;.01^" + company + "^^DIC(36,^0", "GrpPlan^2.312;.18^G-1^^IBA(355.3,^0",
        "Policy#^2.312;1^" + policy + "^^^0", "PlanType^^TRICARE", "TypeCov^IBE(355.33;40.09^^^IBA(355.3,^0",
        "EffDate^2.312;8^NOW^^^0", "ExpDate^^^^^0", "SigonFile^Yes", "Employer^2.312;2.015^ACME^^^0",
        "BillingAddr^2.312;.02^1 MAIN ST^^^0", "BillAddr2^2.312;.03^^^^0", "BillPostalCode^2.312;.07^78701^^^0",
        "BillCity^2.312;.05^AUSTIN^^^", "BillCntyProv^^TRAVIS^^^0", "BillState^2.312;.06^TEXAS^^DIC(5,^0",
        "Guarantor^^VETERAN^^^0", "[EndInsurance]" };
}

} // namespace

int main(int argc, char** argv)
{
    std::int64_t patients = 10000;
    int calls = 2000;
    double seconds = 5;
    bool normal = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--patients")
            patients = std::atoll(argv[i + 1]);
        else if (flag == "--calls")
            calls = std::atoi(argv[i + 1]);
        else if (flag == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (flag == "--durability")
            normal = std::string(argv[i + 1]) == "normal";
    }
    const std::string path
        = (std::filesystem::temp_directory_path() / ("bench-entry-" + std::to_string(::getpid()) + ".db")).string();
    int status = 0;
    try {
        server::InitOptions init;
        init.demo = true;
        init.demoPatients = patients;
        init.cheapHashes = true;
        server::initDatabase(path, init);
        server::DatabaseOptions options; // durable (synchronous = FULL) as zelregd runs, unless asked otherwise
        options.overrideDurability = normal;
        options.durability = server::Durability::Normal;
        server::Database db(path, options);
        server::UserInfo user;
        {
            SQLite::Statement query(db.db(), "SELECT duz, name FROM users ORDER BY duz LIMIT 1");
            if (query.executeStep()) {
                user.duz = query.getColumn(0).getInt64();
                user.name = query.getColumn(1).getString();
            }
        }
        server::RegSession session;

        // The largest reference list the server holds.
        SQLite::Statement largest(
            db.db(), "SELECT root, COUNT(*) AS n FROM pointer_entries GROUP BY root ORDER BY n DESC LIMIT 1");
        largest.executeStep();
        const std::string root = largest.getColumn(0).getString();
        const std::int64_t rows = largest.getColumn(1).getInt64();
        std::vector<double> times;
        for (int i = 0; i < calls; ++i) {
            const auto start = Clock::now();
            server::ProcResult result = server::runRegistration(db, user, session, "QZ REG PF", { literal(root) });
            times.push_back(millis(Clock::now() - start));
            if (static_cast<std::int64_t>(result.lines.size()) != rows) {
                std::fprintf(stderr, "QZ REG PF answered %zu rows, not %lld\n", result.lines.size(),
                    static_cast<long long>(rows));
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("QZ REG PF %s (%lld rows), %d calls: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", root.c_str(),
            static_cast<long long>(rows), calls, times[times.size() / 2], times[times.size() * 99 / 100], times.back());

        // Durable saves, one session: 10 entries of three multiples and 2 policies for a random patient.
        std::mt19937_64 random(5);
        std::uniform_int_distribution<std::int64_t> pick(1, patients);
        std::int64_t saved = 0;
        std::int64_t refused = 0;
        std::string lastRefusal;
        const auto start = Clock::now();
        const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        Clock::duration loading {};
        while (Clock::now() < until) {
            const std::string key = std::to_string(pick(random));
            const std::string n = std::to_string(saved);
            // A save changes only what the session was shown: the patient is loaded first, off the clock.
            const auto loadStart = Clock::now();
            server::runRegistration(db, user, session, "QZ REG GPD", { literal("ADMISSION^" + key + "^") });
            loading += Clock::now() - loadStart;
            std::vector<std::string> lines { "CITY^.114^AUSTIN^" + key };
            for (int a = 0; a < 5; ++a)
                lines.push_back("ALIAS(2.01;.01):ROE,ALIAS" + std::to_string(a) + "^ALIAS SSN(2.01;1):66601"
                    + n.substr(0, 4) + "^");
            for (const char* ethnicity : { "HISPANIC OR LATINO", "NOT HISPANIC OR LATINO", "DECLINED TO ANSWER" })
                lines.push_back("ETHNICITY INFORMATION(2.06;.01):" + std::string(ethnicity)
                    + "^METHOD OF COLLECTION(2.06;.02):SELF IDENTIFICATION^");
            for (const char* race : { "ASIAN", "WHITE" })
                lines.push_back("RACE INFORMATION(2.02;.01):" + std::string(race) + "^");
            for (const std::string& line : insuranceBlock("DEMO SENIOR ADVANTAGE", "P-" + n))
                lines.push_back(line);
            for (const std::string& line : insuranceBlock("DEMO PACIFIC CARE GROUP", "Q-" + n))
                lines.push_back(line);
            xwb::Param list;
            list.type = xwb::ParamType::List;
            for (std::size_t i = 0; i < lines.size(); ++i)
                list.mult.emplace_back(std::to_string(i + 1), lines[i]);
            server::ProcResult result = server::runRegistration(db, user, session, "QZ REG SAVE", { list });
            if (result.kind == server::ProcResult::Kind::Array && result.lines.size() > 1
                && result.lines[1].find("10 entries and 2 insurance policies added") != std::string::npos)
                ++saved;
            else {
                ++refused;
                lastRefusal = result.refusal.empty() && !result.lines.empty() ? result.lines.back() : result.refusal;
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start - loading).count();
        std::printf("QZ REG SAVE with 10 entries and 2 insurance blocks, %s, 1 session: %.0f saves/s (%lld in "
                    "%.1f s, %lld refused)\n",
            normal ? "NORMAL" : "durable", static_cast<double>(saved) / elapsed, static_cast<long long>(saved), elapsed,
            static_cast<long long>(refused));
        if (refused > 0) {
            std::printf("  last refusal: %s\n", lastRefusal.c_str());
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_entry_server: %s\n", error.what());
        status = 1;
    }
    for (const char* suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
    return status;
}
