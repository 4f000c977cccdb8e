// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/signon.h"

#include "server/database.h"
#include "server/userstore.h"
#include "xwb/cipher.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <iostream>
#include <string_view>

namespace server {

namespace {

    constexpr const char* kNotValid = "Not a valid ACCESS CODE/VERIFY CODE pair.";
    constexpr const char* kLocked = "Device/IP address is locked due to too many invalid signon attempts.";
    constexpr const char* kMustChange = "VERIFY CODE must be changed before continued use.";
    constexpr const char* kNoContext = "Application context has not been created!";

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

    void completeSignon(CallContext& c, const UserRecord& user, std::int64_t now)
    {
        SessionState& s = c.state;
        s.pendingDuz = 0;
        s.signedOn = true;
        s.disabled = user.disabled;
        s.user = UserInfo { user.duz, user.name, user.managerLevel, user.defaultForm };
        setUserSignedOn(c.db, user.duz, formatTime(now, "%Y-%m-%d %H:%M:%S"));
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

    CallOutcome avCode(CallContext& c, const std::vector<xwb::Param>& params)
    {
        resetSignon(c.state);
        const std::string text = c.cipher.decrypt(firstLiteral(params));
        const auto semi = text.find(';');
        const std::string access = text.substr(0, semi);
        const std::string verify = semi == std::string::npos ? std::string() : text.substr(semi + 1);

        const LockPolicy policy { c.site.lockoutAttempts, c.site.lockoutSeconds };
        const std::int64_t now = c.config.clock();
        const std::string ipKey = "ip:" + c.state.peerAddress;
        // A locked address is answered before any hashing, so a flood from it costs little.
        if (isLocked(c.db, ipKey, policy, now))
            return array(avLines("0", "0", kLocked));
        const std::string key = access.empty() ? std::string() : accessKey(c.db, access);
        const std::string acKey = "ac:" + key;
        if (!key.empty() && isLocked(c.db, acKey, policy, now))
            return array(avLines("0", "0", kLocked));

        std::optional<UserRecord> user = key.empty() ? std::nullopt : findUserByAccessKey(c.db, key);
        bool valid = false;
        if (user) {
            valid = checkVerifyCode(user->verifyHash, verify);
        } else {
            // An unknown access code must not answer faster than a wrong verify code.
            burnVerifyCheck(verify, hashCost(c.db));
        }
        if (!valid) {
            bool tripped = recordFailure(c.db, ipKey, policy, now);
            if (!key.empty())
                tripped = recordFailure(c.db, acKey, policy, now) || tripped;
            if (tripped) {
                std::cerr << "zelregd: sign-on locked for " << c.state.peerAddress << "\n";
                return { xwb::encodeArrayReply(avLines("1", "0", kLocked)), c.config.lockoutDelay };
            }
            return array(avLines("0", "0", kNotValid));
        }

        const int failures = clearFailures(c.db, acKey);
        if (user->verifyChange) {
            c.state.pendingDuz = user->duz;
            return array(avLines("0", "1", kMustChange));
        }
        const std::string lastSignon = user->lastSignon;
        completeSignon(c, *user, now);
        std::vector<std::string> lines = { std::to_string(user->duz), "0", "0", "", "0", "0" };
        for (auto& line : greetingLines(user->name, lastSignon, failures, now))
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

    CallOutcome changeVerifyCode(CallContext& c, const std::vector<xwb::Param>& params)
    {
        const std::int64_t duz
            = c.state.pendingDuz != 0 ? c.state.pendingDuz : (c.state.signedOn ? c.state.user.duz : 0);
        if (duz == 0)
            return array({ "99" });
        auto user = findUserByDuz(c.db, duz);
        if (!user)
            return array({ "99" });
        const std::string request = firstLiteral(params);
        const std::string oldCode = c.cipher.decrypt(piece(request, '^', 0));
        const std::string newCode = c.cipher.decrypt(piece(request, '^', 1));

        if (!checkVerifyCode(user->verifyHash, oldCode))
            return array({ "1", "Sorry that isn't the correct current code" });
        if (newCode == oldCode)
            return array({ "2", "This code is the same as the current one." });
        if (auto failure = verifyCodeRuleFailure(newCode, user->name))
            return array({ "2", *failure });
        if (accessKey(c.db, newCode) == user->accessKey)
            return array({ "2", "VERIFY CODE must be different than the ACCESS CODE." });

        setUserVerifyCode(c.db, duz, newCode);
        if (c.state.pendingDuz != 0) {
            user->verifyChange = false;
            completeSignon(c, *user, c.config.clock());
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
        return array({ "Enter 8-20 characters mixed alphanumeric and punctuation (except '^', ';', ':').",
            "The code must hold letters, numbers and punctuation, differ from the access code and the",
            "current code, and must not contain a part of your name." });
    }

    CallOutcome runProcedure(CallContext& c, const std::string& name, const std::vector<xwb::Param>& params)
    {
        if (isSignonProcedure(name))
            return runSignon(c, name, params);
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
        std::cerr << "zelregd: " << name << " failed: " << e.what() << "\n";
        return refuse("The server could not complete " + name + "; the fault is in its log.");
    }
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
        lines.push_back("There was 1 unsuccessful attempt since you last signed on.");
    else if (failures > 1)
        lines.push_back("There were " + std::to_string(failures) + " unsuccessful attempts since you last signed on.");
    return lines;
}

std::optional<std::string> verifyCodeRuleFailure(const std::string& code, const std::string& userName)
{
    bool alpha = false, digit = false, punct = false;
    for (unsigned char ch : code) {
        if (ch < 32 || ch > 126 || ch == '^' || ch == ';' || ch == ':')
            return std::string("Enter 8-20 characters mixed alphanumeric and punctuation (except '^', ';', ':')");
        alpha = alpha || std::isalpha(ch);
        digit = digit || std::isdigit(ch);
        punct = punct || !std::isalnum(ch);
    }
    if (code.size() < 8 || code.size() > 20)
        return std::string("Enter 8-20 characters mixed alphanumeric and punctuation (except '^', ';', ':')");
    if (!alpha || !digit || !punct)
        return std::string("VERIFY CODE must be a mix of alpha and numerics and punctuation.");
    std::string upperCode = code;
    std::transform(upperCode.begin(), upperCode.end(), upperCode.begin(),
        [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    std::string part;
    auto nameHit = [&]() { return part.size() >= 3 && upperCode.find(part) != std::string::npos; };
    for (unsigned char ch : userName + ",") {
        if (std::isalpha(ch)) {
            part += static_cast<char>(std::toupper(ch));
            continue;
        }
        if (nameHit())
            return std::string("Name cannot be part of code.");
        part.clear();
    }
    return std::nullopt;
}

} // namespace server
