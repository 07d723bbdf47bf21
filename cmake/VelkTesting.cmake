# GoogleTest and the helpers every test binary shares. Included only when
# VELK_BUILD_TESTS is on.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The temporary folders, child processes and zone files of the tests, with
# GoogleTest's own main.
add_library(velk_testing STATIC
  ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/tzif_builder.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/c_library_zone.cpp)
target_include_directories(velk_testing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velk_testing PUBLIC velk_options GTest::gtest GTest::gtest_main)

# velk_add_test(<name> SOURCES ... LIBRARIES ... [LOCK <resource>] [SLOW <pattern>])
#
# One GoogleTest binary; each of its tests becomes a ctest test. Tests that
# share a LOCK never run at the same time. Tests matched by the GoogleTest
# filter pattern SLOW carry the label `slow`, so that `ctest -LE slow` leaves
# them out; a plain `ctest` runs them with the rest.
function(velk_add_test name)
  cmake_parse_arguments(arg "" "LOCK;SLOW" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} velk_testing)
  target_compile_definitions(${name} PRIVATE VELK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  set(properties TIMEOUT 300)
  if(arg_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
  endif()
  if(arg_SLOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_SLOW}" PROPERTIES ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_SLOW}" PROPERTIES ${properties} LABELS slow)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
