# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
# Run at every build (cmake -P): writes the commit the programs are built from into OUTPUT, and touches it
# only when the text changes, so an unchanged tree rebuilds nothing and a new commit recompiles one file.
# In: SOURCE_DIR, TEMPLATE, OUTPUT, ZEL_VERSION, and ZEL_COMMIT when the packager names the commit.
if(NOT ZEL_COMMIT)
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                    OUTPUT_VARIABLE ZEL_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE gitStatus)
    if(NOT gitStatus EQUAL 0)
      set(ZEL_COMMIT "")
    endif()
  endif()
endif()
# Only what a commit name can hold reaches the C++ string.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" ZEL_COMMIT "${ZEL_COMMIT}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
