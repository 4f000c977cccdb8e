// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace xwbtest {

/// Turns the escaped notation of the protocol notes and of the captures (\xNN with two digits, \r, \n, \t,
/// \\, \', \") into bytes; any other backslash stays as it is. C++ hex escapes cannot be used for this
/// because "\x010" would be one byte.
std::string bytes(std::string_view escaped);

/// The opposite, for readable failure messages.
std::string printable(std::string_view raw);

/// Path of a file in the source tree.
std::string sourcePath(std::string_view relative);

} // namespace xwbtest
