// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <stdexcept>

namespace CLI {
class App;
}

namespace server {

/// A command line the program cannot run as given; main answers it with exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// What a parsed command runs; returns the exit status. Throws UsageError, or std::exception for a failure.
using CommandRun = std::function<int()>;

/// Adds `zelregd user` and its subcommands to `app`; the one parsed sets `chosen`.
void addUserCommands(CLI::App& app, CommandRun& chosen);
/// Adds `zelregd audit`, the security officer's report of a patient or a user over a time range.
void addAuditCommand(CLI::App& app, CommandRun& chosen);

} // namespace server
