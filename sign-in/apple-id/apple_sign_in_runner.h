#pragma once
// idgate's flow: a Sign in with Apple authorization asking for the full name and the e-mail
// address, and the one result line for whichever outcome the platform reports first.
#include <memory>

#include "platform/sign_in_platform.h"
#include "sign-in/frame/runner_frame.h"

namespace signin {

// Error code of the platform's "the user cancelled" authorization error.
inline constexpr std::int64_t kAuthorizationCanceledCode = 1001;

class AppleSignInRunner : public RunnerFrame,
                         public platform::AuthorizationControllerDelegate,
                         public platform::AuthorizationPresentationContextProvider,
                         public std::enable_shared_from_this<AppleSignInRunner> {
 public:
  // The runner must be owned by a std::shared_ptr: the platform holds it weakly as its delegate.
  AppleSignInRunner(platform::SignInPlatform& platform, platform::AppleIDAuthorizationService& service)
      : RunnerFrame(platform), service_(service) {}

  // Builds the request (full name, then e-mail) and performs it; the outcome comes later.
  void start();

  void authorizationDidComplete(platform::AuthorizationController& controller,
                                const platform::Authorization& authorization) override;
  void authorizationDidFail(platform::AuthorizationController& controller, const platform::PlatformError& error) override;
  platform::Window* presentationAnchor(platform::AuthorizationController& controller) override;

 private:
  platform::AppleIDAuthorizationService& service_;
};

// idgate from start-up to its end; the answer is 0 only if the event loop returns.
int runIdgate(platform::SignInPlatform& platform, platform::AppleIDAuthorizationService& service);

}  // namespace signin
