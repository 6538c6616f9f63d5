/*
 * Runs the monitor against a scripted scenario instead of a live desktop. A scenario that cannot
 * be loaded or parsed gives exit status 65, with its message on one line in error. Otherwise a
 * scripted platform built from the scenario drives DragMonitor until its run returns.
 */
#include "drag-monitor/sim_runner.h"

#include <cstdio>

#include "drag-monitor/monitor.h"
#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_drag_monitor.h"

namespace dragmonitor {
namespace {

// Scenario text quoted in a message must not break it over several lines.
std::string oneLine(const std::string& message) {
  std::string out;
  for (unsigned char c : message) {
    // Control bytes and DEL become "\xNN", so a newline becomes "\x0a". Bytes at or above 0x80 are
    // kept, so UTF-8 text passes unchanged.
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

int runDragScenario(const std::string& path, platform::LineOutput& out, std::string& error) {
  platform::scripted::DragScenario scenario;
  try {
    // Only ScenarioError is caught here; any other exception leaves this function.
    scenario = platform::scripted::parseDragScenario(platform::scripted::loadScenario(path));
  } catch (const platform::scripted::ScenarioError& e) {
    error = oneLine(e.what());
    return 65;
  }
  // The monitor holds the platform by reference, so the platform is built first and outlives it in
  // this scope.
  platform::scripted::ScriptedDragMonitorPlatform platform(std::move(scenario), out);
  DragMonitor monitor(platform);
  monitor.run();
  return 0;
}

}  // namespace dragmonitor
