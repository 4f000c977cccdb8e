// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "buildinfo/buildinfo.h"

namespace buildinfo {

// Joins program name, release and commit into one line; an empty commit gives the "commit not
// known" wording instead.
std::string versionLine(const std::string& program)
{
    const std::string built = commit();
    return program + " " + version()
        + (built.empty() ? " (commit not known: built outside git)" : " (commit " + built + ")");
}

} // namespace buildinfo
