// portalkey-sim SCENARIO [ARG ...]: what portalkey, given ARG..., writes and how it ends, for a
// scripted web authentication session.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "sign-in/web-auth/portalkey_sim.h"

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 71;
  if (argc < 2) {
    std::fputs("portalkey-sim: usage: portalkey-sim SCENARIO [ARG ...]\n", stderr);
    return 64;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // portalkey sees its own program path first, then its arguments.
  std::vector<std::string> args{"portalkey"};
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  std::string error;
  const int status = signin::runPortalkeyScenario(argv[1], args, stdout, error);
  if (!error.empty()) std::fprintf(stderr, "portalkey-sim: %s\n", error.c_str());
  return status;
}
