// idgate-sim SCENARIO: what idgate writes and how it ends, for a scripted authorization.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/standard_streams.h"
#include "sign-in/apple-id/idgate_sim.h"

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 71;
  if (argc != 2) {
    std::fputs("idgate-sim: usage: idgate-sim SCENARIO\n", stderr);
    return 64;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const int status = signin::runIdgateScenario(argv[1], stdout, error);
  if (!error.empty()) std::fprintf(stderr, "idgate-sim: %s\n", error.c_str());
  return status;
}
