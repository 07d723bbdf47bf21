// The daemon application: one per process, it processes the command line.
//
// For every command, help included, it creates the mapper and binds each
// definition to its daemon class; then install, uninstall, run or help.
// It owns the mapper, the daemons, their controllers and the event log until
// it is destroyed. A command that ends by an exception is reported in the
// event log and on standard output (in a detached run that cannot write the
// event log, in the system log instead), and the exit status becomes 1.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/components/component.h"
#include "framework/daemons/daemon.h"
#include "framework/daemons/daemon_def.h"
#include "framework/daemons/event_log.h"

namespace velk::rtl {
class Exception;
}  // namespace velk::rtl

namespace velk::daemons {

class DaemonRegistry;

class TCustomDaemonApplication : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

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
  void RunDaemons(bool background);
  void WriteHelp() const;
  void ShowException(const rtl::Exception& error);
  components::Owned<TCustomDaemon> NewDaemon(const TDaemonDef& definition);

  const DaemonRegistry& registry_;
  std::string executable_path_;
  std::vector<std::string> parameters_;
  std::unique_ptr<TEventLog> event_log_;
  components::Owned<TDaemonMapper> mapper_;
  std::unique_ptr<ServiceNotifier> notifier_;  // a run's; outlives its daemons
  std::vector<components::Owned<TCustomDaemon>> daemons_;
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

// Module initialisation and finalisation of the framework's parts.
// The framework's own part needs no initialisation: RunProgram blocks the
// termination signals before any module runs, and the run takes them.
void FinalizeDaemonApp();            // destroys the application object
void InitializeStreamedDaemonApp();  // registers TStreamedDaemonApplication

}  // namespace velk::daemons
