// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/storepool.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

namespace server {

StorePool::StorePool(std::string path, int threads, DatabaseOptions options, std::string name)
    : mPath(std::move(path))
    , mOptions(options)
    , mName(std::move(name))
{
    for (int i = 0; i < std::max(1, threads); ++i)
        mThreads.emplace_back([this] { loop(); });
}

StorePool::~StorePool() { shutdown(); }

void StorePool::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    for (auto& thread : mThreads) {
        if (thread.joinable())
            thread.join();
    }
}

void StorePool::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.push_back(std::move(job));
    }
    mWake.notify_one();
}

void StorePool::loop()
{
    std::unique_ptr<Database> db;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return mStop || !mJobs.empty(); });
        if (mJobs.empty())
            return;
        Job job = std::move(mJobs.front());
        mJobs.pop_front();
        lock.unlock();
        if (!db) {
            try {
                db = std::make_unique<Database>(mPath, mOptions);
            } catch (const std::exception& e) {
                // Tried again at the next job: the file may come back (a full disk, a moved mount).
                spdlog::error("{} cannot open {}: {}", mName, mPath, e.what());
            }
        }
        try {
            job(db.get());
        } catch (const std::exception& e) {
            // Jobs catch their own faults; this is the last line, so one bad job cannot end the thread.
            spdlog::error("{}: a store job failed: {}", mName, e.what());
        } catch (...) {
            spdlog::error("{}: a store job failed", mName);
        }
        job = nullptr; // whatever it held goes before the next wait
        lock.lock();
    }
}

} // namespace server
