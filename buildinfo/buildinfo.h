// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Which build a program is: the release it belongs to and the commit it was built from.
namespace buildinfo {

/// The release, "0.1.0".
const char* version();
/// The commit the build was made from, as `git describe --always --dirty` gave it when the program was built
/// ("0123456789ab", "v0.1.0-4-g0123456789ab-dirty"), or what the packager set (ZEL_BUILD_COMMIT); empty when
/// neither was known (a build from a source archive).
const char* commit();
/// What each program's --version prints: "zelreg 0.1.0 (commit 0123456789ab)".
std::string versionLine(const std::string& program);

} // namespace buildinfo
