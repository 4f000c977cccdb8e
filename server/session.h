// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/signon.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace xwb {
class Cipher;
struct Request;
}

namespace server {

class Database;
class Session;

/// The live sessions, so the listener can count them and close them all on shutdown. Thread safe.
class SessionRegistry {
public:
    void add(const std::shared_ptr<Session>& session);
    void remove(const Session* session);
    std::size_t size() const;
    /// Asks every live session to close.
    void stopAll();

private:
    mutable std::mutex mMutex;
    std::unordered_map<const Session*, std::weak_ptr<Session>> mSessions;
};

/// What all sessions of one listener share; it outlives them.
struct SessionHost {
    const Config& config;
    const xwb::Cipher& cipher;
    asio::thread_pool& workers;
    SessionRegistry& registry;
};

/// One broker connection: reads requests, runs them one at a time and writes their replies. Every handler runs
/// on the socket's strand; faults close this connection and nothing else.
class Session : public std::enable_shared_from_this<Session> {
public:
    /// `refuse`: the server is full, so the handshake is answered "reject".
    Session(asio::ip::tcp::socket socket, SessionHost& host, bool refuse);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Registers the session and starts reading.
    void start();
    /// Closes the connection from any thread, sending nothing.
    void stop();

private:
    using SteadyClock = std::chrono::steady_clock;

    void readMore();
    void onRead(const asio::error_code& error, std::size_t bytes);
    void processInput();
    void handle(const xwb::Request& request);
    void handleCommand(const xwb::Request& request);
    void handleHandshake(const xwb::Request& request);
    void handleSlowCall(const xwb::Request& request);
    void finishCall(CallOutcome outcome, bool reply);
    void send(std::string frame, bool closeAfter, std::chrono::milliseconds delay = {});
    void write(bool closeAfter);
    void armDeadline(SteadyClock::time_point deadline);
    void armIdleDeadline();
    void close();

    asio::ip::tcp::socket mSocket;
    asio::steady_timer mDeadline;
    asio::steady_timer mDelay;
    SessionHost& mHost;
    bool mRefuse;
    bool mConnected = false; // TCPConnect accepted
    bool mBusy = false; // a request is being run or its reply written
    bool mReading = false;
    bool mClosed = false;
    std::uint64_t mDeadlineGeneration = 0;
    SteadyClock::time_point mStartedAt;
    SteadyClock::time_point mLastByteAt;
    std::array<char, 16384> mReadBuffer{};
    std::string mInput;
    std::string mOutput;
    std::unique_ptr<Database> mDb;
    SiteSettings mSite;
    SessionState mState;
};

} // namespace server
