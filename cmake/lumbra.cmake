# How a package is built. A package is a folder (src/<name>, src/store/<name>,
# vivarorer/<name>) whose CMakeLists.txt calls lumbra_package():
#
#   lumbra_package(<name>
#     [DEPS <targets>...]          # named by the package's headers: PUBLIC
#     [PRIVATE_DEPS <targets>...]  # used by its .cc files only
#     [TEST_DEPS <targets>...]     # what its tests use besides lumbra_<name>
#     [GENERATED <files>...]       # generated sources added to the library
#     [TEST_HELPERS <files>...]    # .cc files of the folder built into the tests
#     [EXCLUDE <files>...]         # .cc files of the folder built into neither
#     [NO_UNITY] [NO_TEST_UNITY])  # compile the library's / the tests' files one by one
#
# It makes the static library lumbra_<name> from every .cc file of the folder
# and of its sub-folders, and the GoogleTest program <name>_test from every
# *_test.cc among them, whose cases ctest runs as <name>_test.<Suite>.<Case>.
# Sub-folders that are packages of their own (with a CMakeLists.txt) and
# testdata/ folders are left out. Paths are relative to the package's folder.
#
# LUMBRA_PACKAGES (a ;-list) limits the build: a package is built with its
# tests when it is listed by name (the <name> above, or its folder src/<name>)
# or by a folder above it ("store" for src/store/*, "vivarorer"), or when it is
# core or testutil; any other package only when a selected one links it, and
# without its tests.
#
# The older form lumbra_package(<name> SOURCES <files>... DEPS ...) builds the
# library from exactly the listed files, one by one, and makes no test program
# (call lumbra_test() for it).
#
# NO_UNITY is for packages two of whose files define the same file-local name
# (a helper in an unnamed namespace, a constant): compiled as one, they clash.

# Compiling several files of a target as one (unity build) parses each header
# once per batch instead of once per file. Batches stay small so that editing
# one file recompiles only a few.
option(LUMBRA_UNITY "Compile each package's files in batches (unity build)" ON)
set(LUMBRA_UNITY_BATCH 8 CACHE STRING "Files compiled together in a unity build")
option(LUMBRA_PCH "Precompile the heavy third-party headers" ON)

# The precompiled headers: each is compiled once, by a small object library,
# and reused by every target whose flags match (REUSE_FROM).
#   lumbra_pch_json:       nlohmann/json.hpp, for packages whose files read JSON
#   lumbra_pch_test:       GoogleTest, for the test programs (GoogleMock, used
#                          by few, would cost the others more to load than it saves)
#   lumbra_pch_test_json:  both, for test programs whose files read JSON
set(_lumbra_pch_dir ${PROJECT_BINARY_DIR}/pch)
function(_lumbra_pch_donor name)
  set(stub ${_lumbra_pch_dir}/${name}.cc)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Compiles the precompiled header of ${name}.\n")
  endif()
  # Built when a target reuses it.
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${stub})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()
# Each is built with the definitions and flags of the targets that reuse it:
# GCC ignores a precompiled header made with other ones.
if(LUMBRA_PCH)
  _lumbra_pch_donor(lumbra_pch_json <nlohmann/json.hpp>)
  target_link_libraries(lumbra_pch_json PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  if(LUMBRA_TESTS)
    _lumbra_pch_donor(lumbra_pch_test <gtest/gtest.h>)
    _lumbra_pch_donor(lumbra_pch_test_json <gtest/gtest.h> <nlohmann/json.hpp>)
    foreach(donor IN ITEMS lumbra_pch_test lumbra_pch_test_json)
      target_link_libraries(${donor} PRIVATE nlohmann_json::nlohmann_json Threads::Threads
        GTest::gtest GTest::gmock)
    endforeach()
  endif()
endif()

# The files among ARGN that include nlohmann/json.hpp, in <out>_files; <out>
# is 1 when they are at least a quarter of all: below that, loading the
# precompiled header costs the others more than it saves.
function(_lumbra_reads_json out)
  set(hits "")
  list(LENGTH ARGN total)
  foreach(f IN LISTS ARGN)
    if(EXISTS ${f})
      file(STRINGS ${f} found REGEX "^#include <nlohmann/json\\.hpp>" LIMIT_COUNT 1)
      if(found)
        list(APPEND hits ${f})
      endif()
    endif()
  endforeach()
  list(LENGTH hits n)
  math(EXPR quarter "(${total} + 3) / 4")
  if(n GREATER 0 AND n GREATER_EQUAL quarter)
    set(${out} 1 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
  set(${out}_files ${hits} PARENT_SCOPE)
endfunction()

# Turns on the unity build of target unless skip is true; sets <target>_unity.
function(_lumbra_unity target skip)
  get_target_property(srcs ${target} SOURCES)
  list(LENGTH srcs n)
  if(LUMBRA_UNITY AND NOT skip AND n GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${LUMBRA_UNITY_BATCH})
    set(${target}_unity 1 PARENT_SCOPE)
  else()
    set(${target}_unity 0 PARENT_SCOPE)
  endif()
endfunction()

# The .cc files of dir and of its sub-folders, less sub-packages and testdata:
# the library's files in <out>_lib, the tests' (*_test.cc) in <out>_test.
function(_lumbra_glob dir out)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${dir}/*.cc)
  file(GLOB_RECURSE sub_lists LIST_DIRECTORIES false ${dir}/*/CMakeLists.txt)
  set(skip_dirs "")
  foreach(l IN LISTS sub_lists)
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND skip_dirs ${d}/)
  endforeach()
  set(lib "")
  set(tests "")
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${dir} ${f})
    if(rel MATCHES "(^|/)testdata/")
      continue()
    endif()
    set(inside_sub FALSE)
    foreach(d IN LISTS skip_dirs)
      string(FIND "${f}" "${d}" at)
      if(at EQUAL 0)
        set(inside_sub TRUE)
        break()
      endif()
    endforeach()
    if(inside_sub)
      continue()
    endif()
    if(rel MATCHES "_test\\.cc$")
      list(APPEND tests ${f})
    else()
      list(APPEND lib ${f})
    endif()
  endforeach()
  list(SORT lib)
  list(SORT tests)
  set(${out}_lib ${lib} PARENT_SCOPE)
  set(${out}_test ${tests} PARENT_SCOPE)
endfunction()

set(LUMBRA_PACKAGES "" CACHE STRING "Build only these packages and what they use (empty: all)")

# Sets out to TRUE when the package name of the current folder is selected.
function(_lumbra_selected name out)
  set(${out} TRUE PARENT_SCOPE)
  if(NOT LUMBRA_PACKAGES OR name MATCHES "^(core|testutil)$" OR name IN_LIST LUMBRA_PACKAGES)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^src/([^/]+)$" AND CMAKE_MATCH_1 IN_LIST LUMBRA_PACKAGES)
    return()
  endif()
  # The folders above the package's own.
  string(REPLACE "/" ";" folders "${rel}")
  list(POP_BACK folders)
  foreach(f IN LISTS folders)
    if(NOT f STREQUAL "src" AND f IN_LIST LUMBRA_PACKAGES)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(lumbra_package name)
  cmake_parse_arguments(P "NO_UNITY;NO_TEST_UNITY" ""
    "SOURCES;GENERATED;TEST_HELPERS;EXCLUDE;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(P_SOURCES)
    set(lib_sources ${P_SOURCES})
    set(test_sources "")
    set(make_tests FALSE)
  else()
    _lumbra_glob(${dir} found)
    set(lib_sources ${found_lib})
    set(test_sources ${found_test})
    set(make_tests TRUE)
    foreach(f IN LISTS P_EXCLUDE P_TEST_HELPERS)
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${dir})
      if(NOT abs IN_LIST lib_sources)
        message(FATAL_ERROR "lumbra_package(${name}): ${f} is no library file of ${dir}")
      endif()
      list(REMOVE_ITEM lib_sources ${abs})
    endforeach()
    foreach(f IN LISTS P_TEST_HELPERS)
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${dir})
      list(APPEND test_sources ${abs})
    endforeach()
  endif()

  set(target lumbra_${name})
  _lumbra_selected(${name} selected)
  # Packages outside src/ (vivarorer/) are included from the project root.
  set(includes ${PROJECT_SOURCE_DIR}/src)
  string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/src/" in_src)
  if(NOT in_src EQUAL 0)
    list(APPEND includes ${PROJECT_SOURCE_DIR})
  endif()

  if(NOT lib_sources AND NOT P_GENERATED)
    # Headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${includes})
    target_link_libraries(${target} INTERFACE ${P_DEPS})
  else()
    add_library(${target} STATIC ${lib_sources} ${P_GENERATED})
    if(NOT selected)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_include_directories(${target} PUBLIC ${includes})
    target_link_libraries(${target} PUBLIC ${P_DEPS} PRIVATE ${P_PRIVATE_DEPS})
    if(P_GENERATED)
      # Generated files may be rewritten at every build (the revision) or
      # hold file-local names of their own: each is compiled alone.
      set_source_files_properties(${P_GENERATED} PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set(no_unity "${P_NO_UNITY}")
    if(P_SOURCES)
      set(no_unity TRUE)
    endif()
    _lumbra_unity(${target} "${no_unity}")
    if(LUMBRA_PCH)
      _lumbra_reads_json(json ${lib_sources})
      if(${target}_unity AND json)
        target_precompile_headers(${target} REUSE_FROM lumbra_pch_json)
      elseif(NOT ${target}_unity AND json_files)
        # File by file, only the files that read JSON load its header.
        target_precompile_headers(${target} REUSE_FROM lumbra_pch_json)
        set(others ${lib_sources})
        list(REMOVE_ITEM others ${json_files})
        if(others)
          set_source_files_properties(${others} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endif()
  endif()

  if(make_tests AND test_sources AND selected)
    set(unity UNITY)
    if(P_NO_TEST_UNITY)
      set(unity "")
    endif()
    set(_lumbra_package_selected TRUE)  # seen by lumbra_test
    lumbra_test(${name}_test SOURCES ${test_sources} DEPS ${target} ${P_TEST_DEPS} ${unity})
  endif()
endfunction()

# lumbra_test(NAME SOURCES a_test.cc ... DEPS lumbra_core ... [UNITY])
# Makes one GoogleTest program and registers its cases with ctest as
# NAME.<Suite>.<Case>; LUMBRA_TESTDATA names the folder's testdata/. UNITY
# compiles its files in batches.
function(lumbra_test name)
  if(NOT LUMBRA_TESTS)
    return()
  endif()
  # Called by a folder's own CMakeLists.txt: only if its package is selected.
  if(NOT _lumbra_package_selected)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    _lumbra_selected(${folder} selected)
    if(NOT selected)
      return()
    endif()
  endif()
  cmake_parse_arguments(T "UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Every test program counts as a test build for the keychain guard.
  target_link_libraries(${name} PRIVATE ${T_DEPS} lumbra_core GTest::gtest GTest::gmock
    GTest::gtest_main $<TARGET_NAME_IF_EXISTS:lumbra_keychain_test_build> lumbra_testutil)
  target_compile_definitions(${name} PRIVATE
    LUMBRA_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  set(no_unity TRUE)
  if(T_UNITY)
    set(no_unity FALSE)
  endif()
  _lumbra_unity(${name} ${no_unity})
  if(LUMBRA_PCH)
    _lumbra_reads_json(json ${T_SOURCES})
    if(json)
      target_precompile_headers(${name} REUSE_FROM lumbra_pch_test_json)
    else()
      target_precompile_headers(${name} REUSE_FROM lumbra_pch_test)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "LUMBRA_TEST=1")
endfunction()
