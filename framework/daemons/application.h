// The daemon application: one per process, it processes the command line.
//
// For every command, help included, it creates the mapper and binds each
// definition to its daemon class; then install, uninstall, run or help.
// It owns the mapper, the daemons, their controllers and the event log until
// it is destroyed. A command that ends by an exception is reported in the
// event log and on standard output, and the exit status becomes 1.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/components/component.h"
#include "framework/daemons/command_line.h"
#include "framework/daemons/daemon.h"
#include "framework/daemons/daemon_def.h"
#include "framework/daemons/event_log.h"
#include "framework/daemons/registry.h"
#include "framework/rtl/exception.h"

namespace velk::daemons {

class TCustomDaemonApplication : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // Uses the process's registry, executable path and parameters.
  TCustomDaemonApplication();
  TCustomDaemonApplication(const DaemonRegistry& registry, std::string executable_path,
                           std::vector<std::string> parameters);
  ~TCustomDaemonApplication() override;

  // Prepares for running: clears the terminated flag.
  void Initialize() noexcept;
  // Processes the command line (one command), then terminates.
  void Run();
  void Terminate() noexcept { terminated_.store(true); }
  bool Terminated() const noexcept { return terminated_.load(); }

  TEventLog& EventLog() noexcept { return *event_log_; }
  const TDaemonMapper* Mapper() const noexcept { return mapper_.get(); }

 protected:
  // Creates the daemon for definition, without a stored description here.
  virtual std::unique_ptr<TCustomDaemon> CreateDaemonInstance(const TDaemonDef& definition);

 private:
  void DoCommand();
  void InstallDaemons(bool reverse);
  void RunDaemons(bool background);
  void WriteHelp() const;
  void ShowException(const rtl::Exception& error);
  std::unique_ptr<TCustomDaemon> NewDaemon(const TDaemonDef& definition);

  const DaemonRegistry& registry_;
  std::string executable_path_;
  std::vector<std::string> parameters_;
  std::unique_ptr<TEventLog> event_log_;
  std::unique_ptr<TDaemonMapper> mapper_;
  std::vector<std::unique_ptr<TCustomDaemon>> daemons_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> handler_failed_{false};
};

// Creates each daemon with its stored description applied.
class TStreamedDaemonApplication : public TCustomDaemonApplication {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

 protected:
  std::unique_ptr<TCustomDaemon> CreateDaemonInstance(const TDaemonDef& definition) override;
};

using ApplicationFactory = std::unique_ptr<TCustomDaemonApplication> (*)();

// Chooses the class of the application object that Application creates.
void RegisterApplicationClass(ApplicationFactory factory) noexcept;
// The application object, created on the first call from the registered
// class (TCustomDaemonApplication when none is).
TCustomDaemonApplication& Application();

// Module initialisation and finalisation of the framework's parts.
void InitializeDaemonApp();          // signal handling for the life of the process
void FinalizeDaemonApp();            // destroys the application object
void InitializeStreamedDaemonApp();  // registers TStreamedDaemonApplication

}  // namespace velk::daemons
