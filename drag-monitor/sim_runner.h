#pragma once
#include <string>

#include "platform/line_output.h"

namespace dragmonitor {

// Runs the monitor against a scenario file ("-" for standard input) and writes its records to
// `out`. Returns the exit status: 0, or 65 with `error` set when the scenario is unusable.
int runDragScenario(const std::string& path, platform::LineOutput& out, std::string& error);

}  // namespace dragmonitor
