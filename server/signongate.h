// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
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

private:
    struct Waiting {
        std::vector<std::string> keys;
        Start start;
    };
    bool free(const std::vector<std::string>& keys) const;

    mutable std::mutex mMutex;
    std::set<std::string> mHeld;
    std::deque<Waiting> mWaiting;
};

} // namespace server
