// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "app/program.h"

int main(int argc, char* argv[]) { return runZelreg(argc, argv); }
