# Compile and link flags of every target of the project: warnings,
# hardening, sanitizers and fuzzing instrumentation. Included right after
# project() by velkd's tree and by a build of framework/ alone, both of
# which it sets up alike: C++20, the install folders, the build type.
#
# VELK_WERROR turns warnings into errors. The development presets and CI
# turn it on; it is off by default and in the package preset, so that a
# warning new in a later compiler cannot break a user's build.
option(VELK_WERROR "Treat compiler warnings as errors" OFF)
set(VELK_SANITIZE "" CACHE STRING "Sanitizer set: empty, 'address' (with undefined) or 'thread'")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include(GNUInstallDirs)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

if(VELK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VELK_FUZZ needs clang++ (libFuzzer); CMAKE_CXX_COMPILER is ${CMAKE_CXX_COMPILER}")
endif()

function(velk_apply_options target)
  target_compile_options(${target} INTERFACE
    -Wall -Wextra -Wpedantic $<$<BOOL:${VELK_WERROR}>:-Werror>
    -fstack-protector-strong -fstack-clash-protection)
  target_compile_definitions(${target} INTERFACE
    _GLIBCXX_ASSERTIONS
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  # Relocations are resolved at start and their table made read-only, so a
  # stray write cannot redirect a call through it.
  target_link_options(${target} INTERFACE -Wl,-z,relro,-z,now)
  target_link_libraries(${target} INTERFACE Threads::Threads)

  if(VELK_FUZZ)
    # Coverage for the fuzzers in all of our code. Every program links the
    # coverage callbacks; the fuzz targets add libFuzzer's main.
    target_compile_options(${target} INTERFACE -fsanitize=fuzzer-no-link)
    target_link_options(${target} INTERFACE -fsanitize=fuzzer-no-link)
  endif()
  if(VELK_SANITIZE STREQUAL "address")
    # No vptr check: its memory probe needs a pipe, so it reports false
    # positives whenever descriptors run out, which the fault tests cause.
    target_compile_options(${target} INTERFACE
      -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} INTERFACE -fsanitize=address,undefined)
  elseif(VELK_SANITIZE STREQUAL "thread")
    target_compile_options(${target} INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} INTERFACE -fsanitize=thread)
  elseif(NOT VELK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELK_SANITIZE must be empty, 'address' or 'thread'")
  endif()
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
