// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the shell-link reader: no input may crash it or read outside the buffer.
#include "platform/shelllinkparse.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    // A private copy of exactly `size` bytes, so ASan sees any read past the end.
    const std::vector<unsigned char> bytes(data, data + size);
    const std::u16string args = platform::parseShortcutArgs(bytes.data(), bytes.size());
    if (args.size() > platform::kMaxShortcutArgs || args.find(u'\0') != std::u16string::npos)
        std::abort();
    if (!args.empty()) {
        // A whole link does not change when bytes follow its string data.
        std::vector<unsigned char> longer(bytes);
        longer.insert(longer.end(), 16, 0xA5);
        if (platform::parseShortcutArgs(longer.data(), longer.size()) != args)
            std::abort();
    }
    return 0;
}
