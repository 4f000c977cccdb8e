// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "bytes.h"
#include "xwb/message.h"

#include <gtest/gtest.h>

using namespace xwb;
using xwbtest::bytes;
using xwbtest::printable;

namespace {

Reply reply(std::string security, std::string error, std::string data)
{
    return Reply { std::move(security), std::move(error), std::move(data) };
}

const char* const kMErrorText
    = R"(M  ERROR=CAPI+16^XWBPRS,4 actual parameters for IMHERE^XWBLIB,M58,-M58\r\nLAST REF=^XTV(8989.3,1,"XWB"))";

} // namespace

TEST(ReplyEncode, MatchesObservedFrames)
{
    struct Case {
        const char* name;
        std::string frame;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "single value", encodeValueReply("1"), R"(\x00\x001\x04)" },
        { "accept", encodeValueReply("accept"), R"(\x00\x00accept\x04)" },
        { "array of one", encodeArrayReply({ "180" }), R"(\x00\x00180\r\n\x04)" },
        { "array, CR LF after the last line too",
            encodeArrayReply({ "host", "ROU", "VAH", "/dev/null", "5", "0", "DOMAIN", "0" }),
            R"(\x00\x00host\r\nROU\r\nVAH\r\n/dev/null\r\n5\r\n0\r\nDOMAIN\r\n0\r\n\x04)" },
        { "array with empty lines", encodeArrayReply({ "", "a", "" }), R"(\x00\x00\r\na\r\n\r\n\x04)" },
        { "empty array", encodeArrayReply({}), R"(\x00\x00\x04)" },
        { "security refusal", encodeSecurityError("User not fully sign-on"), R"(\x16User not fully sign-on\x00\x04)" },
        { "refusal text in both places",
            encodeReply(reply("The context 'QZ NO SUCH OPTION' does not exist on server.", "",
                "The context 'QZ NO SUCH OPTION' does not exist on server.")),
            R"(9The context 'QZ NO SUCH OPTION' does not exist on server.\x00The context 'QZ NO SUCH OPTION' does not exist on server.\x04)" },
        { "M error ends with two EOTs", encodeMError(bytes(kMErrorText)),
            R"(\x00\x00\x18M  ERROR=CAPI+16^XWBPRS,4 actual parameters for IMHERE^XWBLIB,M58,-M58\r\nLAST REF=^XTV(8989.3,1,"XWB")\x04\x04)" },
        { "U411",
            encodeReply(reply("", "U411",
                "\x18"
                "Data Transfer Error to Server")),
            R"(\x00\x04U411\x18Data Transfer Error to Server\x04\x04)" },
        { "EOT never inside data",
            encodeValueReply("a\x04"
                             "b"),
            R"(\x00\x00ab\x04)" },
        { "M error mark behind a dropped EOT still gets two EOTs",
            encodeValueReply("\x04\x18"
                             "x"),
            R"(\x00\x00\x18x\x04\x04)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.frame), printable(bytes(c.expected)));
    }
}

TEST(ReplyEncode, SegmentsAreCutTo255Bytes)
{
    const std::string frame = encodeReply(reply(std::string(300, 's'), std::string(256, 'e'), "d"));
    ASSERT_EQ(frame.size(), 1 + 255 + 1 + 255 + 1 + 1u);
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 255);
    EXPECT_EQ(static_cast<unsigned char>(frame[256]), 255);
    Reply back;
    const Decoded d = decodeReply(frame, back);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(back.security, std::string(255, 's'));
    EXPECT_EQ(back.error, std::string(255, 'e'));
    EXPECT_EQ(back.data, "d");
}

TEST(ReplyDecode, ParsesSegmentsByLength)
{
    struct Case {
        const char* name;
        const char* frame;
        Reply expected;
    };
    const std::vector<Case> cases = {
        { "normal", R"(\x00\x001\x04)", reply("", "", "1") },
        { "empty data", R"(\x00\x00\x04)", reply("", "", "") },
        { "U411: the error length byte is the EOT byte", R"(\x00\x04U411\x18Data Transfer Error to Server\x04\x04)",
            reply("", "U411",
                "\x18"
                "Data Transfer Error to Server") },
        { "security segment that holds an EOT byte", R"(\x03a\x04b\x00x\x04)",
            reply("a\x04"
                  "b",
                "", "x") },
        { "security refusal",
            R"(_The remote procedure ZZ NOT IN CONTEXT is not registered to the option QZ PATIENT REGISTRATION.\x00\x04)",
            reply("The remote procedure ZZ NOT IN CONTEXT is not registered to the option QZ PATIENT REGISTRATION.", "",
                "") },
        { "M error", R"(\x00\x00\x18M  ERROR=X\x04\x04)", reply("", "", "\x18M  ERROR=X") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = bytes(c.frame);
        Reply out;
        const Decoded d = decodeReply(frame, out);
        ASSERT_EQ(d.status, DecodeStatus::Complete);
        EXPECT_EQ(d.consumed, frame.size());
        EXPECT_EQ(printable(out.security), printable(c.expected.security));
        EXPECT_EQ(printable(out.error), printable(c.expected.error));
        EXPECT_EQ(printable(out.data), printable(c.expected.data));
        EXPECT_EQ(printable(encodeReply(out)), printable(frame));
    }
}

TEST(ReplyDecode, MErrorTakesItsSecondEotWhenItIsThere)
{
    const std::string frame = encodeMError(bytes(kMErrorText));
    const std::string next = encodeValueReply("1");
    const std::string buffer = frame + next;

    Reply out;
    Decoded d = decodeReply(buffer, out);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.consumed, frame.size());
    EXPECT_TRUE(out.isMError());
    EXPECT_EQ(printable(out.data), printable("\x18" + bytes(kMErrorText)));

    d = decodeReply(std::string_view(buffer).substr(frame.size()), out);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(out.data, "1");
}

TEST(ReplyDecode, MErrorWithOneEotIsComplete)
{
    // Waiting for a second EOT that never comes would hold the call until its time-out.
    const std::string frame = encodeMError(bytes(kMErrorText));
    const std::string oneEot = frame.substr(0, frame.size() - 1);
    Reply out;
    const Decoded d = decodeReply(oneEot, out);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.consumed, oneEot.size());
    EXPECT_TRUE(out.isMError());
    EXPECT_EQ(printable(out.data), printable("\x18" + bytes(kMErrorText)));
}

TEST(ReplyDecode, MErrorWithoutSecondEotLeavesTheNextReplyAlone)
{
    // A server that sends one EOT only: the following bytes start the next reply and must not be eaten.
    const std::string buffer = bytes(R"(\x00\x00\x18oops\x04\x00\x001\x04)");
    Reply out;
    const Decoded d = decodeReply(buffer, out);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.consumed, 8u);
}

TEST(ReplyDecode, EveryTruncationNeedsMore)
{
    const std::string mError = encodeMError(bytes(kMErrorText));
    const std::vector<std::string> frames = {
        bytes(R"(\x00\x001\x04)"),
        // M errors are complete at their first EOT.
        bytes(R"(\x00\x04U411\x18Data Transfer Error to Server\x04)"),
        mError.substr(0, mError.size() - 1),
        bytes(R"(\x16User not fully sign-on\x000\r\nunk\r\n\x04)"),
    };
    for (const std::string& f : frames) {
        for (std::size_t n = 0; n < f.size(); ++n) {
            SCOPED_TRACE(printable(f.substr(0, n)));
            Reply out;
            const Decoded d = decodeReply(std::string_view(f).substr(0, n), out);
            ASSERT_EQ(d.status, DecodeStatus::NeedMore);
            EXPECT_EQ(d.consumed, 0u);
        }
    }
}

TEST(ReplyDecode, RefusesRepliesAboveTheBound)
{
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        { "complete but too long", encodeValueReply(std::string(40, 'x')) },
        // Spelled with lengths: a literal that starts with NUL would be empty.
        { "unfinished and already too long", std::string("\x00\x00", 2) + std::string(40, 'x') },
        { "security segment past the bound", "\xff" + std::string(10, 's') },
        { "M error whose first EOT is past the bound",
            std::string("\x00\x00\x18", 3) + std::string(29, 'm') + "\x04\x04" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply out;
        const Decoded d = decodeReply(c.input, out, 32);
        EXPECT_EQ(d.status, DecodeStatus::Malformed);
        EXPECT_NE(d.error.find("larger"), std::string::npos);
    }
    Reply out;
    EXPECT_EQ(decodeReply(encodeValueReply(std::string(29, 'x')), out, 32).status, DecodeStatus::Complete);

    // The bound holds the reply up to its first EOT; an M error's second EOT is framing already received,
    // so it is consumed even when it lies one byte past the bound.
    const std::string mError = std::string("\x00\x00\x18", 3) + std::string(28, 'm') + "\x04\x04";
    ASSERT_EQ(mError.size(), 33u);
    const Decoded d = decodeReply(mError, out, 32);
    EXPECT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.consumed, 33u);
    EXPECT_TRUE(out.isMError());
}

TEST(SplitLines, DropsOnlyTheTrailingEmptyElement)
{
    struct Case {
        const char* data;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        { "", {} },
        { "1", { "1" } },
        { "180\r\n", { "180" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\r\nb", { "a", "b" } },
        { "\r\n", { "" } },
        { "a\r\n\r\n", { "a", "" } },
        { "\r\nunk\r\n", { "", "unk" } },
        { "a\nb\n", { "a", "b" } },
        { "a\rb\r\n", { "a\rb" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.data), c.lines) << printable(c.data);
}
