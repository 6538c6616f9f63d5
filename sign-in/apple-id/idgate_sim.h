#pragma once
// idgate against the scripted platform, as idgate-sim and the tests run it.
#include <cstdio>
#include <string>

#include "platform/scripted/scripted_sign_in.h"

namespace signin {

// Runs idgate; the status the process would end with.
int runIdgateScripted(platform::scripted::ScriptedSignInPlatform& platform);

// Reads the scenario (a path, or "-" for standard input) and runs idgate with its standard output
// on `out`. 65 with `error` set, and nothing run, when the scenario is unusable.
int runIdgateScenario(const std::string& path, std::FILE* out, std::string& error);

}  // namespace signin
