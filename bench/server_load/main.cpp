// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Load driver: many signed-on sessions calling "QZ REG MAIN" against an in-process zelregd on loopback.
// It stops by itself after the set time (and after a bounded number of calls per session).
#include "bench/common/blockingclient.h"
#include "server/listener.h"
#include "server/seed.h"
#include "xwb/cipher.h"
#include "xwb/message.h"

#include <asio.hpp>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Settings {
    int sessions = 200;
    double seconds = 10.0;
    long maxCallsPerSession = 1000000;
    int serverThreads = server::defaultThreads();
    int demoPatients = 200;
};

using Client = bench::BlockingClient;

struct SessionResult {
    std::vector<double> latenciesMs;
    long errors = 0;
    bool signedOn = false;
};

bool signOn(Client& client, const std::string& access, const std::string& verify)
{
    const auto& cipher = xwb::Cipher::standard();
    xwb::Reply reply;
    if (!client.exchange(xwb::encodeTcpConnect("127.0.0.1", "bench"), reply) || reply.data != "accept")
        return false;
    xwb::Param codes { xwb::ParamType::Literal, cipher.encrypt(access + ";" + verify), {} };
    if (!client.exchange(xwb::encodeRpc("XUS AV CODE", { codes }), reply) || xwb::splitLines(reply.data).empty()
        || xwb::splitLines(reply.data)[0] == "0")
        return false;
    xwb::Param context { xwb::ParamType::Literal, cipher.encrypt("QZ PATIENT REGISTRATION"), {} };
    return client.exchange(xwb::encodeRpc("XWB CREATE CONTEXT", { context }), reply) && reply.data == "1";
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
    return sorted[std::min(index, sorted.size() - 1)];
}

Settings parse(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--sessions")
            s.sessions = std::clamp(std::atoi(value), 1, 2000);
        else if (name == "--seconds")
            s.seconds = std::clamp(std::atof(value), 0.5, 600.0);
        else if (name == "--server-threads")
            s.serverThreads = std::clamp(std::atoi(value), 1, 64);
        else
            std::cerr << "ignored: " << name << "\n";
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const Settings settings = parse(argc, argv);
    server::configureSqliteForServer();
    const auto folder = std::filesystem::temp_directory_path() / ("zelregd-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string dbPath = (folder / "load.db").string();
    int status = 0;
    try {
        server::InitOptions init;
        init.demo = true;
        init.demoPatients = settings.demoPatients;
        init.cheapHashes = true; // sign-on cost is not what this measures
        const server::InitResult created = server::initDatabase(dbPath, init);
        auto clerk = std::find_if(created.demoCodes.begin(), created.demoCodes.end(),
            [](const server::DemoCode& c) { return c.role == "clerk"; });
        if (clerk == created.demoCodes.end())
            throw std::runtime_error("the demo data has no clerk");

        server::Config config;
        config.dbPath = dbPath;
        config.port = 0;
        config.threads = settings.serverThreads;
        config.maxSessions = settings.sessions + 10;
        server::Listener listener(config);
        listener.start();
        const unsigned short port = listener.port();

        std::vector<SessionResult> results(static_cast<std::size_t>(settings.sessions));
        std::atomic<int> ready { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        const std::string request = xwb::encodeRpc("QZ REG MAIN", {});
        SteadyClock::time_point start;
        const auto duration
            = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(settings.seconds));
        threads.reserve(settings.sessions);
        for (int i = 0; i < settings.sessions; ++i) {
            threads.emplace_back([&, i] {
                SessionResult& result = results[static_cast<std::size_t>(i)];
                try {
                    Client client(port);
                    result.signedOn = signOn(client, clerk->access, clerk->verify);
                    ++ready;
                    while (!go.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (!result.signedOn)
                        return;
                    const auto end = start + duration;
                    xwb::Reply reply;
                    for (long n = 0; n < settings.maxCallsPerSession; ++n) {
                        const auto before = SteadyClock::now();
                        if (before >= end)
                            break;
                        if (!client.exchange(request, reply) || !reply.security.empty()) {
                            ++result.errors;
                            break;
                        }
                        result.latenciesMs.push_back(
                            std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count());
                    }
                    (void)client.exchange(xwb::encodeBye(), reply);
                } catch (const std::exception&) {
                    ++result.errors;
                    ++ready;
                }
            });
        }
        while (ready.load() < settings.sessions)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        start = SteadyClock::now();
        go = true;
        for (auto& t : threads)
            t.join();
        const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        listener.stop();
        listener.wait();

        std::vector<double> all;
        long errors = 0;
        int signedOn = 0;
        for (auto& r : results) {
            all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
            errors += r.errors;
            signedOn += r.signedOn ? 1 : 0;
        }
        std::sort(all.begin(), all.end());
        std::printf("sessions %d (signed on %d), %.1f s, %zu calls of QZ REG MAIN, %ld errors\n", settings.sessions,
            signedOn, elapsed, all.size(), errors);
        std::printf("calls/s %.0f  p50 %.3f ms  p99 %.3f ms\n", static_cast<double>(all.size()) / elapsed,
            percentile(all, 0.50), percentile(all, 0.99));
        status = signedOn == settings.sessions && errors == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "bench_server_load: " << e.what() << "\n";
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
