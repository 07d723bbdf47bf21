#include "velk/rtl/program.h"

#include <atomic>
#include <cstddef>
#include <exception>

#include "velk/rtl/exception.h"
#include "velk/rtl/process.h"
#include "velk/rtl/report.h"
#include "velk/rtl/signals.h"
#include "velk/rtl/time/local_time.h"

namespace velk::rtl {

namespace {

std::string_view g_program_name;
std::span<char* const> g_parameters;
std::atomic<int> g_exit_code{0};

int ReportUnhandled(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Exception*>(&error)) {
    // The report is the last word: a failure to write it has nobody to go to.
    static_cast<void>(WriteStdout(UnhandledReport(*known)));
  } else {
    static_cast<void>(WriteStdout(UnhandledReport(Exception("Exception", error.what()))));
  }
  return kUnhandledExceptionStatus;
}

}  // namespace

int RunProgram(int argc, char** argv, std::span<const Module> modules, void (*main_routine)()) {
  // The one place that blocks the termination signals, first of all: before
  // any thread exists, so that every thread inherits the mask and none is
  // ever killed by them, and before any module runs, so that a shutdown
  // request from here on waits for the run to take it instead of ending the
  // process by the signal's default action.
  BlockSignals();
  IgnoreWriteSignals();
  OpenStandardDescriptors();
  UseOneHeap();
  if (argc > 0 && argv[0] != nullptr) g_program_name = argv[0];
  g_parameters =
      argc > 1 ? std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)) : std::span<char* const>();
  InitializeLocalTime();

  std::size_t initialized = 0;
  try {
    for (const Module& module : modules) {
      if (module.initialize != nullptr) module.initialize();
      ++initialized;
    }
    main_routine();
  } catch (const std::exception& error) {
    return ReportUnhandled(error);
  }
  while (initialized > 0) {
    const Module& module = modules[--initialized];
    if (module.finalize != nullptr) module.finalize();
  }
  return ExitCode();
}

std::string_view ProgramName() noexcept { return g_program_name; }

std::span<char* const> Parameters() noexcept { return g_parameters; }

int ExitCode() noexcept { return g_exit_code.load(); }

void SetExitCode(int code) noexcept { g_exit_code.store(code); }

}  // namespace velk::rtl
