#include "drag-monitor/sim_runner.h"

#include "drag-monitor/monitor.h"
#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_drag_monitor.h"

namespace dragmonitor {

int runDragScenario(const std::string& path, platform::LineOutput& out, std::string& error) {
  platform::scripted::DragScenario scenario;
  try {
    scenario = platform::scripted::parseDragScenario(platform::scripted::loadScenario(path));
  } catch (const platform::scripted::ScenarioError& e) {
    error = e.what();
    return 65;
  }
  platform::scripted::ScriptedDragMonitorPlatform platform(std::move(scenario), out);
  DragMonitor monitor(platform);
  monitor.run();
  return 0;
}

}  // namespace dragmonitor
