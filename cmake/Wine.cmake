# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
# A Windows build made on Linux: ctest runs each test program under Wine through cmake/wine-run.sh, with Qt's DLLs
# on the Windows PATH and a Wine prefix of the build's own (made on first use, without a display).
get_filename_component(ZEL_QT_BIN_DIR "${Qt6_DIR}/../../../bin" ABSOLUTE)
set(ZEL_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine" CACHE PATH "The Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;${ZEL_QT_BIN_DIR};${ZEL_WINE_PREFIX}")
# The programs of one prefix share its desktop; suites run one at a time (see zel_add_test).
set(ZEL_TESTS_SHARE_A_DESKTOP ON)
