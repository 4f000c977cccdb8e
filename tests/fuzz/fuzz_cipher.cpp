// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The sign-on cipher: decrypt of arbitrary text, the round trip, and the table loader.
#include "fuzzcheck.h"
#include "xwb/cipher.h"

#include <cstdint>
#include <string_view>

namespace {

bool inRows(char c) { return c >= ' ' && c <= '~' && c != '^'; }

void checkRoundTrip(const xwb::Cipher& pad, std::string_view plain, int identifier, int associator)
{
    const std::string sent = pad.encrypt(plain, identifier, associator);
    FUZZ_CHECK(sent.size() == plain.size() + 2);
    for (std::size_t k = 0; k < plain.size(); ++k) {
        // Table characters stay table characters; everything else passes through untouched.
        FUZZ_CHECK(inRows(sent[k + 1]) == inRows(plain[k]));
        if (!inRows(plain[k]))
            FUZZ_CHECK(sent[k + 1] == plain[k]);
    }
    FUZZ_CHECK(pad.decrypt(sent) == plain);
}

// A table derived from the community pad by swaps inside rows is still a valid table.
std::string shuffledTable(std::string_view input)
{
    std::string text = xwb::Cipher::standard().text();
    for (std::size_t k = 0; k + 2 < input.size(); k += 3) {
        const std::size_t row = static_cast<unsigned char>(input[k]) % 20;
        const std::size_t x = row * 95 + static_cast<unsigned char>(input[k + 1]) % 94;
        const std::size_t y = row * 95 + static_cast<unsigned char>(input[k + 2]) % 94;
        std::swap(text[x], text[y]);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const xwb::Cipher& pad = xwb::Cipher::standard();

    const std::string decrypted = pad.decrypt(input);
    FUZZ_CHECK(decrypted.size() == (size > 2 ? size - 2 : 0) || decrypted.empty());

    if (size >= 2) {
        const int identifier = data[0] % xwb::Cipher::kRows + 1;
        const int associator = (identifier + data[1] % (xwb::Cipher::kRows - 1)) % xwb::Cipher::kRows + 1;
        const std::string_view plain = input.substr(2);
        checkRoundTrip(pad, plain, identifier, associator);
        // Randomly drawn rows must round-trip as well.
        const std::string sent = pad.encrypt(plain);
        FUZZ_CHECK(sent.size() == plain.size() + 2 && sent.front() != sent.back());
        FUZZ_CHECK(pad.decrypt(sent) == plain);
    }

    // The loader never crashes on garbage, and accepts every shuffled table.
    const xwb::Result<xwb::Cipher> raw = xwb::Cipher::fromText(input);
    if (raw)
        FUZZ_CHECK(raw.value().text().size() == 1900);
    const xwb::Result<xwb::Cipher> shuffled = xwb::Cipher::fromText(shuffledTable(input));
    FUZZ_CHECK(shuffled);
    if (size >= 2)
        checkRoundTrip(shuffled.value(), input.substr(2), data[0] % 10 + 1, data[1] % 10 + 11);
    return 0;
}
