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

# zel_add_library(NAME SOURCES ... LIBS ...): one static library per folder.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zel_warnings(${name})
endfunction()

# zel_add_test(NAME LABEL label SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s])
# One executable and one ctest entry per suite.
function(zel_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  zel_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;ZEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZEL_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENV}")
  if(ZEL_TESTS_SHARE_A_DESKTOP)
    # One desktop for every program (Wine's): a window that another suite shows would take the activation.
    set_property(TEST ${name} PROPERTY RESOURCE_LOCK desktop)
  endif()
endfunction()

# Add every subdirectory of DIR that has a CMakeLists.txt, so suites can be added independently; the ones named
# after EXCEPT were added already.
function(zel_add_subdirs dir)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt AND NOT child IN_LIST ARG_EXCEPT)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()
