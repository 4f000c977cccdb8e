// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "xwb/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace xwb {

/// Parses an M subscript list such as `"TEXT",1,0` into its parts (quotes removed, doubled quotes undone).
/// Never evaluates anything; fails on anything that is not a canonical number or a quoted string.
Result<std::vector<std::string>> parseSubscripts(std::string_view text);

} // namespace xwb
