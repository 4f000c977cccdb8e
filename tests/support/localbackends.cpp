// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The servers this build can start itself. ZELREGD_PATH is set when the reference server is part of the build.
#include "tests/support/serverbackend.h"

#ifdef ZELREGD_PATH
#include "tests/support/vistabackend.h"
#include "tests/support/zelregdbackend.h"
#endif

namespace zeltest {

std::unique_ptr<ServerBackend> makeLocalBackend(ServerKind kind, QString& why)
{
    switch (kind) {
    case ServerKind::Zelregd:
#ifdef ZELREGD_PATH
        return std::make_unique<ZelregdBackend>(QStringLiteral(ZELREGD_PATH));
#else
        why = QStringLiteral("zelregd is not part of this build");
        return nullptr;
#endif
    case ServerKind::Vista:
#ifdef ZELREGD_PATH
        // The platform is loaded from a zelregd demo store, so both kinds hold the same patients.
        if (VistaBackend::kit(&why).isEmpty())
            return nullptr;
        return std::make_unique<VistaBackend>(QStringLiteral(ZELREGD_PATH));
#else
        why = QStringLiteral(
            "the VistA platform is loaded from zelregd's demo data, and zelregd is not part of this build");
        return nullptr;
#endif
    }
    why = QStringLiteral("no such kind of server");
    return nullptr;
}

} // namespace zeltest
