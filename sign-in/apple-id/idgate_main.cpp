// idgate: Sign in with Apple for the host application, one result line on standard output.
// Arguments are ignored. This build has no Sign in with Apple service, so the flow reports that.
#include <csignal>

#include "platform/fallback/unavailable_sign_in.h"
#include "platform/standard_streams.h"
#include "sign-in/apple-id/apple_sign_in_runner.h"

int main() {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 4;
  // A host that stops reading must not turn the outcome's status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  platform::UnavailableSignInPlatform platform;
  return signin::runIdgate(platform, platform);
}
