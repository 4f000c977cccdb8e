// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace server {

/// Lets one sign-on attempt per key (client address, access code) run at a time. A later attempt with a busy key
/// waits in line without holding a thread, so guesses sent in parallel are judged one after another, each seeing
/// the lock-out the one before left, and a flood from one address queues behind itself, not behind other clerks.
/// Thread safe.
class SignonGate {
public:
    using Start = std::function<void()>;

    /// Calls `start` (on this thread or on the thread of a later release) once none of `keys` is held, holding them
    /// from then on. `start` must not block; it hands the work on (to the worker pool).
    void submit(std::vector<std::string> keys, Start start);
    /// Frees the keys of a started attempt and starts the waiting attempts that can run now.
    void release(const std::vector<std::string>& keys);

    /// Attempts waiting for a key (for tests and logs).
    std::size_t waiting() const;

    /// Notes that the attempt with `keys` (an address and an access code) had the right codes.
    void rememberRight(const std::vector<std::string>& keys);
    /// `keys` without the access code's when that code was right from that address before: the clerk at a known
    /// workstation does not wait behind guesses at the code sent from elsewhere (each counted attempt is still
    /// counted and judged one per address at a time).
    std::vector<std::string> atKnownPlace(std::vector<std::string> keys) const;

private:
    struct Waiting {
        std::vector<std::string> keys;
        Start start;
    };
    bool allFree(const std::vector<std::string>& keys) const;

    mutable std::mutex mMutex;
    std::set<std::string> mHeld;
    std::deque<Waiting> mWaiting;
    std::unordered_set<std::string> mKnownPlaces; // "ac:TAG@ip:ADDR", for the life of the process
};

} // namespace server
