// idgate: Sign in with Apple for the host application, one result line on standard output.
// Arguments are ignored. This build has no Sign in with Apple service, so the flow reports that.
#include <csignal>

#include "platform/fallback/unavailable_sign_in.h"
#include "sign-in/apple-id/apple_sign_in_runner.h"

int main() {
  // A host that stops reading must not turn the outcome's status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  platform::UnavailableSignInPlatform platform;
  return signin::runIdgate(platform, platform);
}
