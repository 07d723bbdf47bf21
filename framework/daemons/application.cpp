#include "framework/daemons/application.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "framework/components/creation.h"
#include "framework/components/published.h"
#include "framework/daemons/command_line.h"
#include "framework/daemons/controller.h"
#include "framework/daemons/registry.h"
#include "framework/daemons/service_notifier.h"
#include "framework/rtl/process.h"
#include "framework/rtl/program.h"
#include "framework/rtl/report.h"
#include "framework/rtl/signals.h"
#include "framework/rtl/thread.h"
#include "framework/rtl/time/local_time.h"

namespace velk::daemons {

namespace {

std::vector<std::string> ProcessParameters() {
  std::vector<std::string> parameters;
  for (const char* parameter : rtl::Parameters()) parameters.emplace_back(parameter);
  return parameters;
}

// What remains of the time until deadline, 0 once it has passed.
std::int64_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max<std::int64_t>(left.count(), 0);
}

std::unique_ptr<TCustomDaemonApplication> CreateCustomApplication() {
  return std::make_unique<TCustomDaemonApplication>();
}

ApplicationFactory g_application_factory = &CreateCustomApplication;
std::unique_ptr<TCustomDaemonApplication> g_application;

}  // namespace

const ClassInfo& TCustomDaemonApplication::StaticClass() {
  static const ClassInfo kClass{"TCustomDaemonApplication", &TComponent::StaticClass(), {}, {}};
  return kClass;
}

const ClassInfo& TStreamedDaemonApplication::StaticClass() {
  static const ClassInfo kClass{"TStreamedDaemonApplication", &TCustomDaemonApplication::StaticClass(), {}, {}};
  return kClass;
}

TCustomDaemonApplication::TCustomDaemonApplication()
    : TCustomDaemonApplication(Daemons(), rtl::ExecutablePath().Value(), ProcessParameters()) {}

TCustomDaemonApplication::TCustomDaemonApplication(const DaemonRegistry& registry, std::string executable_path,
                                                   std::vector<std::string> parameters)
    : registry_(registry),
      executable_path_(std::move(executable_path)),
      parameters_(std::move(parameters)),
      // The help text shows the path as the kernel reports it; the event log
      // is named after the file as it was installed or started.
      event_log_(ExecutableEventLog(executable_path_.empty() ? std::string(rtl::ProgramName())
                                                             : rtl::StartedExecutablePath(executable_path_))) {}

TCustomDaemonApplication::~TCustomDaemonApplication() = default;

void TCustomDaemonApplication::Initialize() noexcept {}

void TCustomDaemonApplication::Run() {
  try {
    DoCommand();
  } catch (const rtl::Exception& error) {
    ShowException(error);
  } catch (const std::exception& error) {
    ShowException(rtl::Exception("Exception", error.what()));
  }
  if (any_handler_threw_.load()) rtl::SetExitCode(1);
}

void TCustomDaemonApplication::DoCommand() {
  mapper_ = registry_.CreateMapper();
  registry_.BindDefinitions(mapper_->DaemonDefs());

  std::vector<std::string_view> parameters(parameters_.begin(), parameters_.end());
  const CommandChoice choice = MatchCommand(parameters);
  switch (choice.command) {
    case Command::kInstall:
      return InstallDaemons(false);
    case Command::kUninstall:
      return InstallDaemons(true);
    case Command::kRun:
      return RunDaemons(choice.background);
    case Command::kHelp:
      return WriteHelp();
  }
}

components::Owned<TCustomDaemon> TCustomDaemonApplication::CreateDaemonInstance(const TDaemonDef& definition) {
  return components::CreateComponent<TCustomDaemon>(*definition.DaemonClass(), components::Initialization::kDefaults);
}

components::Owned<TCustomDaemon> TStreamedDaemonApplication::CreateDaemonInstance(const TDaemonDef& definition) {
  return components::CreateComponent<TCustomDaemon>(*definition.DaemonClass());
}

components::Owned<TCustomDaemon> TCustomDaemonApplication::NewDaemon(const TDaemonDef& definition, bool several) {
  components::Owned<TCustomDaemon> daemon = CreateDaemonInstance(definition);
  // Without a listening manager the daemon's heartbeat has nothing to report.
  daemon->Attach(definition, *event_log_, notifier_ && notifier_->Listening() ? notifier_.get() : nullptr, several);
  if (definition.OnCreateInstance().Assigned()) definition.OnCreateInstance()(*daemon);
  return daemon;
}

void TCustomDaemonApplication::InstallDaemons(bool reverse) {
  // Nothing is registered with the system on Linux: each daemon is created
  // and freed again, and none of its handlers runs.
  std::vector<const TDaemonDef*> definitions;
  for (const TDaemonDef& definition : mapper_->DaemonDefs()) {
    if (definition.Enabled()) definitions.push_back(&definition);
  }
  if (reverse) std::reverse(definitions.begin(), definitions.end());
  for (const TDaemonDef* definition : definitions) NewDaemon(*definition, definitions.size() > 1).reset();
}

void TCustomDaemonApplication::RunDaemons(bool background) {
  if (background) {
    if (!rtl::Detach().Ok()) rtl::Raise<EDaemon>("Failed to fork daemon process.");
    detached_ = true;
  }

  // After detaching: the manager's variables are read by the process that runs.
  event_log_->EchoToJournal();
  const auto& definitions = mapper_->DaemonDefs();
  const auto enabled = static_cast<std::size_t>(
      std::count_if(definitions.begin(), definitions.end(), [](const TDaemonDef& d) { return d.Enabled(); }));
  notifier_ = std::make_unique<ServiceNotifier>(*event_log_, enabled);
  for (const TDaemonDef& definition : definitions) {
    if (definition.Enabled()) daemons_.push_back(NewDaemon(definition, enabled > 1));
  }
  // The run's first entry, where the choice of zone needs a word: the
  // run-time library loads the zone before any module, and leaves the note
  // here for the event log.
  if (!rtl::LocalZoneNote().empty()) event_log_->Info(rtl::LocalZoneNote());
  for (auto& daemon : daemons_) daemon->SetStatus(TCurrentStatus::csStartPending);

  const pthread_t waiter = rtl::CurrentThread();
  std::vector<std::unique_ptr<DaemonController>> controllers;
  for (auto& daemon : daemons_) {
    controllers.push_back(std::make_unique<DaemonController>(*daemon, waiter, any_handler_threw_, enabled == 1));
    controllers.back()->Start();
  }

  // A controller is done when its worker has ended and either its daemon
  // never ran or a shutdown request has been handled. A request that comes
  // after a worker failed still runs the shutdown path, then ends the run.
  // From the first request on, the workers have kShutdownBoundMs to end.
  auto all_done = [&] {
    return std::all_of(controllers.begin(), controllers.end(), [](const auto& controller) {
      return controller->Finished() && (controller->ShutdownBegun() || controller->NeverRan());
    });
  };
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool in_time = true;
  while (in_time && !all_done()) {
    const rtl::SignalEvent event = deadline ? rtl::WaitForSignal(MillisecondsLeft(*deadline)) : rtl::WaitForSignal();
    if (event == rtl::SignalEvent::kTimedOut) in_time = false;
    if (event != rtl::SignalEvent::kShutdownRequest) continue;
    if (!deadline) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownBoundMs);
    // Daemons whose start has ended first, so that one whose OnStart hangs
    // holds back no other's shutdown.
    std::vector<DaemonController*> order;
    for (auto& controller : controllers) order.push_back(controller.get());
    std::stable_partition(order.begin(), order.end(), [](DaemonController* c) { return c->StartEnded(); });
    for (DaemonController* controller : order) {
      if (!controller->NeverRan() && !controller->Shutdown(*deadline)) in_time = false;
    }
  }
  if (!in_time) {
    for (const auto& controller : controllers) {
      // The workers that ended are joined, as a thread left unjoined is a
      // leak; only those still running are left to the end of the process.
      controller->JoinEnded();
      if (controller->Finished()) continue;
      ReportRunFailure("Daemon " + controller->Daemon().Definition().DisplayName() + " has not ended " +
                       std::to_string(kShutdownBoundMs / 1000) +
                       " s after the shutdown request; the process ends without it");
    }
    // A worker that has not ended still uses its daemon and could not be
    // joined, so nothing is freed: the process ends here. Every entry and every line of
    // the program's files went out by a write call of its own, so none is
    // lost.
    ::_exit(1);
  }
  if (std::all_of(controllers.begin(), controllers.end(), [](const auto& c) { return c->NeverRan(); })) {
    ReportRunFailure(controllers.empty() ? "No daemon is running: no daemon is enabled"
                                         : "No daemon is running: every daemon failed to start");
  }
}

void TCustomDaemonApplication::WriteHelp() const {
  const bool written = rtl::WriteStdout("Usage: " + executable_path_ + " [command]\n" +
                                        "Where command is one of the following:\n"
                                        "  -i --install   To install the program as a service\n"
                                        "  -u --uninstall To uninstall the service\n"
                                        "  -r --run       To run the service\n")
                           .Ok();
  if (!written) rtl::SetExitCode(1);
}

void TCustomDaemonApplication::ShowException(const rtl::Exception& error) {
  ReportRunFailure(error.Message(), rtl::CommandReport(error) + "\n");
}

void TCustomDaemonApplication::ReportRunFailure(const std::string& text, std::string_view report) noexcept {
  bool logged = false;
  try {
    logged = event_log_->Error(text);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the report below still reaches the user
  }
  if (!report.empty()) static_cast<void>(rtl::WriteStdout(report));
  // Detached, standard output is /dev/null: without the event log, only the
  // system log can still say why the run ended.
  if (detached_ && !logged) rtl::ReportToSystemLog(event_log_->Identification(), text);
  rtl::SetExitCode(1);
}

void RegisterApplicationClass(ApplicationFactory factory) noexcept { g_application_factory = factory; }

TCustomDaemonApplication& Application() {
  if (!g_application) g_application = g_application_factory();
  return *g_application;
}

void FinalizeDaemonApp() { g_application.reset(); }

void InitializeStreamedDaemonApp() {
  RegisterApplicationClass(
      []() -> std::unique_ptr<TCustomDaemonApplication> { return std::make_unique<TStreamedDaemonApplication>(); });
}

}  // namespace velk::daemons
