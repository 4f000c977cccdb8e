# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0

# Warnings for every target of ours.
function(zel_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(ZEL_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Woverloaded-virtual)
    if(ZEL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(ZEL_SANITIZE AND NOT MSVC)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Include paths follow the links between libraries. A target never gets the source root itself: it gets
# staging folders in the build tree, each holding a link per source folder, so "platform/modal.h" keeps its
# root-relative name but is found only by a target that links the library it belongs to (or, for a test,
# the test-support folders). A folder that holds two libraries (platform, broker, server) is one link:
# scripts/check-includes keeps those apart, and checks every include against the arrows in HACKING.md.
set(ZEL_HEADER_STAGE ${PROJECT_BINARY_DIR}/zel-headers)

# zel_stage_headers(STAGE folder...): the staging folder STAGE with a link to each source folder (relative to
# the source root, e.g. "tests" or "broker"); its path is left in ZEL_STAGE_DIR.
function(zel_stage_headers stage)
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "zel_stage_headers(${stage}): no folder ${PROJECT_SOURCE_DIR}/${folder}")
    endif()
    set(link ${ZEL_HEADER_STAGE}/${stage}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Made again at every configure, so a moved source tree does not leave a link to the old place.
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endforeach()
  set(ZEL_STAGE_DIR ${ZEL_HEADER_STAGE}/${stage} PARENT_SCOPE)
endfunction()

# In a folder of two libraries, scripts/check-includes knows a file's library from the layers table in
# HACKING.md; the sources CMake builds each library from must say the same.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/HACKING.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/HACKING.md ZEL_LAYER_ROWS REGEX "^\\| `[^`]+` \\| `[^`]+/` \\|")
function(zel_check_layer_files name folder)
  set(ownStems)
  set(otherStems)
  set(found FALSE)
  foreach(row ${ZEL_LAYER_ROWS})
    string(REGEX MATCH "^\\| `([^`]+)` \\| `([^`]+)/` \\|([^|]*)\\|" _ "${row}")
    set(rowName ${CMAKE_MATCH_1})
    set(rowFolder ${CMAKE_MATCH_2})
    string(REGEX MATCHALL "`[^`]+`" stems "${CMAKE_MATCH_3}")
    string(REPLACE "`" "" stems "${stems}")
    if(rowFolder STREQUAL folder)
      if(rowName STREQUAL name)
        set(found TRUE)
        set(ownStems ${stems})
      else()
        list(APPEND otherStems ${stems})
      endif()
    endif()
  endforeach()
  if(NOT found)
    return()
  endif()
  foreach(src ${ARGN})
    get_filename_component(stem ${src} NAME_WE)
    if(NOT src MATCHES "\\.(cpp|h)$" OR IS_ABSOLUTE ${src})
      continue()
    endif()
    if((ownStems AND NOT stem IN_LIST ownStems) OR (NOT ownStems AND stem IN_LIST otherStems))
      message(FATAL_ERROR "${name} builds ${src}, which the layers table in HACKING.md gives to another library")
    endif()
  endforeach()
endfunction()

# zel_add_library(NAME SOURCES ... LIBS ... [HEADERS folder]): one static library per folder. Its headers
# (the folder it is declared in, or HEADERS) are what it and whatever links it may include, besides the
# headers of the libraries in LIBS.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "HEADERS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_HEADERS)
    file(RELATIVE_PATH ARG_HEADERS ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  zel_check_layer_files(${name} ${ARG_HEADERS} ${ARG_SOURCES})
  add_library(${name} STATIC ${ARG_SOURCES})
  zel_stage_headers(${name} ${ARG_HEADERS})
  target_include_directories(${name} PUBLIC ${ZEL_STAGE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zel_warnings(${name})
endfunction()

# zel_test_headers(TARGET): a test or benchmark may include the test-support headers ("tests/...",
# "bench/...") besides those of what it links.
function(zel_test_headers target)
  zel_stage_headers(zel_tests tests bench)
  target_include_directories(${target} PRIVATE ${ZEL_STAGE_DIR})
endfunction()

# zel_add_test(NAME LABEL label SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s])
# One executable and one ctest entry per suite.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  zel_test_headers(${name})
  zel_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEL_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENV}")
  if(ZEL_SANITIZE)
    # glibc's resolver keeps a buffer that LeakSanitizer sometimes reports under load; ours are still caught.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  if(ZEL_TESTS_SHARE_A_DESKTOP)
    # One desktop for every program (Wine's): a window that another suite shows would take the activation.
    set_property(TEST ${name} PROPERTY RESOURCE_LOCK desktop)
  endif()
endfunction()

# Add every subdirectory of DIR that has a CMakeLists.txt, so suites can be added independently; the ones named
# after EXCEPT were added already. A folder of data or shared headers has none; one with sources to build and
# no CMakeLists.txt is a suite gone missing.
function(zel_add_subdirs dir)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(child IN_LIST ARG_EXCEPT)
      continue()
    elseif(EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    elseif(IS_DIRECTORY ${dir}/${child})
      file(GLOB orphans ${dir}/${child}/*.cpp)
      if(orphans)
        message(FATAL_ERROR "${dir}/${child} holds sources but no CMakeLists.txt")
      endif()
    endif()
  endforeach()
endfunction()
