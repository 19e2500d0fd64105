# lumbra_package(NAME SOURCES a.cc b.cc DEPS lumbra_core fmt::fmt ...)
# Makes the static library lumbra_<NAME> from the sources of src/<NAME>.
function(lumbra_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(lumbra_${name} STATIC ${P_SOURCES})
  target_include_directories(lumbra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lumbra_${name} PUBLIC ${P_DEPS} PRIVATE ${P_PRIVATE_DEPS})
endfunction()

# lumbra_test(NAME SOURCES a_test.cc ... DEPS lumbra_core ...)
# Makes one GoogleTest program for a package and registers its cases with ctest.
function(lumbra_test name)
  if(NOT LUMBRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Every test program counts as a test build for the keychain guard.
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
    $<TARGET_NAME_IF_EXISTS:lumbra_keychain_test_build> lumbra_testutil)
  target_compile_definitions(${name} PRIVATE
    LUMBRA_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "LUMBRA_TEST=1")
endfunction()
