// portalkey AUTH-URL CALLBACK-SCHEME: a browser sign-in for the host application, one result line
// on standard output. This build has no browser sign-in, so a usable command line ends in a
// failure that says so; an unusable one gets the fixed invalid-arguments line.
#include <csignal>
#include <string>
#include <vector>

#include "platform/unavailable_sign_in.h"
#include "sign-in/web-auth/web_auth_session_runner.h"

int main(int argc, char** argv) {
  // A host that stops reading must not turn the outcome's status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  platform::UnavailableSignInPlatform platform;
  return signin::runPortalkey(platform, platform, args);
}
