// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "xwb/message.h"

#include <cstdio>
#include <cstdlib>

// Invariant checks that stay on in every build type: a broken invariant is a finding, like a crash.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond);                          \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace fuzzcheck {

inline bool sameParams(const std::vector<xwb::Param>& a, const std::vector<xwb::Param>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].value != b[i].value || a[i].mult != b[i].mult)
            return false;
    }
    return true;
}

// Equal as the server sees it; the count width is the encoder's own choice.
inline bool sameRequest(const xwb::Request& a, const xwb::Request& b)
{
    return a.isCommand == b.isCommand && a.name == b.name && (a.isCommand || a.rpcVersion == b.rpcVersion)
        && a.wantReply == b.wantReply && sameParams(a.params, b.params);
}

} // namespace fuzzcheck
