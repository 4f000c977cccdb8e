// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/signongate.h"

namespace server {

bool SignonGate::free(const std::vector<std::string>& keys) const
{
    for (const auto& key : keys) {
        if (mHeld.count(key) != 0)
            return false;
    }
    return true;
}

void SignonGate::submit(std::vector<std::string> keys, Start start)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // An attempt whose keys are free still waits behind an earlier one sharing a key, so none is overtaken.
        bool queuedBehind = false;
        for (const auto& waiting : mWaiting) {
            for (const auto& key : keys) {
                for (const auto& other : waiting.keys)
                    queuedBehind = queuedBehind || key == other;
            }
        }
        if (queuedBehind || !free(keys)) {
            mWaiting.push_back({ std::move(keys), std::move(start) });
            return;
        }
        mHeld.insert(keys.begin(), keys.end());
    }
    start();
}

void SignonGate::release(const std::vector<std::string>& keys)
{
    std::vector<Start> ready;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& key : keys)
            mHeld.erase(key);
        // In order of arrival; a waiting attempt blocks the later ones that share a key with it.
        std::set<std::string> blocked;
        for (auto it = mWaiting.begin(); it != mWaiting.end();) {
            bool runnable = free(it->keys);
            for (const auto& key : it->keys)
                runnable = runnable && blocked.count(key) == 0;
            if (!runnable) {
                blocked.insert(it->keys.begin(), it->keys.end());
                ++it;
                continue;
            }
            mHeld.insert(it->keys.begin(), it->keys.end());
            ready.push_back(std::move(it->start));
            it = mWaiting.erase(it);
        }
    }
    for (auto& start : ready)
        start();
}

std::size_t SignonGate::waiting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiting.size();
}

} // namespace server
