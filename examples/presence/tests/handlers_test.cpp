// The daemons' handlers run alone, without a run: each daemon created as
// the framework creates it, its stored description applied, its entries
// going to an event log in the test's own folder. Exit status 0 when every
// check holds.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "daemons/ticker.h"
#include "daemons/watcher.h"
#include "velk/components/creation.h"
#include "velk/daemons/event_log.h"

namespace {

using velk::components::CreateComponent;

int failures = 0;

void Check(bool holds, const std::string& what) {
  if (holds) return;
  std::cerr << "FAILED: " << what << '\n';
  ++failures;
}

// The texts of the log's entries, after their stamps.
std::vector<std::string> Texts(const std::string& log_file) {
  std::vector<std::string> texts;
  std::ifstream log(log_file);
  for (std::string line; std::getline(log, line);) texts.push_back(line.substr(line.find("] ") + 2));
  return texts;
}

void TickerCountsItsTicks() {
  velk::daemons::TEventLog log("handlers_test", "ticker.log");
  auto ticker = CreateComponent<presence::TTicker>(presence::TTicker::StaticClass());
  ticker->AttachEventLog(log);
  bool ok = true;
  ticker->OnStart()(*ticker, ok);
  Check(ok, "the ticker starts with the interval of its description");
  // Outside a run no shutdown begins: WaitFor answers false, no tick.
  ticker->OnExecute()(*ticker);
  ticker->OnShutDown()(*ticker);
  Check(Texts("ticker.log") == std::vector<std::string>{"ticked 0 times"}, "the ticker's entries");
}

void WatcherSaysWhatItWatches() {
  velk::daemons::TEventLog log("handlers_test", "watcher.log");
  auto absent = CreateComponent<presence::TWatcher>(presence::TWatcher::StaticClass());
  absent->AttachEventLog(log);
  bool ok = true;
  absent->OnStart()(*absent, ok);
  std::ofstream("present.flag").close();
  auto present = CreateComponent<presence::TWatcher>(presence::TWatcher::StaticClass());
  present->AttachEventLog(log);
  present->OnStart()(*present, ok);
  present->OnShutDown()(*present);
  Check(ok, "the watcher starts with the file of its description");
  Check(Texts("watcher.log") == std::vector<std::string>{"watching present.flag: absent",
                                                         "watching present.flag: present",
                                                         "watched present.flag: 0 changes"},
        "the watcher's entries");
}

}  // namespace

int main() {
  // A folder of the test's own, the working folder of the watcher's file.
  std::string folder = (std::filesystem::temp_directory_path() / "presence_handlers.XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
    std::cerr << "cannot make a folder in " << std::filesystem::temp_directory_path() << '\n';
    return EXIT_FAILURE;
  }
  TickerCountsItsTicks();
  WatcherSaysWhatItWatches();
  std::filesystem::remove_all(folder);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
