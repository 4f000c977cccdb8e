// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/database.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

/// Threads that each hold one connection to the database and run the store work handed to them, so that
/// no network thread ever waits for the disk or a lock. Each session has at most one job in a pool at a
/// time, so the queue is bounded by the sessions.
class StorePool {
public:
    /// Gets the thread's connection, or nullptr when the database cannot be opened (the fault is logged).
    using Job = std::function<void(Database*)>;

    /// Starts `threads` threads; each opens its connection at its first job.
    StorePool(std::string path, int threads, DatabaseOptions options, std::string name);
    /// shutdown().
    ~StorePool();
    StorePool(const StorePool&) = delete;
    StorePool& operator=(const StorePool&) = delete;

    /// Queues `job`; never blocks.
    void post(Job job);
    /// Runs what is still queued (and what those jobs queue), then joins the threads. Safe to call again.
    void shutdown();
    std::size_t threadCount() const { return mThreads.size(); }

private:
    void loop();

    std::string mPath;
    DatabaseOptions mOptions;
    std::string mName;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    bool mStop = false;
    std::vector<std::thread> mThreads;
};

} // namespace server
