// The four scenario formats: any text is either refused with a ScenarioError (which the runners
// turn into status 65 and one line) or read and run. Any other exception escaping is a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "drag-monitor/monitor.h"
#include "fuzz_support.h"
#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_drag_monitor.h"
#include "platform/scripted/scripted_sign_in.h"
#include "platform/scripted/scripted_window_bridge.h"
#include "sign-in/apple-id/idgate_sim.h"
#include "sign-in/web-auth/portalkey_sim.h"
#include "window-bridge/panescout.h"

namespace {

using platform::Json;
namespace scripted = platform::scripted;

// Every record is one JSON object on its own line.
void checkLines(const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    FUZZ_CHECK(end != std::string::npos, "output does not end with a line feed: " + fuzz::show(text));
    const Json record = Json::parse(text.substr(from, end - from));
    FUZZ_CHECK(record.is_object() || record.is_array(), fuzz::show(text));
    from = end + 1;
  }
}

void runDrag(const Json& root) {
  scripted::DragScenario scenario;
  try {
    scenario = scripted::parseDragScenario(root);
  } catch (const scripted::ScenarioError&) {
    return;
  }
  // Long simulated runs are what the recorded scenarios are for; here the reading matters most.
  if (scenario.until > 20'000'000) return;
  platform::StringLineOutput out;
  scripted::ScriptedDragMonitorPlatform desktop(std::move(scenario), out);
  dragmonitor::DragMonitor monitor(desktop);
  monitor.run();
  checkLines(out.data);
}

void runWindowBridge(const Json& root) {
  std::vector<std::string> files;
  for (const std::string option : {"", "--read-clipboard-files", "--resolve-file-refs", "--copy-files"}) {
    // Read afresh for every run rather than copied: the platform takes the scenario whole.
    scripted::WindowBridgeScenario scenario;
    try {
      scenario = scripted::parseWindowBridgeScenario(root);
    } catch (const scripted::ScenarioError&) {
      return;
    }
    files.assign(scenario.files.begin(), scenario.files.end());
    std::vector<std::string> arguments;
    if (!option.empty()) arguments.push_back(option);
    arguments.insert(arguments.end(), files.begin(), files.end());
    platform::StringLineOutput out;
    std::ostringstream err;
    scripted::ScriptedWindowBridgePlatform desktop(std::move(scenario), out, err);
    const int status = windowbridge::runPanescout(desktop, arguments);
    FUZZ_CHECK(status == 0 || status == 2 || status == 3, std::to_string(status));
    checkLines(out.data);
  }
}

void runSignIn(const Json& root) {
  try {
    scripted::ScriptedSignInPlatform desktop(scripted::parseIdgateScenario(root));
    const int status = signin::runIdgateScripted(desktop);
    FUZZ_CHECK(status >= 0 && status <= 4, std::to_string(status));
    checkLines(desktop.standardOutput());
  } catch (const scripted::ScenarioError&) {
  }
  try {
    const scripted::SignInScript script = scripted::parsePortalkeyScenario(root);
    for (const auto& args : {std::vector<std::string>{"portalkey", "https://example.com/auth", "myapp"},
                             std::vector<std::string>{"portalkey"}}) {
      scripted::ScriptedSignInPlatform desktop(script);
      const int status = signin::runPortalkeyScripted(desktop, args);
      FUZZ_CHECK(status >= 0 && status <= 6, std::to_string(status));
      checkLines(desktop.standardOutput());
    }
  } catch (const scripted::ScenarioError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json root;
  try {
    root = scripted::parseScenarioText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const scripted::ScenarioError&) {
    return 0;  // the runners' "not JSON"
  }
  runDrag(root);
  runWindowBridge(root);
  runSignIn(root);
  return 0;
}
