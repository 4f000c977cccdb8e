// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/guard.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The program's own, so its backstop is tested as it runs.
    platform::GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
