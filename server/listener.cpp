// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/listener.h"

#include "server/userstore.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace server {

namespace {

    xwb::Cipher loadCipher(const std::string& path)
    {
        if (path.empty())
            return xwb::Cipher::standard();
        auto loaded = xwb::Cipher::fromFile(path);
        if (!loaded)
            throw std::runtime_error("cipher table " + path + ": " + loaded.error());
        return loaded.value();
    }

    asio::ip::tcp::endpoint listenEndpoint(const Config& config)
    {
        asio::error_code error;
        auto address = asio::ip::make_address(config.listenAddress, error);
        if (error)
            throw std::runtime_error("not an IP address: '" + config.listenAddress + "'");
        return { address, config.port };
    }

} // namespace

std::vector<std::unique_ptr<Listener::NetworkLoop>> Listener::makeLoops(int count)
{
    std::vector<std::unique_ptr<NetworkLoop>> loops;
    for (int i = 0; i < std::max(1, count); ++i)
        loops.push_back(std::make_unique<NetworkLoop>());
    return loops;
}

Listener::Listener(Config config)
    : mConfig(std::move(config))
    , mCipher(loadCipher(mConfig.cipherTablePath))
    , mLoops(makeLoops(mConfig.threads))
    , mWorkers(static_cast<std::size_t>(std::max(1, mConfig.workerThreads)))
    , mAcceptor(mLoops.front()->io)
    , mAcceptRetry(mAcceptor.get_executor())
    , mHost { mConfig, mCipher, mWorkers, mRegistry }
{
    setHashConcurrency(mConfig.hashConcurrency);
    const auto endpoint = listenEndpoint(mConfig);
    asio::error_code error;
    mAcceptor.open(endpoint.protocol(), error);
    if (!error)
        mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        mAcceptor.bind(endpoint, error);
    if (!error)
        mAcceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error(
            "cannot listen on " + mConfig.listenAddress + ":" + std::to_string(mConfig.port) + ": " + error.message());
}

Listener::~Listener()
{
    stop();
    wait();
    mWorkers.join();
}

std::string Listener::address() const
{
    asio::error_code error;
    auto endpoint = mAcceptor.local_endpoint(error);
    return error ? mConfig.listenAddress : endpoint.address().to_string();
}

unsigned short Listener::port() const
{
    asio::error_code error;
    auto endpoint = mAcceptor.local_endpoint(error);
    return error ? mConfig.port : endpoint.port();
}

void Listener::start()
{
    if (!mThreads.empty())
        return;
    asio::dispatch(mAcceptor.get_executor(), [this] { accept(); });
    for (auto& loop : mLoops)
        mThreads.emplace_back([&io = loop->io] { io.run(); });
}

void Listener::wait()
{
    for (auto& thread : mThreads) {
        if (thread.joinable())
            thread.join();
    }
}

void Listener::stop()
{
    asio::post(mAcceptor.get_executor(), [this] {
        asio::error_code ignored;
        mAcceptRetry.cancel();
        mAcceptor.close(ignored);
        mRegistry.stopAll();
        // Each loop now runs until its sessions have closed, then its thread ends.
        for (auto& loop : mLoops)
            loop->work.reset();
    });
}

Listener::NetworkLoop& Listener::leastLoaded()
{
    NetworkLoop* best = mLoops.front().get();
    for (auto& loop : mLoops) {
        if (loop->sessions.load(std::memory_order_relaxed) < best->sessions.load(std::memory_order_relaxed))
            best = loop.get();
    }
    return *best;
}

void Listener::accept()
{
    if (!mAcceptor.is_open())
        return;
    NetworkLoop& loop = leastLoaded();
    mAcceptor.async_accept(loop.io, [this, &loop](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // stop() may have closed the acceptor before this handler ran.
        if (!mAcceptor.is_open())
            return;
        if (error) {
            // Out of descriptors and the like: pause instead of spinning on the same error.
            std::cerr << "zelregd: accept failed: " << error.message() << "\n";
            mAcceptRetry.expires_after(std::chrono::milliseconds(100));
            mAcceptRetry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError)
                    accept();
            });
            return;
        }
        const bool full = mRegistry.size() >= static_cast<std::size_t>(std::max(0, mConfig.maxSessions));
        std::make_shared<Session>(std::move(socket), mHost, full, loop.sessions)->start();
        accept();
    });
}

} // namespace server
