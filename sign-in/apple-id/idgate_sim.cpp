/*
 * Loads a scenario, parses it into a sign-in script, and runs idgate on a scripted platform that
 * writes to `out`. The platform's endStatus, given runIdgate's answer, is the status reported.
 */
#include "sign-in/apple-id/idgate_sim.h"

#include "platform/scripted/scenario_json.h"
#include "sign-in/apple-id/apple_sign_in_runner.h"

namespace signin {

int runIdgateScripted(platform::scripted::ScriptedSignInPlatform& platform) {
  return platform.endStatus(runIdgate(platform, platform));
}

int runIdgateScenario(const std::string& path, std::FILE* out, std::string& error) {
  platform::scripted::SignInScript script;
  try {
    script = platform::scripted::parseIdgateScenario(platform::scripted::loadScenario(path));
  } catch (const platform::scripted::ScenarioError& e) {
    error = e.what();
    // A load or parse failure returns before the platform is built, so no part of idgate runs.
    return 65;
  }
  platform::scripted::ScriptedSignInPlatform platform(std::move(script), out);
  return runIdgateScripted(platform);
}

}  // namespace signin
