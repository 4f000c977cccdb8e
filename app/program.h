// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

/// The whole program: application set-up, the windows, the message loop. Returns the exit status, non-zero
/// after a fixed start-up failure.
int runZelreg(int argc, char* argv[]);
