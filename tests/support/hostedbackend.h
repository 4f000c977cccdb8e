// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// A server started by the test server host over its control connection: the backend of a build that cannot run
// the server itself (the Windows client under Wine). Closing the connection ends that server.
#pragma once

#include "tests/support/serverbackend.h"

namespace zeltest {

std::unique_ptr<ServerBackend> makeHostedBackend(ServerKind kind, const QString& host, int port, const QString& token);

} // namespace zeltest
