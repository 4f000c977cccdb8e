// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/admission.h"
#include "server/config.h"
#include "server/signon.h"
#include "xwb/requestdecoder.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace xwb {
class Cipher;
struct Request;
}

namespace server {

class CommitQueue;
class Database;
class Session;
class SignonGate;
class StorePool;

/// The live sessions, so the listener can count them, cap them and close them all on shutdown. Thread safe.
class SessionRegistry {
public:
    using Ticket = AdmissionPolicy::Ticket;

    void setLimits(const AdmissionLimits& limits);
    /// Counts a new connection from `address` as waiting for sign-on, closing a session that has not signed on
    /// when the places have run out; or says why it is refused (then nothing is counted).
    AdmissionPolicy::Decision admit(const std::string& address);
    /// An admitted session signed on (true) or went back to waiting (false).
    void setSignedOn(Ticket ticket, bool signedOn);
    /// An admitted session ended, signed on or not.
    void release(Ticket ticket);

    void add(const std::shared_ptr<Session>& session, Ticket ticket);
    void remove(const Session* session);
    /// Live sessions, including ones being refused.
    std::size_t size() const;
    /// Admitted sessions not signed on.
    std::size_t waiting() const;
    /// Asks every live session to close.
    void stopAll();

private:
    mutable std::mutex mMutex;
    AdmissionPolicy mPolicy;
    std::unordered_map<const Session*, std::weak_ptr<Session>> mSessions;
    std::unordered_map<Ticket, std::weak_ptr<Session>> mByTicket; // admitted ones
    std::chrono::steady_clock::time_point mDropLoggedAt;
};

/// What all sessions of one listener share; the listener owns all of it, and it outlives them.
struct SessionHost {
    const Config& config;
    const xwb::Cipher& cipher;
    StorePool& readers; // registration reads and the sign-on calls that only read
    StorePool& signon; // sign-on calls that hash codes
    CommitQueue& writer; // every write: the procedures that write, and through the connections the sign-on's
    SessionRegistry& registry;
    SignonGate& signonGate; // one attempt per client address and access code at a time
    SignonShared& signonShared; // the hashing gate and the refusal throttle
    asio::ssl::context* tls; // nullptr: plain TCP
};

/// What the sessions of one network thread share.
struct NetworkShare {
    std::atomic<std::size_t> sessions { 0 };
    // For the calls answered on the network thread itself (the keep-alive), which touch no table today;
    // only this thread uses it.
    std::unique_ptr<Database> db;
};

/// One broker connection: reads requests, runs them one at a time and writes their replies. Reading,
/// framing, deadlines and replies run on the socket's executor, which one thread runs; every call that
/// needs the store runs on a store thread and comes back. Faults close this connection and nothing else.
class Session : public std::enable_shared_from_this<Session> {
public:
    /// `admission` other than Admitted: the handshake is answered "reject". `share` must outlive the session.
    Session(asio::ip::tcp::socket socket, SessionHost& host, NetworkShare& share, std::string peerAddress,
        const AdmissionPolicy::Decision& admission);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Registers the session and starts reading (after the TLS handshake, when there is one).
    void start();
    /// Closes the connection from any thread, sending nothing.
    void stop();

private:
    using SteadyClock = std::chrono::steady_clock;
    using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

    asio::ip::tcp::socket& socket();
    void readMore();
    void onRead(const asio::error_code& error, std::size_t bytes);
    void processInput();
    xwb::RequestLimits currentLimits() const;
    void armInputDeadline();
    void handle(xwb::Request& request);
    void handleCommand(const xwb::Request& request);
    void handleHandshake(const xwb::Request& request);
    void runOn(StorePool& pool, xwb::Request request);
    void runSlowCall(const xwb::Request& request);
    void runOnWriter(xwb::Request request);
    void finishCall(CallOutcome outcome, bool reply);
    void send(std::string frame, bool closeAfter, std::chrono::milliseconds delay = {});
    void write(bool closeAfter);
    void onWritten(bool closeAfter);
    void armDeadline(SteadyClock::time_point deadline);
    void clearDeadline();
    void startDeadlineTimer(SteadyClock::time_point expiry);
    void onDeadlineTimer(const asio::error_code& error, std::uint64_t generation);
    void close();

    asio::ip::tcp::socket mSocket; // moved into mTls when there is TLS
    std::optional<TlsStream> mTls;
    asio::ip::tcp::socket::executor_type mExecutor;
    asio::steady_timer mDeadline;
    asio::steady_timer mDelay;
    // While one runs, this session keeps an access code's sign-on turn (a slowed wrong answer).
    std::vector<std::weak_ptr<asio::steady_timer>> mTurnHolds;
    SessionHost& mHost;
    NetworkShare& mShare;
    Admission mAdmission;
    AdmissionPolicy::Ticket mTicket = 0; // the registry's name for this session's place
    bool mConnected = false; // TCPConnect accepted
    bool mBusy = false; // a request is being run or its reply written
    bool mReading = false;
    bool mClosed = false;
    bool mCountedSignedOn = false; // as the registry knows it
    // The deadline moves on every request, the timer only when it must fire earlier: a later deadline is seen
    // when the timer fires and re-arms it, so the usual request touches no timer at all.
    SteadyClock::time_point mDeadlineAt = SteadyClock::time_point::max(); // max: none (a call is running)
    SteadyClock::time_point mTimerAt; // valid while mTimerArmed
    bool mTimerArmed = false;
    std::uint64_t mTimerGeneration = 0;
    SteadyClock::time_point mStartedAt;
    SteadyClock::time_point mLastByteAt;
    SteadyClock::time_point mMessageStartedAt; // first byte of the message under way
    SteadyClock::time_point mResumedAt; // when reading went on after the last call
    std::array<char, 16384> mReadBuffer {};
    xwb::RequestDecoder mDecoder;
    std::string mInput; // from the decoder's place on
    std::string mOutput;
    SiteSettings mSite;
    SessionState mState;
};

} // namespace server
