// What the end-to-end tests of velkd under a service manager share: velkd
// started with the manager's variables, the messages it sends, and what its
// files show.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "tests/support/manager_socket.h"
#include "tests/support/velkd_harness.h"

namespace velk::testing {

inline constexpr char kReady[] = "READY=1\nSTATUS=Running";
inline constexpr char kStopping[] = "STOPPING=1";
inline constexpr char kWatchdogPrefix[] = "WATCHDOG=1\nSTATUS=Last heartbeat ";

class NotifyTest : public VelkdTest {
 protected:
  // velkd -r told about `socket`, with the watchdog asked for unless the
  // extra entries say otherwise. The test's own environment may come from a
  // service manager, so every variable is set or removed.
  std::unique_ptr<ChildProcess> StartNotified(const std::string& socket, std::vector<std::string> extra = {},
                                              ChildOptions options = {}) {
    options.environment = {"NOTIFY_SOCKET=" + socket, "WATCHDOG_USEC=3000000", "WATCHDOG_PID"};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    return Start({"-r"}, options);
  }

  std::vector<std::string> ErrorEntries() const {
    std::vector<std::string> errors;
    for (const EventEntry& entry : EventEntries()) {
      if (entry.level == "Error") errors.push_back(entry.text);
    }
    return errors;
  }

  // The heartbeat lines of velklog.txt written before "Shutdown".
  std::vector<std::string> BeatsBeforeShutdown() const {
    std::vector<std::string> beats;
    for (const std::string& line : LogLines()) {
      if (line == "Shutdown") break;
      if (std::regex_match(line, kTimestampLine)) beats.push_back(line);
    }
    return beats;
  }
};

inline std::vector<std::string> Watchdogs(const std::vector<std::string>& messages) {
  std::vector<std::string> statuses;
  for (const std::string& message : messages) {
    if (message.starts_with("WATCHDOG=")) {
      EXPECT_TRUE(message.starts_with(kWatchdogPrefix)) << message;
      statuses.push_back(message.substr(message.find('\n') + 1));
    }
  }
  return statuses;
}

// Appends what the manager receives to messages until they hold `count`
// pings; fails when 5 s pass without a datagram.
inline void ReceivePings(ManagerSocket& manager, std::size_t count, std::vector<std::string>& messages) {
  while (Watchdogs(messages).size() < count) {
    std::optional<std::string> message = manager.Receive(5s);
    ASSERT_TRUE(message.has_value()) << "no ping after " << messages.size() << " messages";
    messages.push_back(*message);
  }
}

}  // namespace velk::testing
