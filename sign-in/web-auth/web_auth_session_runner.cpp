#include "sign-in/web-auth/web_auth_session_runner.h"

namespace signin {

std::optional<PortalkeyArguments> parsePortalkeyArguments(const std::vector<std::string>& args) {
  if (args.size() < 3) return std::nullopt;
  auto url = platform::Url::fromString(args[1]);
  if (!url) return std::nullopt;
  return PortalkeyArguments{*url, args[2]};
}

void WebAuthSessionRunner::start(const platform::Url& authURL, const std::string& callbackScheme) {
  // Weak, so that the session (which the runner holds) does not keep the runner alive in a cycle.
  std::weak_ptr<WebAuthSessionRunner> weakRunner = weak_from_this();
  auto session = service_.createSession(
      authURL, callbackScheme,
      [weakRunner](std::optional<platform::Url> callbackURL, std::optional<platform::PlatformError> error) {
        if (auto runner = weakRunner.lock()) runner->complete(callbackURL, error);
      });
  session->setPresentationContextProvider(weak_from_this());
  session->setPrefersEphemeralWebBrowserSession(false);
  session_ = session;
  if (!session->start()) finish({{"success", false}, {"error", "web_auth_start_failed"}}, 6);
}

void WebAuthSessionRunner::complete(const std::optional<platform::Url>& callbackURL,
                                    const std::optional<platform::PlatformError>& error) {
  // An error wins over a URL that came with it: a half-finished sign-in is not a success.
  if (error) {
    const bool cancelled = error->code == kWebAuthCanceledLoginCode;
    finish({{"success", false},
            {"error", cancelled ? "web_auth_cancelled" : "web_auth_failed"},
            {"message", error->localizedDescription}},
           cancelled ? 3 : 4);
  } else if (callbackURL) {
    finish({{"success", true}, {"callbackUrl", callbackURL->absoluteString()}});
  } else {
    finish({{"success", false}, {"error", "web_auth_callback_missing"}}, 5);
  }
}

platform::Window* WebAuthSessionRunner::presentationAnchor(platform::WebAuthenticationSession&) {
  return RunnerFrame::presentationAnchor();
}

int runPortalkey(platform::SignInPlatform& platform, platform::WebAuthenticationService& service,
                 const std::vector<std::string>& args) {
  auto parsed = parsePortalkeyArguments(args);
  if (!parsed) {
    // Not through finish: there is no application and no runner on this path.
    platform.writeStandardOutput(kInvalidArgumentsLine);
    return 2;
  }
  std::shared_ptr<WebAuthSessionRunner> runner;
  return runSignInApp(
      platform, [&] { runner = std::make_shared<WebAuthSessionRunner>(platform, service); },
      [&] { runner->start(parsed->authURL, parsed->callbackScheme); });
}

}  // namespace signin
