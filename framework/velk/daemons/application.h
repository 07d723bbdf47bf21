// The daemon application: one per process, it processes the command line.
//
// For every command, help included, it creates the mapper and binds each
// definition to its daemon class; then install, uninstall, run or help.
// It owns the event log and the mapper until it is destroyed, and the
// daemons that a command creates: install and uninstall free each again at
// once; a run keeps them, with the service notifier, one controller a
// daemon (controller.h, which owns all that the daemon's run is) and the
// shutdown sequence, until the application is destroyed, which joins the
// threads first. A command that ends by an exception is reported in the
// event log and on standard output (in a detached run that cannot write the
// event log, in the system log instead), and the exit status becomes 1.
//
// A run waits on the main thread, which runs no handler, until each
// controller is done. It ends with exit status 1 and an Error entry that
// says why when no daemon runs (every start failed, or no definition is
// enabled), and when a handler (OnStart, OnExecute or OnShutDown) has not
// returned kShutdownBoundMs after the first shutdown request, counted in
// the time that the process runs (shutdown_bound.h): then an Error entry
// names each such daemon, and the process ends at once, freeing nothing and
// leaving those threads as they are (daemon.h).
#pragma once

#include "velk/rtl/config.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velk/components/component.h"
#include "velk/daemons/daemon.h"
#include "velk/daemons/daemon_def.h"
#include "velk/daemons/event_log.h"
#include "velk/rtl/program.h"

namespace velk::rtl {
class Exception;
}  // namespace velk::rtl

namespace velk::daemons {

class DaemonController;
class DaemonRegistry;
class ServiceNotifier;
class ShutdownSequence;

class TCustomDaemonApplication : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // How long the run waits for its handlers after the first shutdown
  // request, the time stopped left out: well inside a service manager's stop timeout (systemd's is
  // 90 s unless set), so the process ends by itself and says which daemon
  // hung before the manager kills it; long beside any cycle that looks at
  // its status, as a heartbeat's of one second does.
  static constexpr std::int64_t kShutdownBoundMs = 10'000;

  // Uses the process's registry, executable path and parameters.
  TCustomDaemonApplication();
  TCustomDaemonApplication(const DaemonRegistry& registry, std::string executable_path,
                           std::vector<std::string> parameters);
  ~TCustomDaemonApplication() override;

  // Prepares for running. The main routine calls it before Run; an
  // application keeps no state from one command to the next, so there is
  // nothing to reset.
  void Initialize() noexcept;
  // Processes the command line (one command). Help, or a report, that
  // cannot be written to standard output makes the exit status 1.
  void Run();

 protected:
  // Creates the daemon for definition, without a stored description here.
  // Throws EComponentError when the class's factory makes no daemon of that
  // class.
  virtual components::Owned<TCustomDaemon> CreateDaemonInstance(const TDaemonDef& definition);

 private:
  void DoCommand();
  void InstallDaemons(bool reverse);
  // A run, step by step.
  void RunDaemons(bool background);
  void DetachProcess();
  // The notifier, then each enabled daemon, csStartPending.
  void CreateDaemons();
  // A controller a daemon, and the shutdown sequence; then the workers.
  // When a worker cannot be started, the daemons started before it are
  // shut down (bounded as on a request) and the failure is thrown.
  void StartDaemons();
  // Takes the signals until every controller is done; false when the
  // shutdown bound passed first. requested: the shutdown begins at once,
  // as on a request.
  bool WaitUntilDone(bool requested);
  // Names each daemon whose handler has not returned and ends the process.
  [[noreturn]] void GiveUp();
  void WriteHelp() const;
  void ShowException(const rtl::Exception& error);
  // An Error entry of the run's, then report (when not empty) on standard
  // output; detached, text goes to the system log when the event log cannot
  // take it. Sets the exit status to 1.
  void ReportRunFailure(const std::string& text, std::string_view report = {}) noexcept;
  components::Owned<TCustomDaemon> NewDaemon(const TDaemonDef& definition, bool several);

  const DaemonRegistry& registry_;
  std::string executable_path_;
  std::vector<std::string> parameters_;
  std::unique_ptr<TEventLog> event_log_;
  components::Owned<TDaemonMapper> mapper_;
  // A run's, each outliving the next.
  std::unique_ptr<ServiceNotifier> notifier_;
  std::vector<components::Owned<TCustomDaemon>> daemons_;
  std::vector<std::unique_ptr<DaemonController>> controllers_;
  std::unique_ptr<ShutdownSequence> shutdown_;
  std::atomic<bool> any_handler_threw_{false};  // exit status 1
  bool detached_ = false;                       // the run went into the background
};

// Creates each daemon with its stored description applied.
class TStreamedDaemonApplication : public TCustomDaemonApplication {
 public:
  using TCustomDaemonApplication::TCustomDaemonApplication;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

 protected:
  // Throws EDescriptionError when the class's description is missing or
  // faulty, and EComponentError as the base class does.
  components::Owned<TCustomDaemon> CreateDaemonInstance(const TDaemonDef& definition) override;
};

using ApplicationFactory = std::unique_ptr<TCustomDaemonApplication> (*)();

// Chooses the class of the application object that Application creates.
void RegisterApplicationClass(ApplicationFactory factory) noexcept;
// The application object, created on the first call from the registered
// class (TCustomDaemonApplication when none is).
TCustomDaemonApplication& Application();

// A daemon program's whole main: RunProgram (rtl/program.h) with the
// framework's modules first, in this order, then the program's own in the
// order given, and a main routine that initialises and runs the
// application object:
//   1. the framework, which finalises last (FinalizeDaemonApp);
//   2. the description-loading application class (InitializeStreamedDaemonApp);
//   3. modules, each initialised in list order and finalised in reverse.
// A program's main is then one line:
//   int main(int argc, char** argv) { return RunDaemonProgram(argc, argv, {{&Initialize}}); }
// Returns what RunProgram returns: the exit status.
int RunDaemonProgram(int argc, char** argv, std::initializer_list<rtl::Module> modules);

// Module initialisation and finalisation of the framework's parts.
// The framework's own part needs no initialisation: RunProgram blocks the
// termination signals before any module runs, and the run takes them.
void FinalizeDaemonApp();            // destroys the application object
void InitializeStreamedDaemonApp();  // registers TStreamedDaemonApplication

}  // namespace velk::daemons
