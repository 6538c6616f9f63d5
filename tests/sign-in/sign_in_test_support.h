#pragma once
// Runs the sign-in tools on the scripted platform from inline scenario text, the way the sims do.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/scripted/scripted_sign_in.h"
#include "sign-in/apple-id/idgate_sim.h"
#include "sign-in/web-auth/portalkey_sim.h"

namespace signintest {

struct Run {
  std::unique_ptr<platform::scripted::ScriptedSignInPlatform> platform;
  int status = -1;
  const std::string& out() const { return platform->standardOutput(); }
};

inline Run runIdgate(const std::string& scenario) {
  Run run;
  run.platform = std::make_unique<platform::scripted::ScriptedSignInPlatform>(
      platform::scripted::parseIdgateScenario(platform::Json::parse(scenario)));
  run.status = signin::runIdgateScripted(*run.platform);
  return run;
}

inline const std::vector<std::string> kGoodPortalkeyArgs{"portalkey", "https://auth.example/authorize?client=1",
                                                         "myapp"};

inline Run runPortalkey(const std::string& scenario, const std::vector<std::string>& args = kGoodPortalkeyArgs) {
  Run run;
  run.platform = std::make_unique<platform::scripted::ScriptedSignInPlatform>(
      platform::scripted::parsePortalkeyScenario(platform::Json::parse(scenario)));
  run.status = signin::runPortalkeyScripted(*run.platform, args);
  return run;
}

// The lines of the output; every one must have ended with a line feed.
inline std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

// Whether `needles` occur in `calls` in this order (other calls may come between).
inline bool inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& needles) {
  std::size_t next = 0;
  for (const auto& call : calls)
    if (next < needles.size() && call == needles[next]) ++next;
  return next == needles.size();
}

inline std::size_t count(const std::vector<std::string>& calls, const std::string& call) {
  std::size_t n = 0;
  for (const auto& c : calls) n += c == call;
  return n;
}

}  // namespace signintest
