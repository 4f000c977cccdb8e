// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "bytes.h"
#include "xwb/cipher.h"
#include "xwb/message.h"
#include "xwb/wire.h"

#include <gtest/gtest.h>

using namespace xwb;
using xwbtest::bytes;
using xwbtest::printable;

namespace {

Param lit(std::string value) { return Param { ParamType::Literal, std::move(value), {} }; }

Param list(std::vector<std::pair<std::string, std::string>> mult, ParamType type = ParamType::List)
{
    return Param { type, {}, std::move(mult) };
}

// One line per request, so a table row can state everything the decoder must have found.
std::string describe(const Request& r)
{
    std::string out = r.isCommand ? "cmd " : "rpc ";
    out += "'" + printable(r.name) + "'";
    if (!r.isCommand)
        out += " v" + printable(r.rpcVersion);
    out += " W" + std::to_string(r.countWidth);
    out += r.wantReply ? "" : " noreply";
    out += " [";
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        const Param& p = r.params[i];
        if (i)
            out += ", ";
        switch (p.type) {
        case ParamType::Literal:
            out += "L'" + printable(p.value) + "'";
            break;
        case ParamType::Reference:
            out += "R'" + printable(p.value) + "'";
            break;
        case ParamType::Stream:
            out += "S'" + printable(p.value) + "'";
            break;
        case ParamType::Empty:
            out += "E";
            break;
        case ParamType::List:
        case ParamType::Global: {
            out += p.type == ParamType::List ? "List{" : "Global{";
            for (std::size_t k = 0; k < p.mult.size(); ++k)
                out += (k ? "," : "") + printable(p.mult[k].first) + "=" + printable(p.mult[k].second);
            out += "}";
            break;
        }
        }
    }
    return out + "]";
}

// Semantic equality as a server sees it: the width is the encoder's choice.
std::string describeNoWidth(Request r)
{
    r.countWidth = 0;
    return describe(r);
}

struct EncodeCase {
    const char* name;
    Request request;
    std::string expected; // escaped notation
};

Request rpc(std::string name, std::vector<Param> params, std::string version = "0")
{
    Request r;
    r.name = std::move(name);
    r.params = std::move(params);
    r.rpcVersion = std::move(version);
    return r;
}

} // namespace

TEST(RequestEncode, MatchesPublishedBytes)
{
    Request noReply = rpc("XWB IM HERE", {});
    noReply.wantReply = false;
    Request avCode = rpc("XUS AV CODE", { lit(Cipher::standard().encrypt("ABC123;XYZ789!", 4, 12)) });
    const std::string longLit = "five";
    Request width5 = rpc("ZZ LIST ECHO", { lit("LO"), list({ { "0", "3" }, { "1", "1" }, { "2", "2" } }) });
    width5.countWidth = 5;
    const std::vector<EncodeCase> cases = {
        { "no parameters", rpc("XWB IM HERE", {}), R"([XWB]11302\x010\x0bXWB IM HERE54f\x04)" },
        { "one literal", rpc("XUS DIVISION SET", { lit("`500") }),
            R"([XWB]11302\x010\x10XUS DIVISION SET50004`500f\x04)" },
        { "silent sign-on pair", rpc("XUS SIGNON SETUP", { lit(""), lit("1") }),
            R"([XWB]11302\x010\x10XUS SIGNON SETUP50000f00011f\x04)" },
        { "rpc version 1.108", rpc("XUS SIGNON SETUP", { lit("1"), lit("TEST") }, "1.108"),
            R"([XWB]11302\x051.108\x10XUS SIGNON SETUP500011f0004TESTf\x04)" },
        { "list with empty value", rpc("ZZ LIST ECHO", { list({ { "0", "alpha" }, { "1", "" }, { "2", "charlie" } }) }),
            R"([XWB]11302\x010\x0cZZ LIST ECHO520010005alphat0011001\x01t0012007charlief\x04)" },
        { "empty list", rpc("ZZ ECHO LIST", { list({}) }), R"([XWB]11302\x010\x0cZZ ECHO LIST52000f\x04)" },
        { "quoted subscripts",
            rpc("ZZ ECHO LIST", { list({ { "\"B\"", "2" }, { "10", "ten" }, { "2", "two" }, { "\"A\",1", "" } }) }),
            R"([XWB]11302\x010\x0cZZ ECHO LIST52003"B"0012t00210003tent0012003twot005"A",1001\x01f\x04)" },
        { "reference parameters",
            rpc("ZZ ECHO LIT", { Param { ParamType::Reference, "$J", {} }, Param { ParamType::Reference, "DUZ", {} } }),
            R"([XWB]11302\x010\x0bZZ ECHO LIT51002$Jf1003DUZf\x04)" },
        { "encrypted sign-on", avCode, R"([XWB]11302\x010\x0bXUS AV CODE50016#;jP%\|wN<[0SnX+f\x04)" },
        { "width 5 when a value passes 999", rpc("ZZ ECHO LIT", { lit(longLit), lit(std::string(1200, 'x')) }),
            R"([XWB]11502\x010\x0bZZ ECHO LIT5000004fivef001200)" + std::string(1200, 'x') + R"(f\x04)" },
        { "999 bytes stay width 3", rpc("ZZ ECHO LIT", { lit(std::string(999, 'y')) }),
            R"([XWB]11302\x010\x0bZZ ECHO LIT50999)" + std::string(999, 'y') + R"(f\x04)" },
        { "a long subscript also widens", rpc("ZZ ECHO LIST", { list({ { std::string(1000, '1'), "v" } }) }),
            R"([XWB]11502\x010\x0cZZ ECHO LIST5201000)" + std::string(1000, '1') + R"(00001vf\x04)" },
        { "width 5 on request", width5,
            R"([XWB]11502\x010\x0cZZ LIST ECHO5000002LOf2000010000013t000011000011t000012000012f\x04)" },
        { "no reply wanted", noReply, R"([XWB]11312\x010\x0bXWB IM HERE54f\x04)" },
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(encodeRequest(c.request)), printable(bytes(c.expected)));
    }
    EXPECT_EQ(encodeRpc("XWB IM HERE", {}).size(), 28u);
}

TEST(RequestEncode, CommandsMatchCaptures)
{
    EXPECT_EQ(printable(encodeTcpConnect("10.0.2.15", "10.0.2.15")),
        printable(bytes(R"([XWB]10304\nTCPConnect5000910.0.2.15f00010f000910.0.2.15f\x04)")));
    EXPECT_EQ(printable(encodeBye()), printable(bytes(R"([XWB]10304\x05#BYE#\x04)")));
}

TEST(RequestEncode, RefusesWhatTheWireCannotCarry)
{
    struct Case {
        const char* name;
        Request request;
        const char* why;
    };
    const std::vector<Case> cases = {
        { "EOT in a literal",
            rpc("ZZ",
                { lit("a\x04"
                      "b") }),
            "EOT" },
        { "EOT in a list value", rpc("ZZ", { list({ { "1", "\x04" } }) }), "EOT" },
        { "empty subscript", rpc("ZZ", { list({ { "1", "a" }, { "", "b" } }) }), "empty subscript" },
        { "name past 255 bytes", rpc(std::string(256, 'N'), {}), "255" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> encoded = tryEncodeRequest(c.request);
        ASSERT_FALSE(encoded);
        EXPECT_NE(encoded.error().find(c.why), std::string::npos) << encoded.error();
        // The lenient encoder still yields a frame the server parses in one piece.
        const std::string frame = encodeRequest(c.request);
        Request back;
        const Decoded d = decodeRequest(frame, back);
        EXPECT_EQ(d.status, DecodeStatus::Complete) << d.error;
        EXPECT_EQ(d.consumed, frame.size());
    }
    EXPECT_TRUE(tryEncodeRequest(rpc("ZZ", { lit("fine") })));
}

TEST(RequestEncode, RoundTripsThroughTheServerParser)
{
    Request command;
    command.isCommand = true;
    command.name = "TCPConnect";
    command.params = { lit("127.0.0.1"), lit("0"), lit("host") };
    Request quiet = rpc("XWB IM HERE", {}, "1.106");
    quiet.wantReply = false;
    const std::vector<Request> cases = {
        rpc("XWB IM HERE", {}),
        command,
        quiet,
        rpc("ZZ", { lit(""), lit("tf^t"), lit(" leading space"), lit("\x01") }),
        rpc("ZZ", { list({ { "0", "" }, { "\"A\",1", "t" }, { "1", "f" } }), lit("after") }),
        rpc("ZZ", { list({}), list({}, ParamType::Global), list({ { "1", "g" } }, ParamType::Global) }),
        rpc("ZZ", { lit(std::string(5000, 'z')), list({ { "1", std::string(1001, 'q') } }) }),
        rpc("ZZ", { lit(std::string(120000, 'w')) }), // width 6
        rpc(std::string(255, 'N'), {}, std::string(255, 'V')),
    };
    for (const Request& r : cases) {
        const std::string frame = encodeRequest(r);
        SCOPED_TRACE(printable(frame.substr(0, 80)));
        Request back;
        const Decoded d = decodeRequest(frame, back, 1u << 20);
        ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
        EXPECT_EQ(d.consumed, frame.size());
        EXPECT_EQ(describeNoWidth(back), describeNoWidth(r));
    }
}

TEST(RequestDecode, ToleratesWhatVistaAccepts)
{
    struct Case {
        const char* name;
        const char* input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "BDK no parameters", R"([XWB]11302\x010\x0bXWB IM HERE54f\x04)", "rpc 'XWB IM HERE' v0 W3 []" },
        { "chunk 5 with nothing", R"([XWB]11302\x010\x0bZZ ECHO LIT5\x04)", "rpc 'ZZ ECHO LIT' v0 W3 []" },
        { "no chunk 5", R"([XWB]11302\x010\x0bZZ ECHO LIT\x04)", "rpc 'ZZ ECHO LIT' v0 W3 []" },
        { "no RPC name at all", R"([XWB]11305\x04)", "rpc '' v0 W3 []" },
        { "type digit 1 on a command", R"([XWB]11304\nTCPConnect50009127.0.0.1f00010f0004FMQLf\x04)",
            "cmd 'TCPConnect' W3 [L'127.0.0.1', L'0', L'FMQL']" },
        { "double-packed IP and name", R"([XWB]10304\nTCPConnect500140009127.0.0.1ff00010f00140009localhostff\x04)",
            "cmd 'TCPConnect' W3 [L'0009127.0.0.1f', L'0', L'0009localhostf']" },
        { "length slip recovers", R"([XWB]10304\nTCPConnect50010127.0.0.1f00010f0009localhostf\x04)",
            "cmd 'TCPConnect' W3 [L'127.0.0.1f', L'0', L'localhost']" },
        { "bare bye", "#BYE#", "cmd '#BYE#' W3 []" },
        { "framed bye", R"([XWB]10304\x05#BYE#\x04)", "cmd '#BYE#' W3 []" },
        { "width 1", R"([XWB]11102\x010\x02ZZ501a01bf\x04)", "rpc 'ZZ' v0 W1 [L'a', L'b']" },
        { "width 9", R"([XWB]11902\x010\x02ZZ50000000001af\x04)", "rpc 'ZZ' v0 W9 [L'a']" },
        { "width 0 means 3", R"([XWB]11002\x010\x02ZZ50001af\x04)", "rpc 'ZZ' v0 W3 [L'a']" },
        { "width not a digit means 3", R"([XWB]11x02\x010\x02ZZ50001af\x04)", "rpc 'ZZ' v0 W3 [L'a']" },
        { "version and type digits ignored", R"([XWB]99302\x010\x02ZZ54f\x04)", "rpc 'ZZ' v0 W3 []" },
        { "return digit 1: no reply", R"([XWB]11312\x010\x02ZZ54f\x04)", "rpc 'ZZ' v0 W3 noreply []" },
        { "return digit 2: no reply", R"([XWB]11322\x010\x02ZZ54f\x04)", "rpc 'ZZ' v0 W3 noreply []" },
        { "header chunk 1 skipped", R"([XWB]11301\x011\x0102\x011\x02ZZ54f\x04)", "rpc 'ZZ' v1 W3 []" },
        { "security chunk 3 skipped", R"([XWB]11302\x010\x02ZZ354f\x04)", "rpc 'ZZ' v0 W3 []" },
        { "type 4 holds no place", R"([XWB]11302\x010\x02ZZ50001af4f0001bf\x04)", "rpc 'ZZ' v0 W3 [L'a', L'b']" },
        { "after t a literal is replaced", R"([XWB]11302\x010\x02ZZ50001at001bf\x04)", "rpc 'ZZ' v0 W3 [L'b']" },
        { "after another byte the type is reused", R"([XWB]11302\x010\x02ZZ50001ax001bf\x04)",
            "rpc 'ZZ' v0 W3 [L'a', L'b']" },
        { "list pairs, then a new list after another byte", R"([XWB]11302\x010\x02ZZ520011001at0012001bx0013001cf\x04)",
            "rpc 'ZZ' v0 W3 [List{1=a,2=b}, List{3=c}]" },
        { "\\x01 value is empty", R"([XWB]11302\x010\x02ZZ520011001\x01t0012000f\x04)",
            "rpc 'ZZ' v0 W3 [List{1=,2=}]" },
        { "empty list", R"([XWB]11302\x010\x0cZZ ECHO LIST52000f\x04)", "rpc 'ZZ ECHO LIST' v0 W3 [List{}]" },
        { "empty list then literal", R"([XWB]11302\x010\x02ZZ52000f0001af\x04)", "rpc 'ZZ' v0 W3 [List{}, L'a']" },
        { "string and numeric subscripts",
            R"([XWB]11302\x010\x0cZZ ECHO LIST52003"B"0012t00210003tent0012003twot005"A",1001\x01f\x04)",
            R"(rpc 'ZZ ECHO LIST' v0 W3 [List{"B"=2,10=ten,2=two,"A",1=}])" },
        { "global parameter", R"([XWB]11302\x010\x02ZZ530011001af\x04)", "rpc 'ZZ' v0 W3 [Global{1=a}]" },
        { "reference parameters decode as such", R"([XWB]11302\x010\x0bZZ ECHO LIT51002$Jf1003DUZf\x04)",
            "rpc 'ZZ ECHO LIT' v0 W3 [R'$J', R'DUZ']" },
        { "stream parameter decodes as such", R"([XWB]11302\x010\x02ZZ55003abcf\x04)", "rpc 'ZZ' v0 W3 [S'abc']" },
        { "length digits end at a non-digit", R"([XWB]11302\x010\x02ZZ5001xQf\x04)", "rpc 'ZZ' v0 W3 [L'Q']" },
        { "length with an exponent", R"([XWB]11302\x010\x02ZZ501E10123456789f\x04)", "rpc 'ZZ' v0 W3 [L'0123456789']" },
        { "negative length reads nothing", R"([XWB]11302\x010\x02ZZ50-05f\x04)", "rpc 'ZZ' v0 W3 [L'']" },
        { "letters as length read nothing", R"([XWB]11302\x010\x02ZZ50abcf\x04)", "rpc 'ZZ' v0 W3 [L'']" },
        { "name of length 4 (the EOT byte)", R"([XWB]11302\x010\x04ABCD54f\x04)", "rpc 'ABCD' v0 W3 []" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = bytes(c.input);
        Request out;
        const Decoded d = decodeRequest(input, out);
        ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
        EXPECT_EQ(d.consumed, input.size());
        EXPECT_EQ(describe(out), c.expected);
        // Whatever follows belongs to the next message.
        Request again;
        const Decoded withNext = decodeRequest(input + "[XWB]1", again);
        EXPECT_EQ(withNext.status, DecodeStatus::Complete);
        EXPECT_EQ(withNext.consumed, input.size());
    }
}

TEST(RequestDecode, RefusesGarbageWithAReason)
{
    struct Case {
        const char* name;
        std::string input;
        const char* why;
        std::size_t maxValue = 99999;
        std::size_t maxMessage = 4u << 20;
    };
    const std::vector<Case> cases = {
        { "HTTP", "GET / HTTP/1.1\r\n", "not a broker message" },
        { "old style", bytes(R"({XWB}1234)"), "old-style" },
        { "M2M", "<?xml version", "M2M" },
        { "near miss of the prefix", "[XWC]", "not a broker message" },
        { "unknown chunk", bytes(R"([XWB]11302\x010\x02ZZ9)"), "chunk" },
        { "unknown parameter type", bytes(R"([XWB]11302\x010\x02ZZ59f\x04)"), "parameter type" },
        { "EOT inside a value", bytes(R"([XWB]11302\x010\x02ZZ50005ab\x04)"), "short read" },
        { "EOT inside length digits", bytes(R"([XWB]11302\x010\x02ZZ500\x04)"), "short read" },
        { "EOT inside the name", bytes(R"([XWB]11302\x010\x0bXWB\x04)"), "short read" },
        { "EOT inside the header", bytes(R"([XWB]11\x04)"), "short read" },
        { "captured short read", bytes(R"([XWB]11302\x010\x0cZZ ECHO LIST52000001\x01f\x04)"), "short read" },
        { "parameter list ends without f", bytes(R"([XWB]11302\x010\x02ZZ50001a\x04)"), "without" },
        { "both command and RPC", bytes(R"([XWB]11302\x010\x02ZZ4\x05#BYE#54f\x04)"), "both" },
        { "declared value above the bound", bytes(R"([XWB]11502\x010\x02ZZ5012000)"), "value longer", 1000 },
        { "exponent above the bound", bytes(R"([XWB]11302\x010\x02ZZ509E9)"), "value longer" },
        { "message above the bound", bytes(R"([XWB]11302\x010\x02ZZ50030)") + std::string(30, 'a') + bytes(R"(f\x04)"),
            "larger", 99999, 40 },
        { "too many arguments",
            [] {
                std::string m = bytes(R"([XWB]11302\x010\x02ZZ5)");
                for (int i = 0; i < 257; ++i)
                    m += "0001af";
                return m + "\x04";
            }(),
            "more than 256 parameters" },
        { "unfinished message already above the bound", bytes(R"([XWB]11302\x010\x02ZZ5)") + std::string(40, '0'),
            "larger", 99999, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request out;
        const Decoded d = decodeRequest(c.input, out, c.maxValue, c.maxMessage);
        ASSERT_EQ(d.status, DecodeStatus::Malformed);
        EXPECT_NE(d.error.find(c.why), std::string::npos) << d.error;
    }
}

TEST(RequestDecode, ArgumentBoundIsInclusive)
{
    std::string m = bytes(R"([XWB]11302\x010\x02ZZ5)");
    for (int i = 0; i < 256; ++i)
        m += "0001af";
    m += "4f2000f"; // an empty type adds nothing; a list is one more
    Request out;
    Decoded d = decodeRequest(m + "\x04", out);
    ASSERT_EQ(d.status, DecodeStatus::Malformed);
    m.resize(m.size() - 5);
    d = decodeRequest(m + "\x04", out);
    ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
    EXPECT_EQ(out.params.size(), 256u);
}

TEST(RequestDecode, EveryTruncationNeedsMore)
{
    const std::vector<std::string> messages = {
        bytes(R"([XWB]11302\x010\x0bXWB IM HERE54f\x04)"),
        bytes(R"([XWB]11302\x010\x0cZZ LIST ECHO520010005alphat0011001\x01t0012007charlief\x04)"),
        bytes(R"([XWB]11502\x010\x0cZZ LIST ECHO5000002LOf2000010000013t000011000011t000012000012f\x04)"),
        bytes(R"([XWB]10304\nTCPConnect50010127.0.0.1f00010f0009localhostf\x04)"),
        bytes(R"([XWB]11301\x011\x0102\x011\x02ZZ354f\x04)"),
        bytes(R"([XWB]11302\x010\x02ZZ52000f4t4x4f0001at001bf\x04)"),
        bytes(R"([XWB]10304\x05#BYE#\x04)"),
        "#BYE#",
    };
    for (const std::string& m : messages) {
        for (std::size_t n = 0; n < m.size(); ++n) {
            SCOPED_TRACE(printable(m.substr(0, n)));
            Request out;
            const Decoded d = decodeRequest(std::string_view(m).substr(0, n), out);
            ASSERT_EQ(d.status, DecodeStatus::NeedMore) << d.error;
            EXPECT_EQ(d.consumed, 0u);
        }
        Request out;
        EXPECT_EQ(decodeRequest(m, out).status, DecodeStatus::Complete) << printable(m);
    }
}

TEST(RequestDecode, MutatedInputNeverBreaksTheParser)
{
    // Every byte of a few messages replaced by every byte value: a cheap sweep of the parser's branches.
    const std::vector<std::string> messages = {
        bytes(R"([XWB]11302\x010\x0cZZ LIST ECHO520010005alphat0011001\x01t0012007charlief\x04)"),
        bytes(R"([XWB]11301\x011\x0102\x011\x02ZZ355003abcf1001xf4f0001at001bf\x04)"),
    };
    for (const std::string& m : messages) {
        for (std::size_t at = 0; at < m.size(); ++at) {
            for (int b = 0; b < 256; ++b) {
                std::string input = m;
                input[at] = static_cast<char>(b);
                Request out;
                const Decoded d = decodeRequest(input, out, 500, 2000);
                ASSERT_LE(d.consumed, input.size());
                if (d.status != DecodeStatus::Complete)
                    continue;
                // What the parser accepted re-encodes to a frame that parses to the same request.
                Request back;
                const std::string frame = encodeRequest(out);
                ASSERT_EQ(decodeRequest(frame, back, 1u << 20).status, DecodeStatus::Complete) << printable(input);
                ASSERT_EQ(describeNoWidth(back), describeNoWidth(out)) << printable(input);
            }
        }
    }
}

TEST(MLength, FollowsMNumericInterpretation)
{
    struct Case {
        const char* text;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        { "005", 5 },
        { "5", 5 },
        { "", 0 },
        { "abc", 0 },
        { "12a", 12 },
        { " 12", 0 },
        { "+7", 7 },
        { "--7", 7 },
        { "-7", 0 },
        { "1.9", 1 },
        { ".5", 0 },
        { "1E2", 100 },
        { "1.5E1", 15 },
        { "15E-1", 1 },
        { "1E", 1 },
        { "1e2", 1 },
        { "2E+1", 20 },
        { "9E9", 1001 },
        { "99999999999999999999999", 1001 },
        { "1E999999", 1001 },
        { "1000", 1000 },
        { "1001", 1001 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mLengthValue(c.text, 1000), c.expected) << c.text;
}
