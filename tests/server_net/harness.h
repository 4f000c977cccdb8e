// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/listener.h"
#include "xwb/message.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servertest {

/// A fresh copy of a small database (schema and reference data, no demo data) with the cheapest hash cost.
/// The template is built once per test program; each call gives a new file in a temporary folder.
std::string freshDatabase();

/// Codes of the users every fresh database holds.
struct TestUser {
    const char* name;
    const char* access;
    const char* verify;
};
extern const TestUser kClerk; // signs on directly
extern const TestUser kManager; // manager level
extern const TestUser kChanger; // must change the verify code
extern const TestUser kDisabled; // disabled

/// A real listener on a free loopback port over a fresh database, with a clock the test can move.
class TestServer {
public:
    explicit TestServer(server::Config config = defaultConfig());
    ~TestServer();
    static server::Config defaultConfig();

    unsigned short port() const { return mListener->port(); }
    const std::string& dbPath() const { return mDbPath; }
    server::Listener& listener() { return *mListener; }
    void advanceClock(std::int64_t seconds) { mOffset += seconds; }

private:
    std::string mDbPath;
    std::shared_ptr<std::atomic<std::int64_t>> mOffsetHolder;
    std::atomic<std::int64_t>& mOffset;
    std::unique_ptr<server::Listener> mListener;
};

/// What reading from the server gave.
enum class ReadOutcome { Reply, Closed, TimedOut };

/// A blocking broker client speaking raw frames; every wait is bounded so a fault fails instead of hanging.
class TestClient {
public:
    explicit TestClient(unsigned short port, const std::string& localAddress = "127.0.0.1");

    void sendRaw(std::string_view bytes);
    /// Reads one reply frame into `reply`.
    ReadOutcome read(xwb::Reply& reply, std::chrono::milliseconds bound = std::chrono::seconds(10));
    /// Sends and reads; fails the test when no reply comes.
    xwb::Reply exchange(std::string_view bytes);
    xwb::Reply call(const std::string& name, const std::vector<xwb::Param>& params = {});
    /// True when the server closes the connection without sending another byte.
    bool closesSilently(std::chrono::milliseconds bound = std::chrono::seconds(10));
    /// Bytes received but not yet taken as a reply.
    const std::string& pending() const { return mBuffer; }
    /// The exact bytes of the last reply read.
    const std::string& lastRaw() const { return mLastRaw; }

    /// TCPConnect; true on "accept".
    bool connect();
    /// Handshake, sign-on setup and the codes; returns the XUS AV CODE reply lines.
    std::vector<std::string> signOn(const std::string& access, const std::string& verify);
    /// Handshake, sign-on and the registration context; fails the test when any step is refused.
    void signOnWithContext(const TestUser& user);
    xwb::Reply createContext(const std::string& name);

private:
    asio::io_context mIo;
    asio::ip::tcp::socket mSocket;
    std::string mBuffer;
    std::string mLastRaw;
    bool mEof = false;
};

xwb::Param literal(std::string value);
/// The lines of an array reply.
std::vector<std::string> lines(const xwb::Reply& reply);
/// The encrypted access;verify literal of XUS AV CODE.
std::string avCodeText(const std::string& access, const std::string& verify);

} // namespace servertest
