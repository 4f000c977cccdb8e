// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/config.h"
#include "server/session.h"
#include "xwb/cipher.h"

#include <asio.hpp>

#include <string>
#include <thread>
#include <vector>

namespace server {

/// The broker listener: accepts connections and gives each its own Session, on a small pool of network threads.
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
    void accept();

    Config mConfig;
    xwb::Cipher mCipher;
    SessionRegistry mRegistry; // outlives the io_context, whose destruction may end the last sessions
    asio::io_context mIo;
    asio::thread_pool mWorkers; // joined before the io_context goes, since its tasks post back to it
    asio::ip::tcp::acceptor mAcceptor;
    asio::steady_timer mAcceptRetry;
    SessionHost mHost;
    std::vector<std::thread> mThreads;
};

} // namespace server
