// The life of the process: run-time start-up, module initialisation in one
// explicit order, the main routine, finalisation, and the exit status.
//
// The order in which modules initialise is the program's contract, so it is
// given as one list by the program instead of being left to the order of
// static initialisers, which C++ does not define across files.
#pragma once

#include "velk/rtl/config.h"

#include <span>
#include <string_view>

namespace velk::rtl {

// A module is known by its two routines alone, either of which may be null
// (and is, unless given: Module{&Initialize}): a failure in initialize is
// reported as any unhandled exception is, in a text that names no module.
struct Module {
  void (*initialize)() = nullptr;
  void (*finalize)() = nullptr;
};

// Runs the process:
//  1. run-time start-up: blocks the termination signals (before anything
//     else) and ignores the write signals (signals.h), opens /dev/null on
//     closed standard descriptors (process.h), keeps the command line,
//     loads the local time zone;
//  2. initialises modules in list order;
//  3. calls main_routine;
//  4. finalises the initialised modules in reverse order.
// An exception from steps 2 or 3 is reported on standard output as an
// unhandled exception and yields 217. Otherwise the result is ExitCode().
int RunProgram(int argc, char** argv, std::span<const Module> modules, void (*main_routine)());

// The program name as the process was started (argv[0]).
std::string_view ProgramName() noexcept;

// The process's parameters, without the program name.
std::span<char* const> Parameters() noexcept;

// The exit status that RunProgram returns after a normal run; 0 unless set.
int ExitCode() noexcept;
void SetExitCode(int code) noexcept;

inline constexpr int kUnhandledExceptionStatus = 217;

}  // namespace velk::rtl
