// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/message.h"
#include "xwb/wire.h"

#include <algorithm>

namespace xwb {

namespace {

    // The server stops every read at an EOT, so one inside a value would end the message early.
    std::string withoutEot(std::string_view text)
    {
        std::string out(text);
        out.erase(std::remove(out.begin(), out.end(), kEot), out.end());
        return out;
    }

    // Largest LPack of the request; decides the count width of the whole message.
    std::size_t longestLPack(const Request& request)
    {
        std::size_t longest = 0;
        for (const Param& p : request.params) {
            longest = std::max(longest, p.value.size());
            for (const auto& [subscript, value] : p.mult)
                longest = std::max({ longest, subscript.size(), value.size() });
        }
        return longest;
    }

    char typeCode(ParamType type)
    {
        switch (type) {
        case ParamType::Literal:
            return '0';
        case ParamType::Reference:
            return '1';
        case ParamType::List:
            return '2';
        case ParamType::Global:
            return '3';
        case ParamType::Empty:
            return '4';
        case ParamType::Stream:
            return '5';
        }
        return '0';
    }

    void appendParam(std::string& out, const Param& param, int width)
    {
        out.push_back(typeCode(param.type));
        switch (param.type) {
        case ParamType::Empty:
            break;
        case ParamType::List:
        case ParamType::Global: {
            bool first = true;
            for (const auto& [subscript, value] : param.mult) {
                // An empty subscript tells the server "no value follows", so such a pair cannot be sent.
                if (subscript.empty())
                    continue;
                if (!first)
                    out.push_back('t');
                first = false;
                appendLPack(out, withoutEot(subscript), width);
                // BDK's form of an empty value; the server turns a lone \x01 back into "".
                std::string sent = withoutEot(value);
                if (sent.empty())
                    sent = "\x01";
                appendLPack(out, sent, width);
            }
            if (first)
                appendLPack(out, "", width);
            break;
        }
        case ParamType::Literal:
        case ParamType::Reference:
        case ParamType::Stream:
            appendLPack(out, withoutEot(param.value), width);
            break;
        }
        out.push_back('f');
    }

} // namespace

Result<std::string> tryEncodeRequest(const Request& request)
{
    if (request.name.size() > kMaxSPack)
        return Result<std::string>::fail("name longer than 255 bytes: " + request.name.substr(0, 40));
    if (request.rpcVersion.size() > kMaxSPack)
        return Result<std::string>::fail("RPC version longer than 255 bytes");
    const auto hasEot = [](std::string_view s) { return s.find(kEot) != std::string_view::npos; };
    if (hasEot(request.name) || hasEot(request.rpcVersion))
        return Result<std::string>::fail("name contains an EOT byte");
    for (std::size_t i = 0; i < request.params.size(); ++i) {
        const Param& p = request.params[i];
        const std::string where = "parameter " + std::to_string(i + 1);
        if (hasEot(p.value))
            return Result<std::string>::fail(where + " contains an EOT byte");
        for (const auto& [subscript, value] : p.mult) {
            if (subscript.empty())
                return Result<std::string>::fail(where + " has an empty subscript");
            if (hasEot(subscript) || hasEot(value))
                return Result<std::string>::fail(where + " contains an EOT byte");
        }
    }
    return Result<std::string>::ok(encodeRequest(request));
}

std::string encodeRequest(const Request& request)
{
    // A caller may ask for a wider count (BDK p71+ always sends 5); never narrower than 3.
    const int width = std::max({ countWidthFor(longestLPack(request)), std::min(request.countWidth, 9), 3 });
    std::string out = "[XWB]1";
    out.push_back(request.isCommand ? '0' : '1');
    out.push_back(static_cast<char>('0' + width));
    out.push_back(request.wantReply ? '0' : '1');
    if (request.isCommand) {
        out.push_back('4');
        appendSPack(out, withoutEot(request.name));
        if (!request.params.empty()) {
            out.push_back('5');
            for (const Param& p : request.params)
                appendParam(out, p, width);
        }
    } else {
        out.push_back('2');
        appendSPack(out, withoutEot(request.rpcVersion));
        appendSPack(out, withoutEot(request.name));
        out.push_back('5');
        if (request.params.empty())
            out.append("4f");
        for (const Param& p : request.params)
            appendParam(out, p, width);
    }
    out.push_back(kEot);
    return out;
}

std::string encodeRpc(std::string_view name, const std::vector<Param>& params, std::string_view rpcVersion)
{
    Request request;
    request.name = std::string(name);
    request.rpcVersion = std::string(rpcVersion);
    request.params = params;
    return encodeRequest(request);
}

std::string encodeTcpConnect(std::string_view clientIp, std::string_view clientName)
{
    Request request;
    request.isCommand = true;
    request.name = "TCPConnect";
    // The second value is the callback port of the old broker; nothing calls back any more.
    for (std::string_view value : { clientIp, std::string_view("0"), clientName })
        request.params.push_back(Param { ParamType::Literal, std::string(value), {} });
    return encodeRequest(request);
}

std::string encodeBye()
{
    Request request;
    request.isCommand = true;
    request.name = "#BYE#";
    return encodeRequest(request);
}

} // namespace xwb
