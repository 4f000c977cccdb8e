// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The server-side request parser on arbitrary bytes.
#include "fuzzcheck.h"

#include <cstdint>
#include <string_view>

namespace {
// Small bounds, so the size checks are reached as well.
constexpr std::size_t kMaxValue = 4096;
constexpr std::size_t kMaxMessage = 1u << 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    xwb::Request request;
    const xwb::Decoded decoded = xwb::decodeRequest(input, request, kMaxValue, kMaxMessage);
    FUZZ_CHECK(decoded.consumed <= size);
    if (decoded.status == xwb::DecodeStatus::Malformed)
        FUZZ_CHECK(!decoded.error.empty());
    if (decoded.status != xwb::DecodeStatus::Complete) {
        FUZZ_CHECK(decoded.consumed == 0);
        return 0;
    }
    FUZZ_CHECK(decoded.consumed > 0);

    // The message alone parses the same, and one byte less is not yet a message.
    const std::string_view message = input.substr(0, decoded.consumed);
    xwb::Request alone;
    const xwb::Decoded again = xwb::decodeRequest(message, alone, kMaxValue, kMaxMessage);
    FUZZ_CHECK(again.status == xwb::DecodeStatus::Complete && again.consumed == decoded.consumed);
    FUZZ_CHECK(fuzzcheck::sameRequest(alone, request));
    xwb::Request partial;
    FUZZ_CHECK(xwb::decodeRequest(message.substr(0, message.size() - 1), partial, kMaxValue, kMaxMessage).status
        == xwb::DecodeStatus::NeedMore);

    // What the parser accepted, our encoder can say again without loss.
    const xwb::Result<std::string> frame = xwb::tryEncodeRequest(request);
    FUZZ_CHECK(frame);
    xwb::Request back;
    const xwb::Decoded reparsed = xwb::decodeRequest(frame.value(), back, 1u << 20, 1u << 22);
    FUZZ_CHECK(reparsed.status == xwb::DecodeStatus::Complete && reparsed.consumed == frame.value().size());
    FUZZ_CHECK(fuzzcheck::sameRequest(back, request));
    return 0;
}
