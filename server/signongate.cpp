// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/signongate.h"

#include <algorithm>

namespace server {

bool SignonGate::allFree(const std::vector<std::string>& keys) const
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
        if (queuedBehind || !allFree(keys)) {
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
            bool runnable = allFree(it->keys);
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

namespace {

    // The place of an attempt: its access code's key at its address's, or empty when it has not both.
    std::string placeOf(const std::vector<std::string>& keys)
    {
        std::string address;
        std::string code;
        for (const auto& key : keys) {
            if (key.rfind("ip:", 0) == 0)
                address = key;
            else if (key.rfind("ac:", 0) == 0)
                code = key;
        }
        return address.empty() || code.empty() ? std::string() : code + "@" + address;
    }

    // Enough for every clerk at a few workstations each; past it the oldest knowledge is not worth a lot of memory.
    constexpr std::size_t kMostKnownPlaces = 100000;

} // namespace

void SignonGate::rememberRight(const std::vector<std::string>& keys)
{
    std::string place = placeOf(keys);
    if (place.empty())
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKnownPlaces.size() >= kMostKnownPlaces)
        mKnownPlaces.clear();
    mKnownPlaces.insert(std::move(place));
}

std::vector<std::string> SignonGate::atKnownPlace(std::vector<std::string> keys) const
{
    const std::string place = placeOf(keys);
    if (place.empty())
        return keys;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mKnownPlaces.count(place) == 0)
            return keys;
    }
    keys.erase(
        std::remove_if(keys.begin(), keys.end(), [](const std::string& key) { return key.rfind("ac:", 0) == 0; }),
        keys.end());
    return keys;
}

std::size_t SignonGate::waiting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiting.size();
}

} // namespace server
