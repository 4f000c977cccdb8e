// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Sign-on under a rush, against an in-process zelregd on loopback: many clerks signing on at once, each from
// its own loopback address, and one clerk signing on while a few addresses send wrong codes. Each scenario runs
// with the Argon2id cost and concurrency new databases get and, in the same run, with the ones used before; last,
// one clerk signs on again and again while other sessions save back to back (--savers N).
// Everything is bounded in count and time and stops by itself.
#include "bench/common/blockingclient.h"
#include "server/config.h"
#include "server/database.h"
#include "server/listener.h"
#include "server/seed.h"
#include "server/userstore.h"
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
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Settings {
    int clerks = 500;
    int attackers = 48;
    double attackSeconds = 10.0;
    int probes = 10; // sign-ons of the one clerk during the attack
    bool before = true; // also measure the cost and concurrency used before
    bool attack = true;
    int savers = 2; // sessions saving back to back while one clerk signs on again and again (0: skip)
    int saveProbes = 40;
    bool rush = true;
    bool fill = true; // strangers holding every place they can get
    int holders = 49;
    int behindOne = 50; // clerks behind one address
};

// The n-th client address: 127.0.1.1 onwards, never an address outside loopback.
std::string clientAddress(int group, int n)
{
    return "127." + std::to_string(group) + "." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

using Client = bench::BlockingClient;

thread_local std::string lastRefusal;

// Handshake, setup and the codes; returns the first line of XUS AV CODE's answer ("" when the link failed).
std::string signOn(Client& client, const std::string& access, const std::string& verify)
{
    xwb::Reply reply;
    if (!client.exchange(xwb::encodeTcpConnect("127.0.0.1", "bench"), reply) || reply.data != "accept")
        return {};
    if (!client.exchange(xwb::encodeRpc("XUS SIGNON SETUP", {}), reply))
        return {};
    xwb::Param codes { xwb::ParamType::Literal, xwb::Cipher::standard().encrypt(access + ";" + verify), {} };
    if (!client.exchange(xwb::encodeRpc("XUS AV CODE", { codes }), reply))
        return {};
    const auto lines = xwb::splitLines(reply.data);
    lastRefusal = reply.security + (lines.size() > 3 ? lines[3] : std::string());
    return lines.empty() ? std::string() : lines[0];
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

std::string accessOf(int n) { return "rush.clerk" + std::to_string(n); }
std::string verifyOf(int n) { return "Rush!Verify" + std::to_string(n); }

// A database with `count` clerks whose codes are hashed at `cost`.
std::string makeDatabase(const std::filesystem::path& folder, const char* name, const server::HashCost& cost, int count)
{
    std::string path = (folder / name).string();
    server::initDatabase(path, server::InitOptions {});
    {
        server::Database db(path);
        server::setHashCost(db, cost);
    }
    std::atomic<int> next { 0 };
    std::vector<std::thread> adders;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) {
        adders.emplace_back([&] {
            server::Database db(path);
            for (int n = next++; n < count; n = next++)
                server::addUser(db, "RUSH,CLERK" + std::to_string(n), accessOf(n), verifyOf(n), 0, "");
        });
    }
    for (auto& t : adders)
        t.join();
    return path;
}

struct Variant {
    const char* label;
    server::HashCost cost;
    int hashConcurrency;
    int workerThreads;
};

void rush(const Settings& settings, const std::string& dbPath, const Variant& v)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.maxSessions = settings.clerks + 10;
    // A rush is all sessions waiting for their sign-on at once: the site raises the cap for it (--max-waiting).
    config.maxWaitingSessions = settings.clerks + 10;
    config.maxWaitingPerAddress = settings.clerks + 10;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    server::Listener listener(config);
    listener.start();
    std::vector<double> seconds(static_cast<std::size_t>(settings.clerks), -1);
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    SteadyClock::time_point start;
    std::vector<std::thread> threads;
    threads.reserve(settings.clerks);
    for (int i = 0; i < settings.clerks; ++i) {
        threads.emplace_back([&, i] {
            try {
                Client client(listener.port(), clientAddress(1, i));
                ++ready;
                while (!go.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const std::string duz = signOn(client, accessOf(i), verifyOf(i));
                if (!duz.empty() && duz != "0")
                    seconds[static_cast<std::size_t>(i)]
                        = std::chrono::duration<double>(SteadyClock::now() - start).count();
            } catch (const std::exception&) {
                ++ready;
            }
        });
    }
    while (ready.load() < settings.clerks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    start = SteadyClock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    listener.stop();
    listener.wait();
    std::vector<double> done;
    int late = 0;
    for (double s : seconds) {
        if (s >= 0)
            done.push_back(s);
        if (s < 0 || s > 30)
            ++late;
    }
    std::printf("rush    %-34s %d sign-ons: signed on %zu, over 30 s or failed %d, p50 %.2f s, p99 %.2f s, "
                "last %.2f s\n",
        v.label, settings.clerks, done.size(), late, percentile(done, 0.5), percentile(done, 0.99),
        done.empty() ? 0.0 : *std::max_element(done.begin(), done.end()));
}

void underAttack(const Settings& settings, const std::string& dbPath, const Variant& v, int lockoutAttempts)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    config.lockoutAttempts = lockoutAttempts;
    config.lockoutAddressAttempts = lockoutAttempts * 10;
    config.lockoutDelay = std::chrono::milliseconds(0);
    server::Listener listener(config);
    listener.start();
    std::atomic<bool> stop { false };
    std::atomic<long> guesses { 0 };
    std::vector<std::thread> attackers;
    const auto until = SteadyClock::now()
        + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(settings.attackSeconds));
    attackers.reserve(settings.attackers);
    for (int a = 0; a < settings.attackers; ++a) {
        attackers.emplace_back([&, a] {
            // Bounded: stops at the deadline or after a fixed number of guesses.
            for (int n = 0; n < 100000 && !stop.load() && SteadyClock::now() < until; ++n) {
                try {
                    Client client(listener.port(), clientAddress(2, a));
                    // Guessed access codes: each costs the server as much as a wrong verify code.
                    (void)signOn(client, "guess" + std::to_string(a) + "." + std::to_string(n), "Wrong!Guess1");
                    ++guesses;
                } catch (const std::exception&) {
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> ms;
    int tried = 0;
    for (int p = 0; p < settings.probes && SteadyClock::now() < until; ++p) {
        ++tried;
        // A clerk whose own access code the attackers do not try, from an address of its own.
        const int clerk = settings.clerks - 1 - p;
        const auto before = SteadyClock::now();
        try {
            Client client(listener.port(), clientAddress(3, p));
            const std::string duz = signOn(client, accessOf(clerk), verifyOf(clerk));
            if (!duz.empty() && duz != "0")
                ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count());
            else
                std::fprintf(stderr, "probe %d refused: %s\n", p, lastRefusal.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "probe %d failed: %s\n", p, e.what());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop = true;
    for (auto& t : attackers)
        t.join();
    listener.stop();
    listener.wait();
    std::printf("attack  %-34s lock-out after %4d: %d addresses, %ld wrong sign-ons; clerk signed on %zu of %d tried, "
                "p50 %.0f ms, max %.0f ms\n",
        v.label, lockoutAttempts, settings.attackers, guesses.load(), ms.size(), tried, percentile(ms, 0.5),
        ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

// A new patient of its own for each save: a name of letters and an SSN from `n`.
xwb::Param newPatientSave(int n)
{
    std::string letters;
    for (int rest = n; letters.empty() || rest > 0; rest /= 26)
        letters += static_cast<char>('A' + rest % 26);
    char ssn[16];
    std::snprintf(ssn, sizeof ssn, "666%06d", n % 1000000);
    xwb::Param list { xwb::ParamType::List, {}, {} };
    list.mult = { { "1", "NAME^.01^ZZRUSH," + letters + "^" }, { "2", "SEX^.02^F^" },
        { "3", "DATE OF BIRTH^.03^" + std::to_string(1 + n % 12) + "/" + std::to_string(1 + n % 28) + "/1970^" },
        { "4", std::string("SOCIAL SECURITY NUMBER^.09^") + ssn + "^" } };
    return list;
}

// One clerk signs on again and again, first on an idle server and then while `savers` sessions save back to
// back; the figure is the whole sign-on (connect, setup, codes) as the clerk waits for it.
void duringSaves(const Settings& settings, const std::string& dbPath, const Variant& v)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    server::Listener listener(config);
    listener.start();
    auto probe = [&](int n, std::vector<double>& ms) {
        const int clerk = settings.clerks - 1 - n % 50;
        const auto before = SteadyClock::now();
        try {
            Client client(listener.port(), clientAddress(7, n % 200));
            const std::string duz = signOn(client, accessOf(clerk), verifyOf(clerk));
            if (!duz.empty() && duz != "0")
                ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count());
            else
                std::fprintf(stderr, "sign-on %d refused: %s\n", n, lastRefusal.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sign-on %d failed: %s\n", n, e.what());
        }
    };
    std::vector<double> idle;
    for (int n = 0; n < 10; ++n)
        probe(n, idle);

    std::atomic<bool> stop { false };
    std::atomic<long> saves { 0 };
    std::atomic<long> refused { 0 };
    std::vector<std::thread> savers;
    savers.reserve(settings.savers);
    for (int i = 0; i < settings.savers; ++i) {
        savers.emplace_back([&, i] {
            try {
                Client client(listener.port(), clientAddress(8, i));
                if (signOn(client, accessOf(i), verifyOf(i)).empty())
                    return;
                xwb::Reply reply;
                const xwb::Param context { xwb::ParamType::Literal,
                    xwb::Cipher::standard().encrypt("QZ PATIENT REGISTRATION"), {} };
                if (!client.exchange(xwb::encodeRpc("XWB CREATE CONTEXT", { context }), reply) || reply.data != "1")
                    return;
                // Bounded: stops when told or after a fixed number of saves.
                for (int k = 0; k < 1000000 && !stop.load(); ++k) {
                    if (!client.exchange(
                            xwb::encodeRpc("QZ REG SAVE", { newPatientSave(i + settings.savers * k) }), reply))
                        return;
                    if (reply.data.rfind("New patient registered", 0) == 0) {
                        ++saves;
                    } else if (refused++ == 0) {
                        std::fprintf(stderr, "a save was refused: %s%s\n", reply.security.c_str(),
                            reply.data.substr(0, 200).c_str());
                    }
                }
            } catch (const std::exception&) {
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto savingFrom = SteadyClock::now();
    const long savedBefore = saves.load();
    std::vector<double> busy;
    for (int n = 0; n < settings.saveProbes; ++n) {
        probe(100 + n, busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double savingSeconds = std::chrono::duration<double>(SteadyClock::now() - savingFrom).count();
    const long saved = saves.load() - savedBefore;
    stop = true;
    for (auto& t : savers)
        t.join();
    listener.stop();
    listener.wait();
    std::printf("saving  %-34s %d sessions saving (%.0f saves/s, %ld refused); one clerk's sign-on idle p50 %.0f ms; "
                "during the saves %zu of %d signed on, p50 %.0f ms, p99 %.0f ms, max %.0f ms (p99 %.2fx idle p50)\n",
        v.label, settings.savers, static_cast<double>(saved) / savingSeconds, refused.load(), percentile(idle, 0.5),
        busy.size(), settings.saveProbes, percentile(busy, 0.5), percentile(busy, 0.99),
        busy.empty() ? 0.0 : *std::max_element(busy.begin(), busy.end()),
        percentile(idle, 0.5) > 0 ? percentile(busy, 0.99) / percentile(idle, 0.5) : 0.0);
}

// Clerks behind one address (NAT, a terminal server) at shift start, with the caps a site has by default: all
// connected first, then signing on at the same moment.
void behindOneAddress(const Settings& settings, const std::string& dbPath, const Variant& v)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    server::Listener listener(config);
    listener.start();
    const int clerks = std::min(settings.behindOne, settings.clerks);
    std::vector<double> seconds(static_cast<std::size_t>(clerks), -1);
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    SteadyClock::time_point start;
    std::vector<std::thread> threads;
    threads.reserve(clerks);
    for (int i = 0; i < clerks; ++i) {
        threads.emplace_back([&, i] {
            try {
                Client client(listener.port(), "127.4.0.1");
                ++ready;
                while (!go.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const std::string duz = signOn(client, accessOf(i), verifyOf(i));
                if (!duz.empty() && duz != "0")
                    seconds[static_cast<std::size_t>(i)]
                        = std::chrono::duration<double>(SteadyClock::now() - start).count();
            } catch (const std::exception&) {
                ++ready;
            }
        });
    }
    while (ready.load() < clerks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    start = SteadyClock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    listener.stop();
    listener.wait();
    std::vector<double> done;
    for (double s : seconds) {
        if (s >= 0)
            done.push_back(s);
    }
    std::printf("nat     %-34s %d clerks behind one address, default caps: signed on %zu, last %.2f s\n", v.label,
        clerks, done.size(), done.empty() ? 0.0 : *std::max_element(done.begin(), done.end()));
}

// Strangers from many addresses opening connections as fast as they can and holding every one (TCPConnect, then
// nothing), with the default caps, while a clerk from an address of its own signs on every 300 ms.
void placesHeld(const Settings& settings, const std::string& dbPath, const Variant& v)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    server::Listener listener(config);
    listener.start();
    std::atomic<bool> stop { false };
    std::atomic<long> opened { 0 };
    std::vector<std::thread> holders;
    // Each holder keeps its last 100 connections open on its side: far more than its share of the places.
    constexpr std::size_t kKept = 100;
    holders.reserve(settings.holders);
    for (int a = 0; a < settings.holders; ++a) {
        holders.emplace_back([&, a] {
            // Bare sockets on one io_context: a held connection costs this process one descriptor.
            asio::io_context io;
            const auto from = asio::ip::make_address(clientAddress(5, a));
            const asio::ip::tcp::endpoint to(asio::ip::make_address("127.0.0.1"), listener.port());
            const std::string hello = xwb::encodeTcpConnect("127.0.0.1", "holder");
            std::vector<std::unique_ptr<asio::ip::tcp::socket>> kept;
            std::size_t next = 0;
            for (long n = 0; n < 2000000 && !stop.load(); ++n) {
                auto socket = std::make_unique<asio::ip::tcp::socket>(io);
                asio::error_code error;
                socket->open(asio::ip::tcp::v4(), error);
                if (!error)
                    socket->bind({ from, 0 }, error);
                if (!error)
                    socket->connect(to, error);
                if (!error)
                    asio::write(*socket, asio::buffer(hello), error);
                char answer[16];
                std::size_t got = 0;
                while (!error && (got == 0 || answer[got - 1] != '\x04') && got < sizeof answer)
                    got += socket->read_some(asio::buffer(answer + got, sizeof answer - got), error);
                if (error) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ++opened;
                if (kept.size() < kKept)
                    kept.push_back(std::move(socket));
                else
                    kept[next++ % kKept] = std::move(socket);
            }
        });
    }
    // Let them take every place first.
    const auto filled = SteadyClock::now() + std::chrono::seconds(10);
    while (listener.waitingCount() < listener.sessionCap() && SteadyClock::now() < filled)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t waitingAtStart = listener.waitingCount();
    const long openedBefore = opened.load();
    const auto attackStart = SteadyClock::now();
    std::vector<double> ms;
    int within = 0;
    for (int p = 0; p < settings.probes; ++p) {
        const int clerk = settings.clerks - 1 - p;
        const auto before = SteadyClock::now();
        try {
            Client client(listener.port(), clientAddress(6, p));
            const std::string duz = signOn(client, accessOf(clerk), verifyOf(clerk));
            const double took = std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count();
            if (!duz.empty() && duz != "0") {
                ms.push_back(took);
                within += took <= 1000 ? 1 : 0;
            } else {
                std::fprintf(stderr, "probe %d refused after %.0f ms: %s\n", p, took, lastRefusal.c_str());
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "probe %d failed: %s\n", p, e.what());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const double attackSeconds = std::chrono::duration<double>(SteadyClock::now() - attackStart).count();
    const long churned = opened.load() - openedBefore;
    stop = true;
    for (auto& t : holders)
        t.join();
    listener.stop();
    listener.wait();
    std::printf("held    %-34s %d addresses holding %zu of %zu places (%.0f new connections/s): clerk signed on %zu "
                "of %d, within 1 s %d, p50 %.0f ms, max %.0f ms\n",
        v.label, settings.holders, waitingAtStart, listener.sessionCap(),
        attackSeconds > 0 ? static_cast<double>(churned) / attackSeconds : 0.0, ms.size(), settings.probes, within,
        percentile(ms, 0.5), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

// Many addresses guessing the verify code of one clerk's access code, with the default lock-out: what gets
// judged, and how long the clerk at a workstation where it signed on before takes to sign on meanwhile.
void oneCodeGuessed(const Settings& settings, const std::string& dbPath, const Variant& v)
{
    server::Config config;
    config.dbPath = dbPath;
    config.port = 0;
    config.hashConcurrency = v.hashConcurrency;
    config.workerThreads = v.workerThreads;
    config.lockoutDelay = std::chrono::milliseconds(0);
    server::Listener listener(config);
    listener.start();
    const int clerk = 0;
    const std::string desk = "127.7.0.1";
    {
        Client client(listener.port(), desk);
        if (signOn(client, accessOf(clerk), verifyOf(clerk)) == "0")
            std::fprintf(stderr, "the clerk could not sign on before the guessing\n");
    }
    std::atomic<bool> stop { false };
    std::atomic<long> judged { 0 };
    std::atomic<long> locked { 0 };
    std::vector<std::thread> attackers;
    attackers.reserve(settings.attackers);
    for (int a = 0; a < settings.attackers; ++a) {
        attackers.emplace_back([&, a] {
            for (int n = 0; n < 100000 && !stop.load(); ++n) {
                try {
                    Client client(listener.port(), clientAddress(8, a));
                    const std::string duz = signOn(client, accessOf(clerk), "Wrong!Guess" + std::to_string(n));
                    if (lastRefusal.find("Not a valid") != std::string::npos)
                        ++judged;
                    else if (lastRefusal.find("locked") != std::string::npos)
                        ++locked;
                    if (duz.empty())
                        return; // the server stopped
                } catch (const std::exception&) {
                    return;
                }
            }
        });
    }
    std::vector<double> ms;
    const auto start = SteadyClock::now();
    const auto until = start
        + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(settings.attackSeconds));
    for (int p = 0; p < settings.probes && SteadyClock::now() < until; ++p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto before = SteadyClock::now();
        try {
            Client client(listener.port(), desk);
            if (signOn(client, accessOf(clerk), verifyOf(clerk)) != "0")
                ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count());
            else
                std::fprintf(stderr, "probe %d refused: %s\n", p, lastRefusal.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "probe %d failed: %s\n", p, e.what());
        }
    }
    while (SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    stop = true;
    const long judgedInTime = judged.load();
    const long lockedInTime = locked.load();
    listener.stop();
    for (auto& t : attackers)
        t.join();
    listener.wait();
    std::printf("onecode %-34s %d addresses guessing one code for %.0f s: %ld wrong answers judged, %ld refused as "
                "locked there; the clerk at its desk signed on %zu of %d, p50 %.0f ms, max %.0f ms\n",
        v.label, settings.attackers, seconds, judgedInTime, lockedInTime, ms.size(), settings.probes,
        percentile(ms, 0.5), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}

Settings parse(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--clerks")
            s.clerks = std::clamp(value, 10, 2000);
        else if (name == "--attackers")
            s.attackers = std::clamp(value, 1, 200);
        else if (name == "--attack-seconds")
            s.attackSeconds = std::clamp(value, 1, 120);
        else if (name == "--before")
            s.before = value != 0;
        else if (name == "--attack")
            s.attack = value != 0;
        else if (name == "--savers")
            s.savers = std::clamp(value, 0, 200);
        else if (name == "--save-probes")
            s.saveProbes = std::clamp(value, 1, 1000);
        else if (name == "--rush")
            s.rush = value != 0;
        else if (name == "--fill")
            s.fill = value != 0;
        else if (name == "--holders")
            s.holders = std::clamp(value, 1, 150);
        else if (name == "--behind-one")
            s.behindOne = std::clamp(value, 1, 500);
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
    const auto folder = std::filesystem::temp_directory_path() / ("zelregd-rush-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    try {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        const Variant now { "new cost, default concurrency", server::HashCost::standard(),
            server::defaultHashConcurrency(), server::defaultHashConcurrency() + 4 };
        const Variant before { "interactive cost, 3 at once", server::HashCost::interactive(), 3, 8 };
        std::printf("%d cores; new cost %llu passes %zu MiB, %d at once; interactive %llu passes %zu MiB, 3 at once\n",
            cores, now.cost.opsLimit, now.cost.memLimit >> 20, now.hashConcurrency, before.cost.opsLimit,
            before.cost.memLimit >> 20);
        const std::string nowDb = makeDatabase(folder, "standard.db", now.cost, settings.clerks);
        const std::string beforeDb
            = settings.before ? makeDatabase(folder, "interactive.db", before.cost, settings.clerks) : std::string();
        if (settings.rush) {
            rush(settings, nowDb, now);
            if (settings.before)
                rush(settings, beforeDb, before);
        }
        if (settings.savers > 0)
            duringSaves(settings, nowDb, now);
        if (settings.fill) {
            behindOneAddress(settings, nowDb, now);
            placesHeld(settings, nowDb, now);
        }
        if (settings.attack)
            oneCodeGuessed(settings, nowDb, now);
        for (int attempts : { 5, 1000 }) {
            if (!settings.attack)
                break;
            underAttack(settings, nowDb, now, attempts);
            if (settings.before)
                underAttack(settings, beforeDb, before, attempts);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_signon_rush: " << e.what() << "\n";
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
