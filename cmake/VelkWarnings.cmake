# Compile and link options shared by every target of the project.
function(velk_apply_options target)
  target_compile_options(${target} INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -fstack-protector-strong -fstack-clash-protection)
  target_compile_definitions(${target} INTERFACE
    _GLIBCXX_ASSERTIONS
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  target_link_libraries(${target} INTERFACE Threads::Threads)

  if(VELK_FUZZ)
    # Coverage for the fuzzers in all of our code; the targets link libFuzzer.
    target_compile_options(${target} INTERFACE -fsanitize=fuzzer-no-link)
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
