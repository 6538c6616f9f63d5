#pragma once
// portalkey's flow: checks its command line, runs one web authentication session for the
// authorization URL and the callback scheme, and reports the callback URL or the failure.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sign_in_platform.h"
#include "platform/url.h"
#include "sign-in/frame/runner_frame.h"

namespace signin {

// Error code of the session's "the user cancelled the sign-in" error.
inline constexpr std::int64_t kWebAuthCanceledLoginCode = 1;

// Written as it stands, byte for byte, when the command line is unusable.
inline constexpr std::string_view kInvalidArgumentsLine = "{\"success\":false,\"error\":\"web_auth_invalid_args\"}\n";

struct PortalkeyArguments {
  platform::Url authURL;
  std::string callbackScheme;
};

// args[0] is the program path; args[1] must parse as a URL; args[2] is taken as it is, empty
// included; later arguments are ignored.
std::optional<PortalkeyArguments> parsePortalkeyArguments(const std::vector<std::string>& args);

class WebAuthSessionRunner : public RunnerFrame,
                             public platform::WebAuthenticationPresentationContextProvider,
                             public std::enable_shared_from_this<WebAuthSessionRunner> {
 public:
  // The runner must be owned by a std::shared_ptr: the completion handler holds it weakly.
  WebAuthSessionRunner(platform::SignInPlatform& platform, platform::WebAuthenticationService& service)
      : RunnerFrame(platform), service_(service) {}

  void start(const platform::Url& authURL, const std::string& callbackScheme);

  platform::Window* presentationAnchor(platform::WebAuthenticationSession& session) override;

 private:
  void complete(const std::optional<platform::Url>& callbackURL, const std::optional<platform::PlatformError>& error);

  platform::WebAuthenticationService& service_;
  std::shared_ptr<platform::WebAuthenticationSession> session_;
};

// portalkey from its command line to its end: 2 after the invalid-arguments line, before anything
// of the application is touched; otherwise 0 only if the event loop returns.
int runPortalkey(platform::SignInPlatform& platform, platform::WebAuthenticationService& service,
                 const std::vector<std::string>& args);

}  // namespace signin
