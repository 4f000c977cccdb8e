// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// Replays the bytes recorded between real clients and VistA's own listener.
#include "bytes.h"
#include "xwb/cipher.h"
#include "xwb/message.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

using namespace xwb;
using xwbtest::bytes;
using xwbtest::printable;
using xwbtest::sourcePath;

namespace {

struct Exchange {
    int line = 0;
    std::string request; // empty when the capture shows only the reply
    std::string reply;
};

// Reads the `b'...'` or `b"..."` literal of one capture line.
std::string pythonBytes(const std::string& line)
{
    const std::size_t b = line.find('b', 3);
    if (b == std::string::npos || b + 1 >= line.size())
        return {};
    const char quote = line[b + 1];
    std::size_t end = b + 2;
    while (end < line.size() && line[end] != quote)
        end += line[end] == '\\' ? 2 : 1;
    return bytes(std::string_view(line).substr(b + 2, end - b - 2));
}

std::vector<Exchange> loadCaptures()
{
    std::ifstream in(sourcePath("tests/xwb/data/xwb-captures.txt"));
    std::vector<Exchange> out;
    std::string line;
    int number = 0;
    bool pending = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind(">> ", 0) == 0) {
            out.push_back(Exchange { number, pythonBytes(line), {} });
            pending = true;
        } else if (line.rfind("<< ", 0) == 0) {
            if (!pending)
                out.push_back(Exchange { number, {}, {} });
            out.back().reply = pythonBytes(line);
            pending = false;
        }
    }
    return out;
}

std::string firstLiteral(const std::string& request)
{
    Request r;
    if (decodeRequest(request, r).status != DecodeStatus::Complete || r.params.empty())
        return {};
    return r.params.front().value;
}

std::string rpcName(const std::string& request)
{
    Request r;
    return decodeRequest(request, r).status == DecodeStatus::Complete ? r.name : std::string();
}

class Captures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sExchanges = loadCaptures(); }
    static std::vector<Exchange> sExchanges;
};
std::vector<Exchange> Captures::sExchanges;

} // namespace

TEST_F(Captures, FileIsThere) { EXPECT_GE(sExchanges.size(), 110u); }

TEST_F(Captures, EveryRequestParses)
{
    // The one request VistA itself could not read; everything else was answered.
    const std::string shortRead = bytes(R"([XWB]11302\x010\x0cZZ ECHO LIST52000001\x01f\x04)");
    // Spellings our encoder does not produce, for the reason given.
    const std::set<std::string> nonCanonical = {
        bytes(R"([XWB]11304\nTCPConnect50009127.0.0.1f00010f0004FMQLf\x04)"), // type digit 1 on a command
        bytes(R"([XWB]11302\x010\x0bZZ ECHO LIT5\x04)"), // no "4f" for no parameters
        bytes(R"([XWB]11302\x010\x0bZZ ECHO LIT50001af4f0001bf\x04)"), // type 4 holds no place
        "#BYE#", // bare
    };
    int parsed = 0;
    for (const Exchange& e : sExchanges) {
        if (e.request.empty())
            continue;
        SCOPED_TRACE("line " + std::to_string(e.line) + ": " + printable(e.request.substr(0, 60)));
        Request r;
        const Decoded d = decodeRequest(e.request, r);
        if (e.request == shortRead) {
            EXPECT_EQ(d.status, DecodeStatus::Malformed);
            EXPECT_TRUE(e.reply.empty()); // VistA closed the connection
            continue;
        }
        ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
        EXPECT_EQ(d.consumed, e.request.size());
        ++parsed;
        if (nonCanonical.count(e.request))
            EXPECT_NE(encodeRequest(r), e.request);
        else
            EXPECT_EQ(printable(encodeRequest(r)), printable(e.request));
    }
    EXPECT_GE(parsed, 100);
}

TEST_F(Captures, EveryReplyDecodesAndReencodesExactly)
{
    int decoded = 0;
    for (const Exchange& e : sExchanges) {
        if (e.reply.empty())
            continue; // the server closed the connection
        SCOPED_TRACE("line " + std::to_string(e.line) + ": " + printable(e.reply.substr(0, 60)));
        Reply r;
        const Decoded d = decodeReply(e.reply, r);
        ASSERT_EQ(d.status, DecodeStatus::Complete) << d.error;
        EXPECT_EQ(d.consumed, e.reply.size());
        EXPECT_EQ(printable(encodeReply(r)), printable(e.reply));
        ++decoded;
    }
    EXPECT_GE(decoded, 110);
}

TEST_F(Captures, ArrayRepliesSplitIntoTheirLines)
{
    const std::string signonSetup = bytes(R"([XWB]11302\x010\x10XUS SIGNON SETUP54f\x04)");
    for (const Exchange& e : sExchanges) {
        if (e.request != signonSetup)
            continue;
        Reply r;
        ASSERT_EQ(decodeReply(e.reply, r).status, DecodeStatus::Complete);
        const std::vector<std::string> expected
            = { "gtmbroker", "ROU", "VAH", "/dev/null", "3", "0", "GTMBROKER.QZ.LOCAL", "0" };
        EXPECT_EQ(splitLines(r.data), expected);
        return;
    }
    FAIL() << "no XUS SIGNON SETUP in the captures";
}

TEST_F(Captures, RealClientsCipherTextDecrypts)
{
    // brokerRPC3 and VistaJS encrypted with random rows; VistA accepted them, so our pad must read them.
    const std::set<std::string> contexts = { "QZ PATIENT REGISTRATION", "QZ OTHER CONTEXT", "QZ NO SUCH OPTION" };
    std::set<std::string> acceptedCodes;
    int contextCount = 0;
    Result<Cipher> variant = Cipher::fromFile(sourcePath("data/xwb-cipher-tables-variant.txt"));
    ASSERT_TRUE(variant);
    for (const Exchange& e : sExchanges) {
        const std::string name = rpcName(e.request);
        const std::string cipherText = firstLiteral(e.request);
        if (name == "XWB CREATE CONTEXT") {
            SCOPED_TRACE("line " + std::to_string(e.line));
            EXPECT_EQ(contexts.count(Cipher::standard().decrypt(cipherText)), 1u);
            EXPECT_EQ(contexts.count(variant.value().decrypt(cipherText)), 0u);
            ++contextCount;
        } else if (name == "XUS AV CODE" && e.reply.rfind(bytes(R"(\x00\x001\r\n)"), 0) == 0) {
            acceptedCodes.insert(Cipher::standard().decrypt(cipherText));
        }
    }
    EXPECT_GE(contextCount, 13);
    // Every accepted sign-on carried the same access;verify pair, whichever rows the client drew.
    ASSERT_EQ(acceptedCodes.size(), 1u);
    EXPECT_NE(acceptedCodes.begin()->find(';'), std::string::npos);
}
