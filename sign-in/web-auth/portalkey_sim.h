#pragma once
// portalkey against the scripted platform, as portalkey-sim and the tests run it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/scripted/scripted_sign_in.h"

namespace signin {

// Runs portalkey with its argument vector (program path first); the status the process would end
// with.
int runPortalkeyScripted(platform::scripted::ScriptedSignInPlatform& platform, const std::vector<std::string>& args);

// Reads the scenario (a path, or "-" for standard input) and runs portalkey with its standard
// output on `out`. 65 with `error` set, and nothing run, when the scenario is unusable.
int runPortalkeyScenario(const std::string& path, const std::vector<std::string>& args, std::FILE* out,
                         std::string& error);

}  // namespace signin
