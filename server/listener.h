// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/reg_commit.h"
#include "server/session.h"
#include "server/signongate.h"
#include "server/storepool.h"
#include "xwb/cipher.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server {

/// The broker listener: accepts connections and gives each its own Session. Each network thread runs its own
/// io_context and every session lives on one of them, so a request's read, reply and deadline all run on one
/// thread; a new session goes to the thread with the fewest. Store work goes to the store threads: readers,
/// sign-on workers and the one writer.
class Listener {
public:
    /// Loads the cipher table (and the TLS certificate and key when the config names them), opens the
    /// database and the listening socket. Throws std::runtime_error (or SQLite::Exception) when any fails.
    explicit Listener(Config config);
    /// Stops, waits for every session to end, then runs out the store work still queued (saves in flight are
    /// committed and their callers told) and joins the store threads, so nothing outlives the listener.
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /// The bound address and port (the real port when the config asked for 0).
    std::string address() const;
    unsigned short port() const;

    /// Starts accepting on the network threads and returns at once.
    void start();
    /// Waits until stop() has been called and every session has ended.
    void wait();
    /// Stops accepting and closes every session, sending nothing. Thread safe; may be called more than once.
    void stop();

    /// Live sessions, including ones being refused.
    std::size_t sessionCount() const { return mRegistry.size(); }
    /// Sessions admitted and not signed on.
    std::size_t waitingCount() const { return mRegistry.waiting(); }
    /// The server's one writer, for work beside the sessions (tests, maintenance).
    CommitQueue& writer() { return *mWriter; }
    /// The session cap in force: the configured one, or less when the process may not open enough files.
    std::size_t sessionCap() const { return mSessionCap; }

private:
    /// One network thread's loop and what its sessions share.
    struct NetworkLoop {
        // Declared first: sessions that end as the io_context is destroyed still count down.
        NetworkShare share;
        asio::io_context io { 1 };
        asio::executor_work_guard<asio::io_context::executor_type> work { io.get_executor() };
    };

    static std::vector<std::unique_ptr<NetworkLoop>> makeLoops(const Config& config, CommitQueue& writer);
    void accept();
    NetworkLoop& leastLoaded();

    Config mConfig;
    xwb::Cipher mCipher;
    SessionRegistry mRegistry; // outlives the io_contexts, whose destruction may end the last sessions
    SignonGate mSignonGate;
    SignonShared mSignonShared;
    std::optional<asio::ssl::context> mTls;
    // The one writer of this server's file; every connection below writes through it. The destructor stops
    // it after the pools (whose jobs write through it) and before the io_contexts (which its jobs post to).
    std::unique_ptr<CommitQueue> mWriter;
    std::vector<std::unique_ptr<NetworkLoop>> mLoops;
    StorePool mReaders;
    StorePool mSignon;
    std::size_t mSessionCap = 0;
    asio::ip::tcp::acceptor mAcceptor; // on the first loop
    asio::steady_timer mAcceptRetry;
    SessionHost mHost;
    std::vector<std::thread> mThreads;
};

} // namespace server
