#pragma once
// The sign-in platform driven by a scenario: an event loop over an in-memory main queue, windows
// that are only recorded, and an authorization service and a web session that answer from the
// script. Everything the logic asks of it is written to a call log that tests can read.
//
// The scripted callbacks are all made from one main-queue task, back to back, even after one of
// them has ended the run through exit(): a real process would be gone by then, so it is only the
// runner's finish-once rule that keeps the later ones silent, and tests can see that it does.
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/sign_in_platform.h"

namespace platform::scripted {

struct ScriptedCredential {
  std::string kind = "appleID";  // any other kind is a credential that is not an Apple ID one
  std::string user;
  std::optional<std::string> email;
  std::optional<PersonNameComponents> fullName;
  std::optional<Bytes> identityToken;
  std::optional<Bytes> authorizationCode;
};

// One delegate call: exactly one of the two is set.
struct AuthorizationOutcome {
  std::optional<ScriptedCredential> credential;
  std::optional<PlatformError> error;
};

// One completion-handler call.
struct SessionCompletion {
  std::optional<Url> url;
  std::optional<PlatformError> error;
};

struct SignInScript {
  std::vector<AuthorizationOutcome> outcomes;  // after performRequests
  bool sessionStarts = true;                   // what the session's start answers
  std::vector<SessionCompletion> completions;  // after a session has started
};

// The idgate-sim and portalkey-sim scenario formats. Throw ScenarioError naming the key at fault.
SignInScript parseIdgateScenario(const Json& scenario);
SignInScript parsePortalkeyScenario(const Json& scenario);

struct RecordedSession {
  std::string url;
  std::string callbackScheme;
  std::optional<bool> prefersEphemeral;
  bool hasProvider = false;
};

class ScriptedSignInPlatform : public SignInPlatform,
                               public SignInApplication,
                               public AppleIDAuthorizationService,
                               public WebAuthenticationService {
 public:
  // Standard output is always kept in memory; with `echo` it is also written there (a sim's stdout).
  explicit ScriptedSignInPlatform(SignInScript script, std::FILE* echo = nullptr);
  ~ScriptedSignInPlatform() override;

  // SignInPlatform
  SignInApplication& sharedApplication() override;
  void writeStandardOutput(std::string_view bytes) override;
  void flushStandardOutput() override;
  void exit(int status) override;

  // SignInApplication
  void setActivationPolicy(ActivationPolicy policy) override;
  void activate(bool ignoringOtherApps) override;
  void dispatchAsyncMain(std::function<void()> task) override;
  // Serves the main queue until it is empty or exit() was called. An empty queue stands for a
  // platform that never calls back again; the real loop would wait for ever.
  void run() override;
  std::vector<Window*> windows() override;
  Window* createWindow(const WindowSpec& request) override;
  void orderFrontRegardless(Window& window) override;
  void terminate() override;

  // AppleIDAuthorizationService
  std::shared_ptr<AuthorizationController> createAuthorizationController(std::vector<AppleIDRequest> requests) override;

  // WebAuthenticationService
  std::shared_ptr<WebAuthenticationSession> createSession(const Url& url, const std::string& callbackURLScheme,
                                                          WebAuthenticationCompletion completion) override;

  // For tests: a window that exists before the run (as if another part of the program made it).
  Window* addExistingWindow();

  // What happened.
  const std::string& standardOutput() const { return output_; }
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<int>& exitStatuses() const { return exitStatuses_; }
  const std::vector<std::vector<AppleIDRequest>>& authorizationRequests() const { return requests_; }
  const std::vector<RecordedSession>& sessions() const { return sessions_; }
  const std::vector<WindowSpec>& createdWindows() const { return windowSpecs_; }
  // The status the run ended with: the first exit(), else `otherwise` (what the program returned).
  int endStatus(int otherwise) const { return exitStatuses_.empty() ? otherwise : exitStatuses_.front(); }

  void log(std::string call) { calls_.push_back(std::move(call)); }

 private:
  class Controller;
  class Session;

  SignInScript script_;
  std::FILE* echo_;
  std::string output_;
  std::vector<std::string> calls_;
  std::vector<int> exitStatuses_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<WindowSpec> windowSpecs_;
  std::vector<std::vector<AppleIDRequest>> requests_;
  std::vector<RecordedSession> sessions_;
  // Controllers and sessions that have been started stay alive, as the platform keeps them.
  std::vector<std::shared_ptr<void>> keptAlive_;
};

}  // namespace platform::scripted
