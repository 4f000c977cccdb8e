// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/coderules.h"
#include "server/config.h"
#include "server/registration.h"
#include "server/userstore.h"
#include "xwb/message.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace xwb {
class Cipher;
}

namespace server {

class Database;

/// The context every connection starts in; it admits only the sign-on calls.
constexpr const char* kSignonContext = "XUS SIGNON";
/// The one application context this server has.
constexpr const char* kRegistrationContext = "QZ PATIENT REGISTRATION";

/// What one connection knows about its user.
struct SessionState {
    std::string peerAddress; // from the socket, never from TCPConnect
    std::string clientName; // as TCPConnect gave it
    std::int64_t pendingDuz = 0; // codes were right but the verify code must change first
    bool signedOn = false;
    bool disabled = false;
    UserInfo user; // valid while signedOn
    std::string context = kSignonContext;
    RegSession reg;
};

/// A locked address may keep sending; one audit row a minute per address says so without a disk write per
/// attempt, which would let the flood slow everybody's sign-on. Thread safe.
class RefusalThrottle {
public:
    /// True for the first refusal of `address` in the minute before `now`.
    bool firstThisMinute(const std::string& address, std::int64_t now);

private:
    std::mutex mMutex;
    std::unordered_map<std::string, std::int64_t> mLastAudited;
};

/// What the sign-on calls of one listener share; the listener owns it, so two servers in one process share
/// no throttle.
struct SignonShared {
    explicit SignonShared(int hashConcurrency)
        : hashes(hashConcurrency)
    {
    }
    HashGate hashes;
    RefusalThrottle refusals;
};

/// Everything a call may touch; the session owns the state, its listener the rest.
struct CallContext {
    Database& db;
    const Config& config;
    const SiteSettings& site;
    const xwb::Cipher& cipher;
    SessionState& state;
    SignonShared& signon;
};

/// One encoded reply and how long to hold it back (the failure that trips a lock-out waits).
struct CallOutcome {
    std::string frame;
    std::chrono::milliseconds delay { 0 };
};

/// True for the calls that hash codes; the session runs them off its network thread.
bool isSlowCall(const std::string& name);

/// True for the sign-on and broker procedures this server answers itself.
bool isSignonProcedure(const std::string& name);

/// The refusal text for calling `name` in this state (sign-on, context, manager level), or nullopt.
std::optional<std::string> accessRefusal(const SessionState& state, const std::string& name);

/// Checks and runs one RPC and encodes its reply. Never throws: faults become refusals in the security segment.
CallOutcome handleCall(CallContext& context, const xwb::Request& request);
/// handleCall for a store reader: a registration procedure runs inside one read transaction, so its reads
/// (the rights included) share one snapshot and one set of locks; the sign-on procedures run as they are.
CallOutcome handleReadCall(CallContext& c, const xwb::Request& request);

/// The greeting lines after a successful sign-on ("Good morning NAME", the last sign-on, failed attempts).
std::vector<std::string> greetingLines(
    const std::string& name, const std::string& lastSignon, int failures, std::int64_t now);

/// The keys that one sign-on attempt holds in the sign-on gate while it runs: the client address, and the access
/// code (as an in-memory keyed hash, never stored) or the user changing a verify code. Empty for other calls.
std::vector<std::string> signonAttemptKeys(
    const SessionState& state, const xwb::Cipher& cipher, const xwb::Request& request);

/// Reads the signed-on user's rights again (one indexed row), so a change by an administrator holds from the next
/// call. A user disabled or removed meanwhile is signed off and the refusal text returned. Throws
/// SQLite::Exception on a database fault.
std::optional<std::string> refreshRights(Database& db, SessionState& state);

} // namespace server
