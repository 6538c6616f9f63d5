#include "sign-in/apple-id/apple_sign_in_runner.h"

#include "platform/text.h"

namespace signin {
namespace {

// Tokens and codes are text to the host application; bytes that are not UTF-8 are no text at all.
std::string textOrEmpty(const std::optional<platform::Bytes>& bytes) {
  if (!bytes || !platform::isValidUTF8(*bytes)) return std::string();
  return *bytes;
}

}  // namespace

void AppleSignInRunner::start() {
  // The runner keeps none of these: the platform holds the controller until it reports.
  platform::AppleIDRequest request;
  request.requestedScopes = {platform::AuthorizationScope::fullName, platform::AuthorizationScope::email};
  auto controller = service_.createAuthorizationController({request});
  controller->setDelegate(weak_from_this());
  controller->setPresentationContextProvider(weak_from_this());
  controller->performRequests();
}

void AppleSignInRunner::authorizationDidComplete(platform::AuthorizationController&,
                                                 const platform::Authorization& authorization) {
  const auto* credential = dynamic_cast<const platform::AppleIDCredential*>(authorization.credential.get());
  if (!credential) {
    finish({{"success", false}, {"error", "apple_credential_missing"}}, 2);
    return;
  }
  // A fixed order of reads (token, code, name, user, e-mail), the same on every run.
  const std::string identityToken = textOrEmpty(credential->identityToken());
  const std::string authorizationCode = textOrEmpty(credential->authorizationCode());
  std::string fullName;
  if (auto components = credential->fullName()) fullName = service_.stringFromPersonNameComponents(*components);
  const std::string user = credential->user();
  const std::string email = credential->email().value_or(std::string());
  finish({{"success", true},
          {"user", user},
          {"email", email},
          {"fullName", fullName},
          {"identityToken", identityToken},
          {"authorizationCode", authorizationCode}});
}

void AppleSignInRunner::authorizationDidFail(platform::AuthorizationController&, const platform::PlatformError& error) {
  // Only the code decides; the domain is not looked at.
  const bool cancelled = error.code == kAuthorizationCanceledCode;
  finish({{"success", false},
          {"error", cancelled ? "apple_login_cancelled" : "apple_login_failed"},
          {"message", error.localizedDescription}},
         cancelled ? 3 : 4);
}

platform::Window* AppleSignInRunner::presentationAnchor(platform::AuthorizationController&) {
  return RunnerFrame::presentationAnchor();
}

int runIdgate(platform::SignInPlatform& platform, platform::AppleIDAuthorizationService& service) {
  // Lives as long as the event loop runs, which in the real program is until the process ends.
  std::shared_ptr<AppleSignInRunner> runner;
  return runSignInApp(
      platform, [&] { runner = std::make_shared<AppleSignInRunner>(platform, service); }, [&] { runner->start(); });
}

}  // namespace signin
