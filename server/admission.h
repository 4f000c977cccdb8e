// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace server {

/// Whether a new connection may have a session: refused only when every place is taken by a signed-on user.
enum class Admission { Admitted, Full };

/// How many sessions may live: all of them, those not signed on yet, and those of one address not signed on
/// (0: no cap of its own).
struct AdmissionLimits {
    std::size_t sessions = 500;
    std::size_t waiting = 500;
    std::size_t waitingPerAddress = 0;
};

/// Who gets a place when a connection arrives, and who gives one up. A session that has not signed on holds
/// its place only while nobody needs it: when the places run out, the address holding the most sessions not
/// signed on (the newcomer's own counted with it) loses its oldest one, so strangers holding connections
/// open cannot keep a clerk out, and many clerks behind one address all get in while there is room. Signed-on
/// sessions are never dropped. Counts only; the caller closes what it is told to and locks around the calls.
class AdmissionPolicy {
public:
    using Ticket = std::uint64_t;

    struct Decision {
        Admission admission = Admission::Full;
        Ticket ticket = 0; // the new session's, when admitted
        std::optional<Ticket> dropped; // the session that must close to make room
    };

    void setLimits(const AdmissionLimits& limits) { mLimits = limits; }
    /// Counts a new connection from `address` as not signed on, or refuses it. A dropped ticket is forgotten at
    /// once; its release later changes nothing.
    Decision admit(const std::string& address);
    /// An admitted session signed on (true) or went back to not signed on (false).
    void setSignedOn(Ticket ticket, bool signedOn);
    /// A session ended.
    void release(Ticket ticket);

    std::size_t sessions() const { return mEntries.size(); }
    std::size_t waiting() const { return mWaiting; }
    std::size_t waitingFrom(const std::string& address) const;

private:
    struct Entry {
        std::string address;
        bool waiting = true;
    };
    std::optional<Ticket> giveWay(const std::string& newcomer) const;
    void stopWaiting(Ticket ticket, const Entry& entry);

    AdmissionLimits mLimits;
    Ticket mNext = 1; // tickets grow with time, so the smallest of a set is its oldest
    std::size_t mWaiting = 0;
    std::unordered_map<Ticket, Entry> mEntries;
    std::unordered_map<std::string, std::set<Ticket>> mWaitingByAddress;
};

} // namespace server
