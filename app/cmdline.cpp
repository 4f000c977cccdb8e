// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/cmdline.h"

#include "buildinfo/buildinfo.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage = R"(usage: zelreg [s=HOST p=PORT] [tls | tlsca=FILE] [idle=SECONDS]
       zelreg --help | --version

The VistA patient registration client. It signs on to one VistA server through the RPC broker and
opens the context "QZ PATIENT REGISTRATION".

The server and port come from, in this order:
  1. the command line: s=HOST p=PORT
  2. the shortcut file $XDG_CONFIG_HOME/zelreg/ZEL_Proj1.lnk (or $ZELREG_SHORTCUT)
  3. the connection file $XDG_CONFIG_HOME/zelreg/connect.txt (or $ZELREG_CONNECT_FILE): a line
     containing "." is the server, another line the port

Options, on the command line, among the shortcut's arguments or as lines of the connection file:
  tls            sign on inside TLS; the server's certificate must be signed by an authority in
                 the system's trust store and name HOST
  tlsca=FILE     sign on inside TLS, trusting only the authorities in FILE (PEM); implies tls
  idle=SECONDS   lock the session after SECONDS without key or mouse input (1 to 86400); without
                 it the server's time-out for the clerk applies

Help in the menu, or F1 in any window, opens that window's help page.
)";

} // namespace

std::optional<int> zelregInfoOption(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::printf("%s\n", buildinfo::versionLine("zelreg").c_str());
            return 0;
        }
    }
    return std::nullopt;
}
