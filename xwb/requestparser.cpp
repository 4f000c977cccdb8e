// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "xwb/message.h"
#include "xwb/wire.h"

#include <algorithm>

// Server side of the request grammar, following how VistA's own parser walks a message, so that every
// client VistA accepts is accepted here too; only what VistA would choke on is refused.
namespace xwb {

namespace {

    constexpr std::string_view kNewStyle = "[XWB]";
    constexpr std::string_view kBareBye = "#BYE#";
    // No procedure takes more than a handful; the bound keeps a message of tiny arguments from costing
    // many times its size in memory.
    constexpr std::size_t kMaxArguments = 256;

    enum class Step { Ok, NeedMore, Malformed };

    std::string describeByte(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127)
            return std::string("'") + c + "'";
        static const char kHex[] = "0123456789abcdef";
        return std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    }

    class RequestParser {
    public:
        RequestParser(std::string_view bytes, Request& out, std::size_t maxValueBytes, std::size_t maxMessageBytes)
            : mBytes(bytes)
            , mOut(out)
            , mMaxValue(maxValueBytes)
            , mMaxMessage(maxMessageBytes)
        {
        }

        Decoded run()
        {
            Step step = message();
            Decoded result;
            if (step == Step::Ok) {
                result.status = DecodeStatus::Complete;
                result.consumed = mPos;
            } else if (step == Step::Malformed) {
                result.status = DecodeStatus::Malformed;
                result.error = mError;
            }
            return result;
        }

    private:
        Step fail(std::string why)
        {
            mError = std::move(why);
            return Step::Malformed;
        }

        // Whether n more bytes are there, may still come, or would make the message too big.
        Step need(std::size_t n)
        {
            if (n > mMaxMessage || mPos > mMaxMessage - n)
                return fail("message larger than " + std::to_string(mMaxMessage) + " bytes");
            if (n > mBytes.size() - mPos)
                return Step::NeedMore;
            return Step::Ok;
        }

        Step rawByte(char& c)
        {
            if (Step s = need(1); s != Step::Ok)
                return s;
            c = mBytes[mPos++];
            return Step::Ok;
        }

        // A counted read. VistA's reader stops at an EOT, so an EOT inside the field is a short read.
        Step counted(std::size_t n, std::string_view& out)
        {
            const std::size_t avail = std::min(n, mBytes.size() - mPos);
            if (mBytes.substr(mPos, avail).find(kEot) != std::string_view::npos)
                return fail("short read: EOT inside a field of " + std::to_string(n) + " bytes at offset "
                    + std::to_string(mPos));
            if (Step s = need(n); s != Step::Ok)
                return s;
            out = mBytes.substr(mPos, n);
            mPos += n;
            return Step::Ok;
        }

        Step sPack(std::string& out)
        {
            char len = 0;
            if (Step s = rawByte(len); s != Step::Ok)
                return s;
            std::string_view text;
            if (Step s = counted(static_cast<unsigned char>(len), text); s != Step::Ok)
                return s;
            out.assign(text);
            return Step::Ok;
        }

        Step lPack(std::string& out)
        {
            std::string_view digits;
            if (Step s = counted(static_cast<std::size_t>(mWidth), digits); s != Step::Ok)
                return s;
            const std::size_t length = mLengthValue(digits, mMaxValue);
            if (length > mMaxValue)
                return fail("value longer than " + std::to_string(mMaxValue) + " bytes at offset "
                    + std::to_string(mPos - digits.size()));
            std::string_view text;
            if (Step s = counted(length, text); s != Step::Ok)
                return s;
            out.assign(text);
            return Step::Ok;
        }

        // Only the exact prefixes can still become a message; anything else is refused at once.
        Step prefix(std::string_view expected, bool& matches)
        {
            const std::size_t n = std::min(expected.size(), mBytes.size());
            matches = mBytes.substr(0, n) == expected.substr(0, n);
            if (matches && n < expected.size())
                return need(expected.size());
            return Step::Ok;
        }

        Step message()
        {
            if (mBytes.empty())
                return Step::NeedMore;
            bool bye = false;
            bool framed = false;
            if (Step s = prefix(kBareBye, bye); s != Step::Ok)
                return s;
            if (bye) {
                mOut.isCommand = true;
                mOut.name = std::string(kBareBye);
                mPos = kBareBye.size();
                return Step::Ok;
            }
            if (Step s = prefix(kNewStyle, framed); s != Step::Ok)
                return s;
            if (!framed) {
                if (mBytes.front() == '{')
                    return fail("old-style {XWB} broker messages are not supported");
                if (mBytes.front() == '<')
                    return fail("M2M broker messages are not supported");
                return fail("not a broker message (starts with " + describeByte(mBytes.front()) + ")");
            }
            mPos = kNewStyle.size();

            // Version and type digits are not checked: VistA ignores them and some clients send the type wrong.
            std::string_view header;
            if (Step s = counted(4, header); s != Step::Ok)
                return s;
            mWidth = header[2] >= '1' && header[2] <= '9' ? header[2] - '0' : 3;
            mOut.countWidth = mWidth;
            mOut.wantReply = header[3] == '0';
            return chunks();
        }

        Step chunks()
        {
            bool sawRpc = false;
            bool sawCommand = false;
            for (;;) {
                char id = 0;
                if (Step s = rawByte(id); s != Step::Ok)
                    return s;
                std::string unused;
                Step s = Step::Ok;
                switch (id) {
                case kEot:
                    return Step::Ok;
                case '1':
                    s = sPack(unused);
                    if (s == Step::Ok)
                        s = sPack(unused);
                    break;
                case '2':
                    sawRpc = true;
                    s = sPack(mOut.rpcVersion);
                    if (s == Step::Ok)
                        s = sPack(mOut.name);
                    break;
                case '3':
                    break;
                case '4':
                    sawCommand = true;
                    mOut.isCommand = true;
                    s = sPack(mOut.name);
                    break;
                case '5':
                    if (sawRpc && sawCommand)
                        return fail("message holds both a command and an RPC");
                    return params();
                default:
                    return fail("unexpected byte " + describeByte(id) + " where a chunk was expected at offset "
                        + std::to_string(mPos - 1));
                }
                if (s != Step::Ok)
                    return s;
                if (sawRpc && sawCommand)
                    return fail("message holds both a command and an RPC");
            }
        }

        // The parameter walk: after "t", or any byte but "f", the type is reused, and only a byte other than
        // "t" moves to the next argument. Type 4 holds no argument at all.
        Step params()
        {
            char cont = 'f';
            char type = '4';
            bool open = false; // the last argument may still grow (after "t")
            for (;;) {
                if (cont == 'f') {
                    if (Step s = rawByte(type); s != Step::Ok)
                        return s;
                    if (type == kEot)
                        return Step::Ok;
                    if (type < '0' || type > '5')
                        return fail(
                            "unknown parameter type " + describeByte(type) + " at offset " + std::to_string(mPos - 1));
                }
                if (Step s = body(type, open); s != Step::Ok)
                    return s;
                if (Step s = rawByte(cont); s != Step::Ok)
                    return s;
                if (cont == kEot)
                    return fail("parameter list ends without \"f\" at offset " + std::to_string(mPos - 1));
                open = cont == 't' && type != '4';
            }
        }

        Step body(char type, bool open)
        {
            if (!open && type != '4' && mOut.params.size() >= kMaxArguments)
                return fail("more than " + std::to_string(kMaxArguments) + " parameters");
            switch (type) {
            case '4':
                return Step::Ok;
            case '2':
            case '3': {
                std::string subscript;
                std::string value;
                if (Step s = lPack(subscript); s != Step::Ok)
                    return s;
                // An empty subscript carries no value: that is how the empty list "2000f" is spelled.
                if (!subscript.empty()) {
                    if (Step s = lPack(value); s != Step::Ok)
                        return s;
                    if (value == "\x01")
                        value.clear();
                }
                if (!open)
                    mOut.params.push_back(Param { type == '2' ? ParamType::List : ParamType::Global, {}, {} });
                if (!subscript.empty())
                    mOut.params.back().mult.emplace_back(std::move(subscript), std::move(value));
                return Step::Ok;
            }
            default: {
                std::string value;
                if (Step s = lPack(value); s != Step::Ok)
                    return s;
                // A repeated body after "t" lands in the same argument and replaces it, as in M.
                if (!open) {
                    const ParamType t = type == '0' ? ParamType::Literal
                        : type == '1'               ? ParamType::Reference
                                                    : ParamType::Stream;
                    mOut.params.push_back(Param { t, {}, {} });
                }
                mOut.params.back().value = std::move(value);
                return Step::Ok;
            }
            }
        }

        std::string_view mBytes;
        Request& mOut;
        std::size_t mMaxValue;
        std::size_t mMaxMessage;
        std::size_t mPos = 0;
        int mWidth = 3;
        std::string mError;
    };

} // namespace

Decoded decodeRequest(std::string_view bytes, Request& out, std::size_t maxValueBytes, std::size_t maxMessageBytes)
{
    out = Request {};
    return RequestParser(bytes, out, maxValueBytes, maxMessageBytes).run();
}

} // namespace xwb
