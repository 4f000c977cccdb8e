// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/session.h"
#include "xwb/cipher.h"

#include <asio.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server {

/// The broker listener: accepts connections and gives each its own Session. Each network thread runs its own
/// io_context and every session lives on one of them, so a request's read, call, reply and deadline all run on
/// one thread with no hand-off between threads; a new session goes to the thread with the fewest.
class Listener {
public:
    /// Loads the cipher table and opens the listening socket. Throws std::runtime_error when either fails.
    explicit Listener(Config config);
    /// Stops and waits for every thread.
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

private:
    /// One network thread's loop and how many sessions it holds.
    struct NetworkLoop {
        // Declared first: sessions that end as the io_context is destroyed still count down.
        std::atomic<std::size_t> sessions { 0 };
        asio::io_context io { 1 };
        asio::executor_work_guard<asio::io_context::executor_type> work { io.get_executor() };
    };

    static std::vector<std::unique_ptr<NetworkLoop>> makeLoops(int count);
    void accept();
    NetworkLoop& leastLoaded();

    Config mConfig;
    xwb::Cipher mCipher;
    SessionRegistry mRegistry; // outlives the io_contexts, whose destruction may end the last sessions
    std::vector<std::unique_ptr<NetworkLoop>> mLoops;
    asio::thread_pool mWorkers; // joined before the io_contexts go, since its tasks post back to them
    asio::ip::tcp::acceptor mAcceptor; // on the first loop
    asio::steady_timer mAcceptRetry;
    SessionHost mHost;
    std::vector<std::thread> mThreads;
};

} // namespace server
