#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/line_output.h"

namespace windowbridge {

// Runs panescout with `arguments` (its own command line) against a scenario file ("-" for
// standard input): its standard output goes to `out`, its standard error to `err`. Returns
// panescout's exit status, or 65 with `error` set when the scenario is unusable, in which case
// nothing runs. When `clipboard` is given, it receives the clipboard report of the run.
int runPanescoutScenario(const std::string& path, const std::vector<std::string>& arguments,
                         platform::LineOutput& out, std::ostream& err, platform::Json* clipboard,
                         std::string& error);

}  // namespace windowbridge
