// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Who an administrative command is recorded for, and how the command line names users.
namespace server {

/// What is known of who runs an administrative command.
struct AdminIdentity {
    std::string by; // --by NAME, as typed
    std::string sudoUser; // SUDO_USER: the user who ran sudo
    std::string loginName; // the session's login user (kept across sudo, su and runuser)
    std::string effectiveName; // the account the command runs as
    long effectiveUid = -1; // -1: not known
};

/// The administrator the audit names: --by when given; else the user who ran sudo; else the session's login
/// user; else the account the command runs as, unless that is a system account (uid 1-999, such as zelregd)
/// that no person stands behind. Empty, with `problem` saying why, when nobody can be named or --by is not
/// a name.
std::string administratorName(const AdminIdentity& id, std::string& problem);

/// A user's name as VistA keeps it: upper case, without blanks around it.
std::string vistaName(const std::string& typed);

} // namespace server
