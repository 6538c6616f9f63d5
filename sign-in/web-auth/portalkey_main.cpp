// portalkey AUTH-URL CALLBACK-SCHEME: a browser sign-in for the host application, one result line
// on standard output. Built with WebKitGTK, it opens the authorization page in the user's default
// browser when the callback scheme's handler is portalhop, and otherwise in a browser window of its
// own; built without, a usable command line ends in a failure that says so. An unusable
// command line gets the fixed invalid-arguments line either way.
#include <csignal>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "sign-in/web-auth/web_auth_session_runner.h"
#if DESKHAND_PORTALKEY_WEBKIT
#include "platform/browser/system_browser_sign_in.h"
using SignInBackend = platform::SystemBrowserSignInPlatform;
#else
#include "platform/fallback/unavailable_sign_in.h"
using SignInBackend = platform::UnavailableSignInPlatform;
#endif

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 4;
  // A host that stops reading must not turn the outcome's status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
#if DESKHAND_PORTALKEY_WITHOUT_SANDBOX
  // The tests' build for machines where bubblewrap cannot run; never installed.
  SignInBackend platform(platform::webkit::WebContentSandbox::offForTests);
#else
  SignInBackend platform;
#endif
#if DESKHAND_PORTALKEY_WEBKIT
  if (args.size() > 2) platform.expectCallbackScheme(args[2]);
#endif
  return signin::runPortalkey(platform, platform, args);
}
