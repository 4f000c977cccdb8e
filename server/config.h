// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace server {

class Database;

/// Seconds since the epoch; injectable so tests can move lock-outs forward without waiting.
using Clock = std::function<std::int64_t()>;

/// The system clock in seconds.
std::int64_t systemSeconds();

/// Network threads by default: the cores, from 2 to 8.
int defaultThreads();
/// Argon2id computations at once by default: the cores, from 2 to 4. Argon2id is bound by memory bandwidth, so
/// more at once only makes each one slower (docs/signon-cost.md).
int defaultHashConcurrency();

/// Everything `zelregd serve` can be told. Unset optionals fall back to the database's settings table.
struct Config {
    std::string dbPath;
    std::string listenAddress = "127.0.0.1";
    unsigned short port = 9200; // 0: any free port
    int threads = defaultThreads(); // network threads, each with its own io_context and share of the sessions
    int maxSessions = 500; // connections beyond this get "reject" on their TCPConnect (fewer if descriptors are short)
    // Of them, not signed on yet. As many as the cap by default, so a whole shift can sign on at once. When the
    // places run out, the address holding the most sessions not signed on loses its oldest one, so strangers
    // holding places cannot keep a clerk out.
    int maxWaitingSessions = 0; // 0: the session cap
    // Not signed on yet, from one client address; a new one beyond it closes that address's oldest. 0: no cap
    // of its own, so many clerks behind one address (NAT, a terminal server) can sign on at once.
    int maxWaitingPerAddress = 0;
    int workerThreads = defaultHashConcurrency() + 4; // blocking sign-on work (hashing, lock-out bookkeeping)
    int readerThreads = defaultThreads() * 2; // store reads, each thread with its own connection
    int hashConcurrency = defaultHashConcurrency(); // Argon2id computations at once, process-wide

    // Time-outs of the broker protocol; closing on expiry sends nothing.
    std::chrono::milliseconds firstMessageTimeout { 15000 };
    std::chrono::milliseconds inMessageTimeout { 8000 };
    std::chrono::milliseconds preSignonIdleTimeout { 180000 };
    // From connect to sign-on, whatever arrives meanwhile (keep-alives included).
    std::chrono::milliseconds signonDeadline { 180000 };
    // From a message's first byte to its last, however slowly the bytes come.
    std::chrono::milliseconds messageDeadline { 30000 };
    // A connection that will be refused gets this long to send its TCPConnect and hear "reject".
    std::chrono::milliseconds refusedFirstMessageTimeout { 2000 };
    std::optional<std::chrono::milliseconds> brokerTimeout; // after sign-on; default settings.broker_timeout

    std::optional<int> lockoutAttempts; // default settings.lockout_attempts
    std::optional<std::int64_t> lockoutSeconds; // default settings.lockout_minutes * 60
    std::optional<int> lockoutAddressAttempts; // default settings.lockout_address_attempts
    std::chrono::milliseconds lockoutDelay { 5000 }; // reply delay of the failure that trips a lock
    // The longest a wrong answer for an access code under guessing is held back; default
    // settings.slowdown_max_seconds
    std::optional<std::chrono::milliseconds> slowDownMax;
    std::optional<int> verifyDays; // verify-code lifetime, 0 = no expiry; default settings.verify_days

    std::string cipherTablePath; // empty: the built-in community pad

    std::size_t maxValueBytes = 99999;
    std::size_t maxMessageBytes = 4u << 20; // once signed on
    std::size_t maxHandshakeMessageBytes = 2048; // before TCPConnect is accepted
    std::size_t maxSignonMessageBytes = 16384; // before sign-on
    std::size_t maxListPairs = 50000; // list entries of one message, once signed on

    // Both set: the broker protocol inside TLS 1.2 or later (PEM files). Neither: plain TCP.
    std::string tlsCertPath;
    std::string tlsKeyPath;

    bool verbose = false; // log each call's name (never its parameters)
    Clock clock = systemSeconds;
};

/// Process-wide SQLite set-up for a server: no global memory statistics (one mutex taken on every
/// allocation by every connection) and no per-connection mutex, since a connection is only ever used by one
/// thread at a time. Must run before the first database is opened; returns false when it was too late.
bool configureSqliteForServer();

/// Site settings as a session sees them: the database's settings table with the config's overrides applied.
struct SiteSettings {
    std::string intro;
    std::string station = "500";
    std::string siteName = "ZELWORKS DEMO";
    std::string domain = "ZELREG.LOCAL";
    std::chrono::milliseconds brokerTimeout { 180000 };
    int lockoutAttempts = 5; // failures of one access code from one address that lock it there
    std::int64_t lockoutSeconds = 600;
    int lockoutAddressAttempts = 50; // failures from one address, whatever the codes, that lock the address
    std::chrono::milliseconds slowDownMax { 30000 }; // see LockPolicy
    int verifyDays = 90; // a verify code older than this must be changed at sign-on; 0: never
};

/// Reads one row of the settings table; nullopt when absent. Throws SQLite::Exception on a database fault.
std::optional<std::string> readSetting(Database& db, const std::string& name);
/// Inserts or replaces one row of the settings table. Throws SQLite::Exception on a database fault.
void writeSetting(Database& db, const std::string& name, const std::string& value);

/// Loads the site settings; malformed numbers keep the defaults. Throws SQLite::Exception on a database fault.
SiteSettings loadSiteSettings(Database& db, const Config& config);

} // namespace server
