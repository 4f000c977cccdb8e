// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/requestdecoder.h"

#include "tests/xwb/bytes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace xwb;
using xwbtest::bytes;
using xwbtest::printable;

namespace {

Param lit(std::string value) { return Param { ParamType::Literal, std::move(value), {} }; }

Param list(std::vector<std::pair<std::string, std::string>> mult)
{
    return Param { ParamType::List, {}, std::move(mult) };
}

Request rpc(std::string name, std::vector<Param> params)
{
    Request r;
    r.name = std::move(name);
    r.params = std::move(params);
    return r;
}

std::string describe(const Request& r)
{
    std::string out
        = (r.isCommand ? "cmd " : "rpc ") + printable(r.name) + " v" + r.rpcVersion + (r.wantReply ? "" : " noreply");
    for (const Param& p : r.params) {
        out += " [" + std::to_string(static_cast<int>(p.type)) + ":" + printable(p.value);
        for (const auto& [s, v] : p.mult)
            out += " " + printable(s) + "=" + printable(v);
        out += "]";
    }
    return out;
}

RequestLimits unbounded()
{
    RequestLimits limits;
    limits.maxListPairs = std::numeric_limits<std::size_t>::max();
    return limits;
}

// Feeds `stream` in pieces of `chunk` bytes the way the server's session does, dropping what the decoder
// has finished with after every piece, and returns the requests in order (or "malformed: ...").
std::vector<std::string> feed(const std::string& stream, std::size_t chunk, RequestLimits limits = unbounded())
{
    RequestDecoder decoder(limits);
    std::string buffer;
    std::vector<std::string> out;
    std::size_t next = 0;
    while (next < stream.size() || !buffer.empty()) {
        if (next < stream.size()) {
            buffer.append(stream, next, chunk);
            next += chunk;
        }
        for (;;) {
            Request request;
            const Decoded d = decoder.decode(buffer, request);
            if (d.status == DecodeStatus::Complete) {
                out.push_back(describe(request));
                buffer.erase(0, d.consumed);
                if (buffer.empty())
                    break;
                continue;
            }
            if (d.status == DecodeStatus::Malformed) {
                out.push_back("malformed: " + d.error);
                return out;
            }
            const std::size_t done = decoder.discardable();
            buffer.erase(0, done);
            decoder.discard(done);
            break;
        }
        if (next >= stream.size() && !buffer.empty()) {
            out.emplace_back("unfinished");
            break;
        }
    }
    return out;
}

} // namespace

TEST(RequestDecoder, EveryCutGivesTheRequestsOfTheWholeStream)
{
    Request quiet = rpc("XWB IM HERE", {});
    quiet.wantReply = false;
    Request command;
    command.isCommand = true;
    command.name = "TCPConnect";
    command.params = { lit("127.0.0.1"), lit("0"), lit("host") };
    const std::vector<std::string> frames = {
        encodeRequest(command),
        encodeRequest(rpc("XWB IM HERE", {})),
        encodeRequest(quiet),
        encodeRequest(rpc("ZZ", { lit("a"), list({ { "1", "x" }, { "2", "" }, { "\"A\",1", "t" } }), lit("z") })),
        encodeRequest(rpc("ZZ", { lit(std::string(3000, 'w')), list({ { "1", std::string(20000, 'q') } }) })),
        encodeRequest(rpc("ZZ", { lit(std::string(120000, 'w')) })), // count width 6
        bytes(R"([XWB]11302\x051.108\x04ABCD50001af\x04)"), // a 4-byte name: its length byte is an EOT
        bytes(R"(#BYE#)"),
    };
    std::string stream;
    std::vector<std::string> expected;
    for (const std::string& frame : frames) {
        Request whole;
        const Decoded d = decodeRequest(frame, whole, 1u << 20, 1u << 22);
        ASSERT_EQ(d.status, DecodeStatus::Complete) << printable(frame.substr(0, 60)) << d.error;
        expected.push_back(describe(whole));
        stream += frame;
    }
    RequestLimits limits = unbounded();
    limits.maxValueBytes = 1u << 20;
    for (std::size_t chunk : { 1, 2, 3, 7, 64, 1000, 16384, 1 << 20 }) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(feed(stream, chunk, limits), expected);
    }
}

TEST(RequestDecoder, CountsListEntriesAgainstItsBound)
{
    RequestLimits limits;
    limits.maxListPairs = 3;
    const std::string three
        = encodeRequest(rpc("ZZ", { list({ { "1", "a" }, { "2", "b" } }), list({ { "1", "c" } }) }));
    const std::string four
        = encodeRequest(rpc("ZZ", { list({ { "1", "a" }, { "2", "b" }, { "3", "c" }, { "4", "d" } }) }));
    EXPECT_EQ(feed(three, 5, limits).front().rfind("rpc ZZ", 0), 0u);
    const auto refused = feed(four, 5, limits);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused.front().find("more than 3 list entries"), std::string::npos) << refused.front();
    // A message of nothing but tiny entries is refused long before its end arrives.
    std::vector<std::pair<std::string, std::string>> many;
    many.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        many.emplace_back(std::to_string(i), "");
    const std::string flood = encodeRequest(rpc("ZZ", { list(many) }));
    RequestDecoder decoder(limits);
    Request out;
    const Decoded d = decoder.decode(std::string_view(flood).substr(0, 200), out);
    EXPECT_EQ(d.status, DecodeStatus::Malformed);
}

TEST(RequestDecoder, RefusesAtOnceWhatCanNeverFit)
{
    struct Case {
        const char* name;
        std::string first; // arrives first: NeedMore
        std::string then; // arrives next: Malformed
        const char* why;
        RequestLimits limits;
    };
    RequestLimits small;
    small.maxMessageBytes = 64;
    const std::vector<Case> cases = {
        { "an EOT inside a value that is still arriving", bytes(R"([XWB]11302\x051.108\x02ZZ50010abc)"),
            bytes(R"(de\x04)"), "short read", {} },
        { "a value longer than the message may be", bytes(R"([XWB]11302\x051.108\x02ZZ50)"), "100", "larger than 64",
            small },
        { "a message whose next byte would pass its bound", bytes(R"([XWB]11302\x051.108\x02ZZ50)"),
            "040" + std::string(40, 'a'), "larger than 64", small },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestDecoder decoder(c.limits);
        Request out;
        EXPECT_EQ(decoder.decode(c.first, out).status, DecodeStatus::NeedMore);
        const Decoded d = decoder.decode(c.first + c.then, out);
        ASSERT_EQ(d.status, DecodeStatus::Malformed);
        EXPECT_NE(d.error.find(c.why), std::string::npos) << d.error;
    }
}

TEST(RequestDecoder, DropsFinishedElementsSoTheBufferStaysSmall)
{
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(2000);
    for (int i = 0; i < 2000; ++i)
        entries.emplace_back(std::to_string(i), std::string(500, 'v'));
    const std::string frame = encodeRequest(rpc("ZZ", { list(entries) }));
    RequestDecoder decoder(unbounded());
    std::string buffer;
    std::size_t largest = 0;
    Decoded d;
    Request out;
    for (std::size_t next = 0; next < frame.size(); next += 4096) {
        buffer.append(frame, next, 4096);
        largest = std::max(largest, buffer.size());
        d = decoder.decode(buffer, out);
        if (d.status != DecodeStatus::NeedMore)
            break;
        buffer.erase(0, decoder.discardable());
        decoder.discard(decoder.discardable());
    }
    ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
    ASSERT_EQ(out.params.size(), 1u);
    EXPECT_EQ(out.params[0].mult.size(), entries.size());
    EXPECT_LT(largest, 4096u + 1100u);
}
