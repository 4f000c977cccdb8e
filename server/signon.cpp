// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/signon.h"

#include "server/coderules.h"
#include "server/database.h"
#include "server/log.h"
#include "server/reg_commit.h"
#include "server/securityaudit.h"
#include "server/userstore.h"
#include "xwb/cipher.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace server {

namespace {

    constexpr const char* kNotValid = "Not a valid ACCESS CODE/VERIFY CODE pair.";
    constexpr const char* kLocked = "Device/IP address is locked due to too many invalid signon attempts.";
    // Kernel locks the device; here the access code is locked at the one address it was tried from, and the text
    // says so: from elsewhere the clerk signs on.
    constexpr const char* kCodeLocked
        = "This ACCESS CODE is locked on this device/IP address due to too many invalid signon attempts.";
    constexpr const char* kMustChange = "VERIFY CODE must be changed before continued use.";
    constexpr const char* kNoContext = "Application context has not been created!";
    constexpr const char* kNoAccess = "No access allowed for this user.";

    // Calls VistA lets through whatever the context is.
    // Names are string_views so that a comparison settles on the length first: every call passes these tests.
    constexpr std::array<std::string_view, 4> kAlwaysAllowed
        = { "XWB IM HERE", "XWB CREATE CONTEXT", "XUS GET USER INFO", "XUS CVC" };

    constexpr std::array<std::string_view, 11> kSignonProcedures
        = { "XUS SIGNON SETUP", "XUS INTRO MSG", "XUS AV CODE", "XUS CVC", "XUS GET USER INFO", "XUS DIVISION GET",
              "XUS DIVISION SET", "XWB CREATE CONTEXT", "XWB IM HERE", "XWB GET BROKER INFO", "XUS AV HELP" };

    bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

    template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::string firstLiteral(const std::vector<xwb::Param>& params)
    {
        return params.empty() ? std::string() : params.front().value;
    }

    CallOutcome array(const std::vector<std::string>& lines) { return { xwb::encodeArrayReply(lines), {} }; }

    CallOutcome value(std::string_view text) { return { xwb::encodeValueReply(text), {} }; }

    CallOutcome refuse(std::string_view text) { return { xwb::encodeSecurityError(text), {} }; }

    std::vector<std::string> avLines(const char* line1, const char* line2, const std::string& text)
    {
        return { "0", line1, line2, text, "0", "0" };
    }

    std::tm localTime(std::int64_t seconds)
    {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm parts {};
        localtime_r(&t, &parts);
        return parts;
    }

    std::string formatTime(std::int64_t seconds, const char* pattern)
    {
        std::tm parts = localTime(seconds);
        char buffer[64];
        std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &parts);
        return std::string(buffer, n);
    }

    std::string displayName(const std::string& name)
    {
        auto comma = name.find(',');
        if (comma == std::string::npos)
            return name;
        return name.substr(comma + 1) + " " + name.substr(0, comma);
    }

    // Zeroes a decrypted code when it goes out of scope, whichever way the call ends.
    class Wiped {
    public:
        explicit Wiped(std::string& secret)
            : mSecret(secret)
        {
        }
        ~Wiped() { sodium_memzero(mSecret.data(), mSecret.size()); }
        Wiped(const Wiped&) = delete;
        Wiped& operator=(const Wiped&) = delete;

    private:
        std::string& mSecret;
    };

    LockPolicy lockPolicy(const CallContext& c)
    {
        return { c.site.lockoutAttempts, c.site.lockoutSeconds, c.site.lockoutAddressAttempts, c.site.slowDownMax };
    }

    // What a lock-out key locks, in the client's words and in the audit's.
    const char* lockText(const std::string& key)
    {
        return lockScope(key) == LockScope::Address ? kLocked : kCodeLocked;
    }
    const char* lockDetail(const std::string& key)
    {
        return lockScope(key) == LockScope::Address ? "address" : "access code at this address";
    }

    // The failure that locks answers late, as Kernel's does; one past the access code's limit waits longer each
    // time (the session holds the code's sign-on turn meanwhile, so guesses from many addresses slow down too).
    std::chrono::milliseconds failureDelay(const CallContext& c, const Failure& failure, const LockPolicy& policy)
    {
        const auto slowed = slowDown(failure.accessFailures, policy);
        return failure ? std::max(c.config.lockoutDelay, slowed) : slowed;
    }

    // Inside a judging write, on the writer's connection `db`.
    void audit(Database& db, CallContext& c, std::int64_t now, std::int64_t duz, const char* event,
        const std::string& detail = {})
    {
        recordSecurityEvent(db, now, c.state.peerAddress, duz, event, detail);
    }

    // On its own: one sign-on write through the writer.
    void auditAlone(
        CallContext& c, std::int64_t now, std::int64_t duz, const char* event, const std::string& detail = {})
    {
        runWrite(
            c.db,
            [&](Database& writer) {
                audit(writer, c, now, duz, event, detail);
                return true;
            },
            WritePriority::Signon);
    }

    void auditLockedRefusal(CallContext& c, std::int64_t now, std::int64_t duz, const char* event)
    {
        if (c.signon.refusals.firstThisMinute(c.state.peerAddress, now))
            auditAlone(c, now, duz, event, "locked (further refusals from this address this minute not recorded)");
    }

    bool verifyExpired(const UserRecord& user, const SiteSettings& site, std::int64_t now)
    {
        return site.verifyDays > 0 && user.verifySetAt
            && now - *user.verifySetAt >= static_cast<std::int64_t>(site.verifyDays) * 86400;
    }

    // The sign-on's own record, on the writer's connection: inside the judging write, or in one of its own
    // after XUS CVC.
    void writeSignon(Database& db, CallContext& c, const UserRecord& user, std::int64_t now)
    {
        setUserSignedOn(db, user.duz, formatTime(now, "%Y-%m-%d %H:%M:%S"));
        startVerifyLifetime(db, user.duz, now);
        audit(db, c, now, user.duz, "signon");
    }

    void markSignedOn(SessionState& s, const UserRecord& user)
    {
        s.pendingDuz = 0;
        s.signedOn = true;
        s.disabled = user.disabled;
        s.user = UserInfo { user.duz, user.name, user.managerLevel, user.defaultForm };
    }

    // False when the user was disabled or removed meanwhile: then nothing is written and nobody is signed on.
    bool completeSignon(CallContext& c, const UserRecord& user, std::int64_t now)
    {
        const bool standing = runWrite(
            c.db,
            [&](Database& writer) {
                const std::optional<UserRecord> current = findUserByDuz(writer, user.duz);
                if (!current || current->disabled)
                    return false;
                writeSignon(writer, c, user, now);
                return true;
            },
            WritePriority::Signon);
        if (!standing)
            return false;
        markSignedOn(c.state, user);
        return true;
    }

    void resetSignon(SessionState& s)
    {
        s.pendingDuz = 0;
        s.signedOn = false;
        s.disabled = false;
        s.user = UserInfo {};
        s.context = kSignonContext;
        s.reg = RegSession {};
    }

    CallOutcome lockedReply(const std::string& key) { return array(avLines("0", "0", lockText(key))); }

    CallOutcome avCode(CallContext& c, const std::vector<xwb::Param>& params)
    {
        resetSignon(c.state);
        std::string text = c.cipher.decrypt(firstLiteral(params));
        Wiped wipeText(text);
        const auto semi = text.find(';');
        std::string access = text.substr(0, semi);
        Wiped wipeAccess(access);
        std::string verify = semi == std::string::npos ? std::string() : text.substr(semi + 1);
        Wiped wipeVerify(verify);

        const LockPolicy policy = lockPolicy(c);
        const std::int64_t now = c.config.clock();
        const std::string ipKey = attemptLockKeys(c.state.peerAddress, {}).front();
        // A locked address is answered before any hashing, so a flood from it costs little.
        if (isLocked(c.db, ipKey, policy, now)) {
            auditLockedRefusal(c, now, 0, "signon refused");
            return lockedReply(ipKey);
        }
        const std::string key = access.empty() ? std::string() : accessKey(c.db, access, &c.signon.hashes);
        const std::vector<std::string> keys = attemptLockKeys(c.state.peerAddress, key);
        // Counted before it is judged: attempts running side by side cannot all get past the limit.
        if (auto counted = beginAttempt(c.db, keys, policy, now); !counted) {
            auditLockedRefusal(c, now, 0, "signon refused");
            return lockedReply(counted.refusedBy);
        }

        std::optional<UserRecord> user = key.empty() ? std::nullopt : findUserByAccessKey(c.db, key);
        bool valid = false;
        if (user) {
            valid = checkVerifyCode(user->verifyHash, verify, &c.signon.hashes);
        } else {
            // An unknown access code must not answer faster than a wrong verify code.
            burnVerifyCheck(verify, hashCost(c.db), &c.signon.hashes);
        }
        const std::int64_t judged = c.config.clock();
        if (!valid) {
            const std::int64_t duz = user ? user->duz : 0;
            const Failure failure = failAttempt(
                c.db, keys, policy, judged, [&](Database& writer, const std::string& locked) {
                    if (duz != 0)
                        countFailedSignon(writer, duz);
                    audit(writer, c, judged, duz, "signon failed", user ? "wrong verify code" : "unknown access code");
                    if (!locked.empty())
                        audit(writer, c, judged, duz, "lockout", lockDetail(locked));
                });
            const auto delay = failureDelay(c, failure, policy);
            if (failure) {
                spdlog::warn(
                    "{}: sign-on locked after too many failures ({})", c.state.peerAddress, lockDetail(failure.locked));
                return { xwb::encodeArrayReply(avLines("1", "0", lockText(failure.locked))), delay };
            }
            return { xwb::encodeArrayReply(avLines("0", "0", kNotValid)), delay };
        }

        // What the right codes lead to is known now; it is written with the judgement, in one transaction.
        enum class Outcome { Disabled, MustChange, SignedOn };
        const bool expired = verifyExpired(*user, c.site, judged);
        const Outcome outcome = user->disabled ? Outcome::Disabled
            : (user->verifyChange || expired)  ? Outcome::MustChange
                                               : Outcome::SignedOn;
        // The codes are right, but a lock set by another attempt while these were checked still holds.
        const Pass pass = passAttempt(
            c.db, keys, keys.at(1), policy, judged, [&](Database& writer, const std::string& locked) {
                if (!locked.empty())
                    audit(writer, c, judged, user->duz, "signon refused", std::string("locked: ") + lockDetail(locked));
                else if (outcome == Outcome::Disabled)
                    audit(writer, c, judged, user->duz, "signon refused", "disabled");
                else if (outcome == Outcome::MustChange)
                    audit(writer, c, judged, user->duz, "verify change required",
                        expired ? "expired" : "set by an administrator");
                else
                    writeSignon(writer, c, *user, judged);
            });
        if (!pass)
            return lockedReply(pass.lockedBy);
        if (outcome == Outcome::Disabled)
            return array(avLines("1", "0", kNoAccess));
        if (outcome == Outcome::MustChange) {
            c.state.pendingDuz = user->duz;
            return array(avLines("0", "1", kMustChange));
        }
        markSignedOn(c.state, *user);
        std::vector<std::string> lines = { std::to_string(user->duz), "0", "0", "", "0", "0" };
        for (auto& line : greetingLines(user->name, user->lastSignon, user->failedSignons, judged))
            lines.push_back(std::move(line));
        return array(lines);
    }

    std::string piece(const std::string& text, char delimiter, int index)
    {
        std::size_t start = 0;
        for (int i = 0; i < index; ++i) {
            start = text.find(delimiter, start);
            if (start == std::string::npos)
                return {};
            ++start;
        }
        return text.substr(start, text.find(delimiter, start) - start);
    }

    std::int64_t changingDuz(const SessionState& s)
    {
        return s.pendingDuz != 0 ? s.pendingDuz : (s.signedOn ? s.user.duz : 0);
    }

    CallOutcome refuseChange(CallContext& c, std::int64_t duz, const char* code, const std::string& reason)
    {
        auditAlone(c, c.config.clock(), duz, "verify change refused", reason);
        return array({ code, reason });
    }

    // Disabled (or removed) since the sign-on asked for the change: the pending sign-on ends, 99 tells the
    // client there is nobody to change the code for, with Kernel's reason.
    CallOutcome refuseDisabled(CallContext& c, std::int64_t duz)
    {
        resetSignon(c.state);
        auditAlone(c, c.config.clock(), duz, "verify change refused", "disabled");
        return array({ "99", kNoAccess });
    }

    CallOutcome changeVerifyCode(CallContext& c, const std::vector<xwb::Param>& params)
    {
        const std::int64_t duz = changingDuz(c.state);
        if (duz == 0)
            return array({ "99" });
        auto user = findUserByDuz(c.db, duz);
        if (!user)
            return array({ "99" });
        if (user->disabled)
            return refuseDisabled(c, duz);
        const std::string& request = firstLiteral(params);
        // The enciphered pieces are as good as the codes (the pad is public): they are wiped too.
        std::string pieces[3] = { piece(request, '^', 0), piece(request, '^', 1), piece(request, '^', 2) };
        Wiped wipeFirst(pieces[0]), wipeSecond(pieces[1]), wipeThird(pieces[2]);
        std::string oldCode = c.cipher.decrypt(pieces[0]);
        Wiped wipeOld(oldCode);
        std::string newCode = c.cipher.decrypt(pieces[1]);
        Wiped wipeNew(newCode);
        std::string confirm = c.cipher.decrypt(pieces[2]);
        Wiped wipeConfirm(confirm);

        // A wrong current code is a guess like a wrong verify code at sign-on, and counts the same way. Once the
        // lock holds, the pending sign-on is dropped and the answer is 99 (no user to change) with the reason, so
        // the client stops asking.
        const LockPolicy policy = lockPolicy(c);
        const std::int64_t now = c.config.clock();
        const std::vector<std::string> keys = attemptLockKeys(c.state.peerAddress, user->accessKey);
        if (auto counted = beginAttempt(c.db, keys, policy, now); !counted) {
            auditLockedRefusal(c, now, duz, "verify change refused");
            resetSignon(c.state);
            return array({ "99", lockText(counted.refusedBy) });
        }
        const bool rightCode = checkVerifyCode(user->verifyHash, oldCode, &c.signon.hashes);
        const std::int64_t judged = c.config.clock();
        if (!rightCode) {
            const Failure failure
                = failAttempt(c.db, keys, policy, judged, [&](Database& writer, const std::string& locked) {
                      countFailedSignon(writer, duz);
                      audit(writer, c, judged, duz, "verify change failed", "wrong current code");
                      if (!locked.empty())
                          audit(writer, c, judged, duz, "lockout", lockDetail(locked));
                  });
            const auto delay = failureDelay(c, failure, policy);
            if (failure) {
                resetSignon(c.state);
                return { xwb::encodeArrayReply({ "99", lockText(failure.locked) }), delay };
            }
            return { xwb::encodeArrayReply({ "1", kVerifyWrongCurrent }), delay };
        }
        const Pass pass
            = passAttempt(c.db, keys, keys.at(1), policy, judged, [&](Database& writer, const std::string& locked) {
                  if (!locked.empty())
                      audit(writer, c, judged, duz, "verify change refused",
                          std::string("locked: ") + lockDetail(locked));
              });
        if (!pass) {
            resetSignon(c.state);
            return array({ "99", lockText(pass.lockedBy) });
        }

        if (newCode == oldCode)
            return refuseChange(c, duz, "2", kVerifySameAsCurrent);
        if (auto failure = verifyCodeRuleFailure(newCode, user->name))
            return refuseChange(c, duz, "2", *failure);
        // Kernel leaves the confirmation to the client; a client that sends a different one must not set a code
        // its user never typed twice.
        if (!confirm.empty() && confirm != newCode)
            return refuseChange(c, duz, "2", "The new VERIFY CODE and its confirmation are not the same.");
        if (accessKey(c.db, newCode, &c.signon.hashes) == user->accessKey)
            return refuseChange(c, duz, "2", kVerifySameAsAccess);
        if (verifyCodeUsedBefore(c.db, duz, newCode, &c.signon.hashes))
            return refuseChange(c, duz, "2", kVerifyUsedBefore);

        // The checks above take a while (every hash is Argon2id): the user's state is read again with the write.
        if (!setUserVerifyCode(c.db, duz, newCode, judged, &c.signon.hashes))
            return refuseDisabled(c, duz);
        auditAlone(c, judged, duz, "verify changed");
        if (c.state.pendingDuz != 0) {
            user->verifyChange = false;
            if (!completeSignon(c, *user, judged))
                return refuseDisabled(c, duz);
        }
        return array({ "0" });
    }

    CallOutcome signonSetup(CallContext& c)
    {
        return array(
            { "zelregd", "ZEL", "VAH", "TCP", std::to_string(c.site.lockoutAttempts), "0", c.site.domain, "0" });
    }

    CallOutcome introMessage(CallContext& c)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        const std::string& intro = c.site.intro;
        while (start < intro.size()) {
            std::size_t end = intro.find('\n', start);
            if (end == std::string::npos)
                end = intro.size();
            std::string line = intro.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
            start = end + 1;
        }
        return array(lines);
    }

    CallOutcome userInfo(CallContext& c)
    {
        if (!c.state.signedOn) {
            xwb::Reply reply;
            reply.security = "User not fully sign-on";
            reply.data = "0\r\n";
            for (int i = 0; i < 6; ++i)
                reply.data += "unk\r\n";
            return { xwb::encodeReply(reply), {} };
        }
        const UserInfo& u = c.state.user;
        return array(
            { std::to_string(u.duz), u.name, displayName(u.name), "1^" + c.site.siteName + "^" + c.site.station,
                u.managerLevel > 0 ? "REGISTRATION MANAGER" : "REGISTRATION CLERK", "PATIENT REGISTRATION", "", "300",
                "" });
    }

    CallOutcome divisionSet(CallContext& c, const std::vector<xwb::Param>& params)
    {
        const std::string wanted = firstLiteral(params);
        const bool known = wanted == c.site.station || wanted == "`1" || wanted == c.site.siteName;
        return value(known ? "1" : "0");
    }

    CallOutcome createContext(CallContext& c, const std::vector<xwb::Param>& params)
    {
        const std::string name = c.cipher.decrypt(firstLiteral(params));
        SessionState& s = c.state;
        if (name.empty()) {
            s.context.clear();
            return value("1");
        }
        // A refused context has already dropped the previous one.
        s.context.clear();
        if (name != kRegistrationContext) {
            const std::string text = "The context '" + name + "' does not exist on server.";
            return { xwb::encodeReply({ text, "", text }), {} };
        }
        if (s.signedOn && s.disabled) {
            const std::string text = "User " + s.user.name + " does not have access to option " + name;
            return { xwb::encodeReply({ text, "", text }), {} };
        }
        s.context = name;
        return value("1");
    }

    CallOutcome runSignon(CallContext& c, std::string_view name, const std::vector<xwb::Param>& params)
    {
        if (name == "XUS SIGNON SETUP")
            return signonSetup(c);
        if (name == "XUS INTRO MSG")
            return introMessage(c);
        if (name == "XUS AV CODE")
            return avCode(c, params);
        if (name == "XUS CVC")
            return changeVerifyCode(c, params);
        if (name == "XUS GET USER INFO")
            return userInfo(c);
        if (name == "XUS DIVISION GET")
            return array({ "0" }); // one division: the broker sets it silently
        if (name == "XUS DIVISION SET")
            return divisionSet(c, params);
        if (name == "XWB CREATE CONTEXT")
            return createContext(c, params);
        if (name == "XWB IM HERE")
            return value("1");
        if (name == "XWB GET BROKER INFO")
            return array(
                { std::to_string(std::chrono::duration_cast<std::chrono::seconds>(c.site.brokerTimeout).count()) });
        // XUS AV HELP
        return array({ kVerifyLengthRule, kVerifyRuleText });
    }

    CallOutcome runProcedure(CallContext& c, const std::string& name, const std::vector<xwb::Param>& params)
    {
        if (isSignonProcedure(name))
            return runSignon(c, name, params);
        if (c.state.reg.address.empty())
            c.state.reg.address = c.state.peerAddress;
        ProcResult result = runRegistration(c.db, c.state.user, c.state.reg, name, params);
        switch (result.kind) {
        case ProcResult::Kind::Array:
            return array(result.lines);
        case ProcResult::Kind::Value:
            return value(result.value);
        case ProcResult::Kind::Refused:
            break;
        }
        return refuse(result.refusal.empty() ? "Remote procedure request failed." : result.refusal);
    }

} // namespace

bool RefusalThrottle::firstThisMinute(const std::string& address, std::int64_t now)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mLastAudited.size() > 10000) {
        for (auto it = mLastAudited.begin(); it != mLastAudited.end();)
            it = it->second <= now - 60 ? mLastAudited.erase(it) : std::next(it);
    }
    auto [it, fresh] = mLastAudited.try_emplace(address, now);
    if (!fresh && it->second > now - 60)
        return false;
    it->second = now;
    return true;
}

bool isSlowCall(const std::string& name)
{
    const std::string_view n = name;
    return n == "XUS AV CODE" || n == "XUS CVC";
}

bool isSignonProcedure(const std::string& name) { return contains(kSignonProcedures, name); }

std::optional<std::string> accessRefusal(const SessionState& state, const std::string& name)
{
    if (contains(kAlwaysAllowed, name))
        return std::nullopt;
    const bool brokerCall = startsWith(name, "XUS") || startsWith(name, "XWB");
    if (!state.signedOn || state.context == kSignonContext) {
        if (brokerCall)
            return std::nullopt;
        return std::string(kNoContext);
    }
    if (state.context.empty())
        return std::string(kNoContext);
    if (name == "XWB GET BROKER INFO")
        return std::nullopt;
    if (!isRegistrationProcedure(name))
        return "The remote procedure " + name + " is not registered to the option " + state.context + ".";
    if (isManagerOnly(name) && state.user.managerLevel < 1)
        return "User " + state.user.name + " does not hold the manager level that " + name + " requires.";
    return std::nullopt;
}

CallOutcome handleCall(CallContext& c, const xwb::Request& request)
{
    const std::string& name = request.name;
    if (name.empty())
        return refuse("No RPC sent");
    if (!isSignonProcedure(name) && !isRegistrationProcedure(name))
        return refuse("Remote Procedure '" + name + "' doesn't exist on the server.");
    try {
        // Rights are read at every call but the keep-alive, so disabling or demoting a user takes hold at once.
        if (c.state.signedOn && name != "XWB IM HERE") {
            if (auto refusal = refreshRights(c.db, c.state))
                return refuse(*refusal);
        }
    } catch (const std::exception& e) {
        spdlog::error("{}: reading the rights of DUZ {} failed: {}", c.state.peerAddress, c.state.user.duz, e.what());
        return refuse("The server could not complete " + name + "; the fault is in its log.");
    }
    if (auto refusal = accessRefusal(c.state, name))
        return refuse(*refusal);
    for (const auto& param : request.params) {
        // A reference would be an M expression to evaluate; a stream has no defined framing.
        if (param.type == xwb::ParamType::Reference)
            return refuse("Reference parameters are not accepted by this server; send the value as a literal.");
        if (param.type == xwb::ParamType::Stream)
            return refuse("Stream parameters are not supported by this server.");
    }
    try {
        return runProcedure(c, name, request.params);
    } catch (const std::exception& e) {
        // Never echo parameters: for the sign-on calls they hold the codes.
        spdlog::error("{}: {} failed: {}", c.state.peerAddress, log::printable(name), e.what());
        return refuse("The server could not complete " + name + "; the fault is in its log.");
    }
}

CallOutcome handleReadCall(CallContext& c, const xwb::Request& request)
{
    if (!isRegistrationProcedure(request.name) || isWriteProcedure(request.name))
        return handleCall(c, request);
    ReadTransaction snapshot(c.db);
    return handleCall(c, request);
}

std::vector<std::string> signonAttemptKeys(
    const SessionState& state, const xwb::Cipher& cipher, const xwb::Request& request)
{
    std::vector<std::string> keys;
    if (request.name == "XUS AV CODE") {
        keys.push_back("ip:" + state.peerAddress);
        std::string text = cipher.decrypt(firstLiteral(request.params));
        Wiped wipeText(text);
        const std::size_t accessLength = std::min(text.find(';'), text.size());
        if (accessLength > 0) {
            // Keyed with a secret of this process, so the tag names the access code only here and only now.
            static const auto tagKey = [] {
                std::array<unsigned char, crypto_generichash_KEYBYTES> key {};
                if (sodium_init() >= 0)
                    randombytes_buf(key.data(), key.size());
                return key;
            }();
            unsigned char tag[16];
            crypto_generichash(tag, sizeof tag, reinterpret_cast<const unsigned char*>(text.data()), accessLength,
                tagKey.data(), tagKey.size());
            char hex[sizeof tag * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
            keys.push_back(std::string("ac:") + hex);
        }
    } else if (request.name == "XUS CVC") {
        keys.push_back("ip:" + state.peerAddress);
        keys.push_back("duz:" + std::to_string(changingDuz(state)));
    }
    return keys;
}

std::optional<std::string> refreshRights(Database& db, SessionState& state)
{
    std::optional<std::pair<int, bool>> rights;
    {
        auto query = db.cached("SELECT manager, disabled FROM users WHERE duz = ?");
        query->bind(1, state.user.duz);
        if (query->executeStep())
            rights = std::make_pair(query->getColumn(0).getInt(), query->getColumn(1).getInt() != 0);
    }
    if (!rights || rights->second) {
        spdlog::warn("{}: DUZ {} was disabled or removed; signed off", state.peerAddress, state.user.duz);
        const std::int64_t duz = state.user.duz;
        resetSignon(state);
        db.endRead(); // a read snapshot is not held while the audit waits for the writer
        try {
            const std::string& address = state.peerAddress;
            runWrite(
                db,
                [&](Database& writer) {
                    recordSecurityEvent(writer, systemSeconds(), address, duz, "signed off", "disabled or removed");
                    return true;
                },
                WritePriority::Signon);
        } catch (const std::exception& e) {
            // The refusal stands whether or not the audit could be written.
            spdlog::error("{}: the audit of DUZ {}'s sign-off failed: {}", state.peerAddress, duz, e.what());
        }
        return std::string(kNoAccess);
    }
    state.user.managerLevel = rights->first;
    return std::nullopt;
}

std::vector<std::string> greetingLines(
    const std::string& name, const std::string& lastSignon, int failures, std::int64_t now)
{
    const int hour = localTime(now).tm_hour;
    const char* part = hour < 12 ? "morning" : hour < 18 ? "afternoon" : "evening";
    std::vector<std::string> lines = { std::string("Good ") + part + " " + name };
    if (lastSignon.size() >= 16) {
        const std::string day = lastSignon.substr(0, 10);
        const std::string clock = lastSignon.substr(11, 5);
        if (day == formatTime(now, "%Y-%m-%d"))
            lines.push_back("     You last signed on today at " + clock);
        else if (day == formatTime(now - 86400, "%Y-%m-%d"))
            lines.push_back("     You last signed on yesterday at " + clock);
        else
            lines.push_back("     You last signed on " + day + " at " + clock);
    }
    if (failures == 1)
        lines.emplace_back("There was 1 unsuccessful attempt since you last signed on.");
    else if (failures > 1)
        lines.push_back("There were " + std::to_string(failures) + " unsuccessful attempts since you last signed on.");
    return lines;
}

} // namespace server
