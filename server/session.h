// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/signon.h"

#include <asio.hpp>

#include <array>
#include <atomic>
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
/// on the socket's executor, which one thread runs (only sign-on hashing leaves it, on the worker pool); faults
/// close this connection and nothing else.
class Session : public std::enable_shared_from_this<Session> {
public:
    /// `refuse`: the server is full, so the handshake is answered "reject". `loopSessions` counts the sessions of
    /// the socket's network thread while this one lives; it must outlive the session.
    Session(asio::ip::tcp::socket socket, SessionHost& host, bool refuse, std::atomic<std::size_t>& loopSessions);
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
    void clearDeadline();
    void startDeadlineTimer(SteadyClock::time_point expiry);
    void onDeadlineTimer(const asio::error_code& error, std::uint64_t generation);
    void close();

    asio::ip::tcp::socket mSocket;
    asio::steady_timer mDeadline;
    asio::steady_timer mDelay;
    SessionHost& mHost;
    std::atomic<std::size_t>& mLoopSessions;
    bool mRefuse;
    bool mConnected = false; // TCPConnect accepted
    bool mBusy = false; // a request is being run or its reply written
    bool mReading = false;
    bool mClosed = false;
    // The deadline moves on every request, the timer only when it must fire earlier: a later deadline is seen
    // when the timer fires and re-arms it, so the usual request touches no timer at all.
    SteadyClock::time_point mDeadlineAt = SteadyClock::time_point::max(); // max: none (a call is running)
    SteadyClock::time_point mTimerAt; // valid while mTimerArmed
    bool mTimerArmed = false;
    std::uint64_t mTimerGeneration = 0;
    SteadyClock::time_point mStartedAt;
    SteadyClock::time_point mLastByteAt;
    std::array<char, 16384> mReadBuffer {};
    std::string mInput;
    std::string mOutput;
    std::unique_ptr<Database> mDb;
    SiteSettings mSite;
    SessionState mState;
};

} // namespace server
