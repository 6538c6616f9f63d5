// glidewatch-sim SCENARIO: the monitor's records for a scripted desktop.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/standard_streams.h"
#include "drag-monitor/sim_runner.h"

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 71;
  if (argc != 2) {
    std::fputs("glidewatch-sim: usage: glidewatch-sim SCENARIO\n", stderr);
    return 64;
  }
  std::signal(SIGPIPE, SIG_IGN);
  platform::StdoutLineOutput out;
  std::string error;
  const int status = dragmonitor::runDragScenario(argv[1], out, error);
  if (status != 0) std::fprintf(stderr, "glidewatch-sim: %s\n", error.c_str());
  return status;
}
