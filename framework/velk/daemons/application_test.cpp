#include "velk/daemons/application.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/event_lines.h"
#include "tests/support/named_class.h"
#include "tests/support/temp_dir.h"
#include "velk/components/published.h"
#include "velk/daemons/registry.h"
#include "velk/rtl/signals.h"

namespace velk::daemons {
namespace {

using namespace std::chrono_literals;
using components::CreateNew;
using components::MethodInfo;
using components::PublishedMethod;
using velk::testing::TempDir;

// Texts by daemon name, in the order they came.
using ByDaemon = std::map<std::string, std::vector<std::string>>;

// What the test daemons' handlers did; written from any thread.
class Journal {
 public:
  void Record(const std::string& daemon, const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      entries_[daemon].push_back(what);
    }
    changed_.notify_all();
  }

  // Waits until each (daemon, what) pair of wanted has been recorded.
  bool WaitFor(const std::vector<std::pair<std::string, std::string>>& wanted, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::all_of(wanted.begin(), wanted.end(), [&](const auto& entry) {
        const std::vector<std::string>& texts = entries_[entry.first];
        return std::find(texts.begin(), texts.end(), entry.second) != texts.end();
      });
    });
  }

  ByDaemon Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ByDaemon entries_;
};

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

// A daemon whose stored description picks which of these handlers run.
template <const char* kName>
class TJournalingDaemon : public TDaemon {
 public:
  static const ClassInfo& StaticClass() {
    static const MethodInfo kMethods[] = {
        PublishedMethod<&TJournalingDaemon::RefuseStart>("RefuseStart"),
        PublishedMethod<&TJournalingDaemon::AcceptStart>("AcceptStart"),
        PublishedMethod<&TJournalingDaemon::RunUntilShutDown>("RunUntilShutDown"),
        PublishedMethod<&TJournalingDaemon::ReleaseRun>("ReleaseRun"),
        PublishedMethod<&TJournalingDaemon::RecordShutDown>("RecordShutDown"),
        PublishedMethod<&TJournalingDaemon::RecordDestroy>("RecordDestroy"),
    };
    static const ClassInfo kClass{kName, &TDaemon::StaticClass(), {}, kMethods, &CreateNew<TJournalingDaemon>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  void RefuseStart(TCustomDaemon& /*sender*/, bool& ok) {
    ok = false;
    Record("refuses to start");
  }
  void AcceptStart(TCustomDaemon& /*sender*/, bool& ok) {
    ok = true;
    Record("starts");
  }
  void RunUntilShutDown(TCustomDaemon& /*sender*/) {
    Record("executes");
    released_.wait(false);
    Record("stops executing");
  }
  void ReleaseRun(TCustomDaemon& /*sender*/) {
    Record("shuts down");
    released_.store(true);
    released_.notify_all();
  }
  void RecordShutDown(TCustomDaemon& /*sender*/) { Record("shuts down"); }
  void RecordDestroy(TComponent& /*sender*/) { Record("is destroyed"); }

 private:
  void Record(const char* what) { TheJournal().Record(Name(), what); }

  std::atomic<bool> released_{false};
};

constexpr char kRefusingDaemon[] = "TRefusingDaemon";
constexpr char kRunningDaemon[] = "TRunningDaemon";
constexpr char kRefusalMapperName[] = "TRefusalMapper";
constexpr char kMixedMapperName[] = "TMixedMapper";
using TRefusalMapper = velk::testing::TNamedClass<TDaemonMapper, kRefusalMapperName>;
using TMixedMapper = velk::testing::TNamedClass<TDaemonMapper, kMixedMapperName>;

// The status reports of the event log by daemon; any other entry is filed
// under "(other)" as its level and text, a line that is no entry as it is.
ByDaemon StatusReports(const std::string& path) {
  static const std::regex kReport(R"(Daemon (\w+) current status: (.+))");
  ByDaemon reports;
  std::ifstream log(path);
  std::smatch match;
  for (std::string line; std::getline(log, line);) {
    const std::optional<velk::testing::EventEntry> entry = velk::testing::ParseEventEntry(line, "lifecycle");
    if (entry && entry->level == "Info" && std::regex_match(entry->text, match, kReport)) {
      reports[match[1]].push_back(match[2]);
    } else {
      reports["(other)"].push_back(entry ? entry->level + " " + entry->text : line);
    }
  }
  return reports;
}

struct RunCase {
  std::string name;
  const ClassInfo* mapper;
  // The run is asked to shut down (SIGINT) once these have been recorded;
  // never when empty.
  std::vector<std::pair<std::string, std::string>> signal_after;
  ByDaemon statuses;
  ByDaemon journal;  // after the application is freed
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// The event log is named after the executable and opened in the working
// directory, so each test works in a folder of its own.
class InOwnFolder {
 protected:
  InOwnFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.Path());
    TheJournal().Clear();
  }
  ~InOwnFolder() { std::filesystem::current_path(previous_); }

  TempDir dir_;
  std::filesystem::path previous_;
};

class RunTest : public InOwnFolder, public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, ARefusedDaemonStopsWithoutShutdownAndTheRunEndsOnceEveryDaemonIsDone) {
  const RunCase& c = GetParam();
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(*c.mapper);
  registry.RegisterDaemonClass(TJournalingDaemon<kRefusingDaemon>::StaticClass());
  registry.RegisterDaemonClass(TJournalingDaemon<kRunningDaemon>::StaticClass());
  auto application =
      std::make_unique<TStreamedDaemonApplication>(registry, "/velk-test/lifecycle", std::vector<std::string>{"-r"});

  std::promise<void> ended;
  std::future<void> run_ended = ended.get_future();
  std::thread run([&] {
    // As in the program's first thread: the run takes its signals by waiting.
    rtl::BlockSignals();
    application->Initialize();
    application->Run();
    ended.set_value();
  });
  if (!c.signal_after.empty()) {
    EXPECT_TRUE(TheJournal().WaitFor(c.signal_after, 30s)) << "the daemons did not get going";
    pthread_kill(run.native_handle(), SIGINT);
  }
  const bool done = run_ended.wait_for(30s) == std::future_status::ready;
  // A run that waits for a request it should not need is released by one.
  if (!done) pthread_kill(run.native_handle(), SIGINT);
  run.join();
  EXPECT_TRUE(done) << "the run did not end once every daemon was done";
  application.reset();

  EXPECT_EQ(StatusReports(dir_ / "lifecycle.log"), c.statuses);
  EXPECT_EQ(TheJournal().Entries(), c.journal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunTest,
    ::testing::Values(RunCase{"RefusedAlone",
                              &TRefusalMapper::StaticClass(),
                              {},
                              {{"Refuser", {"Start Pending", "Stopped"}},
                               {"(other)",
                                {"Error Daemon Refuser refused to start",
                                 "Error No daemon is running: every daemon failed to start"}}},
                              {{"Refuser", {"refuses to start", "is destroyed"}}}},
                      RunCase{"RefusedBesideARunningDaemon",
                              &TMixedMapper::StaticClass(),
                              {{"Refuser", "refuses to start"}, {"Runner", "executes"}},
                              {{"Refuser", {"Start Pending", "Stopped"}},
                               {"Runner", {"Start Pending", "Running", "Stop Pending", "Stopped"}},
                               {"(other)", {"Error Daemon Refuser refused to start"}}},
                              {{"Refuser", {"refuses to start", "is destroyed"}},
                               {"Runner", {"starts", "executes", "shuts down", "stops executing", "is destroyed"}}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Registered under the name the refusal mapper's definition uses, and
// accepted, since its table says TDaemon; its factory makes a plain module.
const ClassInfo kNotADaemon{"TRefusingDaemon", &TDaemon::StaticClass(), {}, {}, &CreateNew<components::TDataModule>};

template <class Application>
class FactoryMismatchTest : public InOwnFolder, public ::testing::Test {};

using Applications = ::testing::Types<TCustomDaemonApplication, TStreamedDaemonApplication>;
TYPED_TEST_SUITE(FactoryMismatchTest, Applications);

TYPED_TEST(FactoryMismatchTest, FailsTheCommandBeforeTheObjectIsUsedAsADaemon) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TRefusalMapper::StaticClass());
  registry.RegisterDaemonClass(kNotADaemon);
  {
    TypeParam application(registry, "/velk-test/lifecycle", std::vector<std::string>{"-i"});
    application.Initialize();
    application.Run();
  }
  std::ifstream log(this->dir_ / "lifecycle.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(lifecycle \[[^\]]+ Error\] Class TRefusingDaemon cannot be created as a TCustomDaemon: )"
                       R"(its factory made a TDataModule)")))
      << line;
  EXPECT_FALSE(std::getline(log, line)) << line;
}

}  // namespace
}  // namespace velk::daemons
