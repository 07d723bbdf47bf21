#include "velk/daemons/application.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "velk/components/creation.h"
#include "velk/components/published.h"
#include "velk/daemons/command_line.h"
#include "velk/daemons/controller.h"
#include "velk/daemons/registry.h"
#include "velk/daemons/service_notifier.h"
#include "velk/daemons/shutdown_bound.h"
#include "velk/daemons/shutdown_sequence.h"
#include "velk/rtl/process.h"
#include "velk/rtl/program.h"
#include "velk/rtl/report.h"
#include "velk/rtl/signals.h"
#include "velk/rtl/thread.h"
#include "velk/rtl/time/local_time.h"

namespace velk::daemons {

namespace {

std::vector<std::string> ProcessParameters() {
  std::vector<std::string> parameters;
  for (const char* parameter : rtl::Parameters()) parameters.emplace_back(parameter);
  return parameters;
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
  daemon->Attach(definition, *event_log_, several);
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
  if (background) DetachProcess();
  CreateDaemons();
  StartDaemons();
  if (!WaitUntilDone(/*requested=*/false)) GiveUp();
  if (std::all_of(controllers_.begin(), controllers_.end(), [](const auto& c) { return c->NeverRan(); })) {
    ReportRunFailure(controllers_.empty() ? "No daemon is running: no daemon is enabled"
                                          : "No daemon is running: every daemon failed to start");
  }
}

void TCustomDaemonApplication::DetachProcess() {
  if (!rtl::Detach().Ok()) rtl::Raise<EDaemon>("Failed to fork daemon process.");
  detached_ = true;
}

void TCustomDaemonApplication::CreateDaemons() {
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
}

void TCustomDaemonApplication::StartDaemons() {
  const rtl::ThreadId waiter = rtl::CurrentThread();
  // Without a listening manager the daemons' cycles have nothing to report.
  ServiceNotifier* notifier = notifier_->Listening() ? notifier_.get() : nullptr;
  for (auto& daemon : daemons_) {
    controllers_.push_back(
        std::make_unique<DaemonController>(*daemon, waiter, notifier, any_handler_threw_, daemons_.size() == 1));
  }
  shutdown_ = std::make_unique<ShutdownSequence>(controllers_, waiter);
  for (std::size_t started = 0; started < controllers_.size(); ++started) {
    try {
      controllers_[started]->Start();
    } catch (...) {
      // A worker left running would keep the process from ever ending: the
      // daemons already started are shut down, as on a request and within
      // its bound, before the failure ends the command.
      for (std::size_t rest = started; rest < controllers_.size(); ++rest) controllers_[rest]->NotStarted();
      if (!WaitUntilDone(/*requested=*/started > 0)) GiveUp();
      throw;
    }
  }
}

bool TCustomDaemonApplication::WaitUntilDone(bool requested) {
  // Every controller is asked after every wake-up, and once more after the
  // wait that used the bound up, so that a run whose last worker ended
  // meanwhile still ends in order.
  ShutdownBound bound{std::chrono::milliseconds(kShutdownBoundMs)};
  if (requested) {
    bound.Begin();
    shutdown_->Request();
  }
  while (!shutdown_->CloseIfDone()) {
    if (bound.Passed()) return false;
    const rtl::SignalEvent event = bound.Begun() ? rtl::WaitForSignal(bound.NextWaitMs()) : rtl::WaitForSignal();
    bound.Charge(event);
    if (event != rtl::SignalEvent::kShutdownRequest) continue;
    bound.Begin();
    shutdown_->Request();
  }
  return true;
}

void TCustomDaemonApplication::GiveUp() {
  // The threads that ended are joined, as a thread left unjoined is a leak;
  // only those whose handler has not returned are left to the end of the
  // process.
  shutdown_->JoinUnlessInPass();
  for (const auto& controller : controllers_) {
    controller->JoinEnded();
    if (!controller->HandlerRunning()) continue;
    ReportRunFailure("Daemon " + controller->Daemon().Definition().DisplayName() + " has not ended " +
                     std::to_string(kShutdownBoundMs / 1000) +
                     " s after the shutdown request; the process ends without it");
  }
  // A handler that has not returned still uses its daemon, and its thread
  // cannot be joined, so nothing is freed: the process ends here, without
  // destructors or exit handlers. Every entry and every line of the
  // program's files went out by a write call of its own, so none is lost.
  ::_exit(1);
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

int RunDaemonProgram(int argc, char** argv, std::initializer_list<rtl::Module> modules) {
  std::vector<rtl::Module> all = {
      rtl::Module{.initialize = nullptr, .finalize = &FinalizeDaemonApp},
      rtl::Module{.initialize = &InitializeStreamedDaemonApp, .finalize = nullptr},
  };
  all.insert(all.end(), modules.begin(), modules.end());
  return rtl::RunProgram(argc, argv, all, [] {
    TCustomDaemonApplication& application = Application();
    application.Initialize();
    application.Run();
  });
}

void FinalizeDaemonApp() { g_application.reset(); }

void InitializeStreamedDaemonApp() {
  RegisterApplicationClass(
      []() -> std::unique_ptr<TCustomDaemonApplication> { return std::make_unique<TStreamedDaemonApplication>(); });
}

}  // namespace velk::daemons
