#pragma once
// The sign-in platform of a build that has neither a Sign in with Apple service nor a browser
// sign-in: the flows run as usual and end in a platform error that says so. No display, no window
// system: the event loop is an in-process queue, and windows exist only as objects.
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sign_in_platform.h"

namespace platform {

// Neither the authorization's cancel code (1001) nor the session's (1): these are failures.
inline constexpr std::int64_t kSignInUnavailableCode = -1;
inline constexpr const char* kSignInUnavailableDomain = "org.deskhand.sign-in.unavailable";
inline constexpr const char* kAppleSignInUnavailableMessage = "Sign in with Apple is not available on this system.";
inline constexpr const char* kWebSignInUnavailableMessage = "The browser sign-in is not available in this build.";

class UnavailableSignInPlatform : public SignInPlatform,
                                  public SignInApplication,
                                  public AppleIDAuthorizationService,
                                  public WebAuthenticationService {
 public:
  SignInApplication& sharedApplication() override { return *this; }
  void writeStandardOutput(std::string_view bytes) override;
  void flushStandardOutput() override;
  [[noreturn]] void exit(int status) override;

  void setActivationPolicy(ActivationPolicy) override {}
  void activate(bool) override {}
  void dispatchAsyncMain(std::function<void()> task) override;
  // Serves the queue until it is empty. The flows always queue their error, so in practice the
  // process ends through exit() from inside.
  void run() override;
  std::vector<Window*> windows() override;
  Window* createWindow(const WindowSpec& request) override;
  void orderFrontRegardless(Window&) override {}
  void terminate() override {}

  std::shared_ptr<AuthorizationController> createAuthorizationController(std::vector<AppleIDRequest> requests) override;
  std::shared_ptr<WebAuthenticationSession> createSession(const Url& url, const std::string& callbackURLScheme,
                                                          WebAuthenticationCompletion completion) override;

 private:
  std::deque<std::function<void()>> queue_;
  std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace platform
