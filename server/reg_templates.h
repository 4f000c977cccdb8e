// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/registration.h"

#include <cstdint>

namespace server {

class Database;

/// The manager level `duz` holds in the store now: 0 for a clerk, a disabled or an unknown user. Rights change
/// while sessions are signed on ("QZ REG MANUL", `zelregd user manager`), so a call is judged by this, not by
/// what the session saw at sign-on. Throws SQLite::Exception on a database fault.
int currentManagerLevel(Database& database, std::int64_t duz);

/// `user` with the manager level of the store now (see currentManagerLevel).
UserInfo withCurrentRights(Database& database, const UserInfo& user);

} // namespace server
