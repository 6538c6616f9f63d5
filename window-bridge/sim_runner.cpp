/*
 * Loads and parses a scenario file, runs panescout against a scripted platform built from it, and
 * passes back the exit status and, on request, the clipboard report.
 */
#include "window-bridge/sim_runner.h"

#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_window_bridge.h"
#include "window-bridge/panescout.h"

namespace windowbridge {

int runPanescoutScenario(const std::string& path, const std::vector<std::string>& arguments,
                         platform::LineOutput& out, std::ostream& err, platform::Json* clipboard,
                         std::string& error) {
  platform::scripted::WindowBridgeScenario scenario;
  try {
    scenario = platform::scripted::parseWindowBridgeScenario(platform::scripted::loadScenario(path));
  } catch (const platform::scripted::ScenarioError& e) {
    error = e.what();
    return 65;
  }
  // The scenario is moved into the platform, so the local copy is not used past this line.
  platform::scripted::ScriptedWindowBridgePlatform platform(std::move(scenario), out, err);
  const int status = runPanescout(platform, arguments);
  // Read only after the run, so the report covers every clipboard change panescout made.
  if (clipboard) *clipboard = platform.clipboardReport();
  return status;
}

}  // namespace windowbridge
