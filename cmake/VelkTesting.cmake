# GoogleTest and the helpers every test binary shares. Included only when
# VELK_BUILD_TESTS is on.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The library of shared test helpers is built beside its sources.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_BINARY_DIR}/tests/support)

# velk_add_test(<name> SOURCES ... LIBRARIES ... [SLOW <pattern>])
#
# One GoogleTest binary; each of its tests becomes a ctest test. Tests
# matched by the GoogleTest filter pattern SLOW carry the label `slow`, so
# that `ctest -LE slow` leaves them out; a plain `ctest` runs them with the
# rest.
#
# A ctest name is GoogleTest's own name of the test: for a parameterised
# case its suite, test and the name of the case, which is its number unless
# the suite names its cases (tests/support/param_name.h). NO_PRETTY_VALUES
# keeps the printed parameter, raw bytes for a struct, out of the name, so
# that a name from a log can be given to `ctest -R` in any build.
function(velk_add_test name)
  cmake_parse_arguments(arg "" "SLOW" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} velk_testing)
  target_compile_definitions(${name} PRIVATE VELK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  set(properties TIMEOUT 300)
  if(arg_SLOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${arg_SLOW}" PROPERTIES ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${arg_SLOW}" PROPERTIES ${properties} LABELS slow)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
  endif()
endfunction()
