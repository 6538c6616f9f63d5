/*
 * Runs portalkey's flow on the scripted platform. The scenario file is parsed into a sign-in
 * script, and the script drives a ScriptedSignInPlatform that writes to the given stream.
 * runPortalkey's status then passes through the platform's endStatus before it is returned.
 */
#include "sign-in/web-auth/portalkey_sim.h"

#include "platform/scripted/scenario_json.h"
#include "sign-in/web-auth/web_auth_session_runner.h"

namespace signin {

int runPortalkeyScripted(platform::scripted::ScriptedSignInPlatform& platform, const std::vector<std::string>& args) {
  return platform.endStatus(runPortalkey(platform, platform, args));
}

int runPortalkeyScenario(const std::string& path, const std::vector<std::string>& args, std::FILE* out,
                         std::string& error) {
  platform::scripted::SignInScript script;
  // Loading and parsing both report failure as ScenarioError, so both give 65. Any other exception
  // passes through to the caller.
  try {
    script = platform::scripted::parsePortalkeyScenario(platform::scripted::loadScenario(path));
  } catch (const platform::scripted::ScenarioError& e) {
    error = e.what();
    return 65;
  }
  platform::scripted::ScriptedSignInPlatform platform(std::move(script), out);
  return runPortalkeyScripted(platform, args);
}

}  // namespace signin
