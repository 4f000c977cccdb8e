// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reader of the published Shell Link (.lnk) binary format. Plain C++ so the fuzzer can take it alone.
namespace platform {

/// Longest argument text a reader hands back (the shell's MAX_PATH buffer less its terminator).
constexpr std::size_t kMaxShortcutArgs = 259;

/// The COMMAND_LINE_ARGUMENTS string of a shell link, as UTF-16, cut at a NUL and to kMaxShortcutArgs code units.
/// Empty for anything that is not a whole shell link up to the end of its string data. Never throws, never reads
/// outside [data, data + size).
std::u16string parseShortcutArgs(const unsigned char* data, std::size_t size) noexcept;

} // namespace platform
