/*
 * A sign-in platform where neither sign-in can run: every authorization controller and web session
 * it makes fails with its own error, delivered from the event loop. Failures are queued with
 * dispatchAsyncMain and delivered by run, which calls tasks in order until the queue is empty.
 * Tasks queued by a running task are taken in the same pass. Windows are plain objects owned by
 * the platform, and output and exit go straight to the C library.
 */
#include "platform/fallback/unavailable_sign_in.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

PlatformError unavailable(const char* message) { return {kSignInUnavailableCode, kSignInUnavailableDomain, message}; }

// Reports the error from the event loop, as a real authorization would, never from inside
// performRequests.
class Controller : public AuthorizationController, public std::enable_shared_from_this<Controller> {
 public:
  explicit Controller(SignInApplication& app) : app_(app) {}
  void setDelegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) override { delegate_ = std::move(delegate); }
  void setPresentationContextProvider(std::weak_ptr<AuthorizationPresentationContextProvider>) override {}
  void performRequests() override {
    // The task holds the controller: the platform keeps it until it has reported.
    app_.dispatchAsyncMain([self = shared_from_this()] {
      // A delegate that is gone by the time the task runs hears nothing; the controller is
      // released with the task either way.
      if (auto delegate = self->delegate_.lock())
        delegate->authorizationDidFail(*self, unavailable(kAppleSignInUnavailableMessage));
    });
  }

 private:
  SignInApplication& app_;
  std::weak_ptr<AuthorizationControllerDelegate> delegate_;
};

class Session : public WebAuthenticationSession, public std::enable_shared_from_this<Session> {
 public:
  Session(SignInApplication& app, WebAuthenticationCompletion completion) : app_(app), completion_(std::move(completion)) {}
  void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider>) override {}
  void setPrefersEphemeralWebBrowserSession(bool) override {}
  bool start() override {
    app_.dispatchAsyncMain([self = shared_from_this()] {
      // The completion is called from run, never inside start, so the caller sees start return
      // true before the error arrives.
      self->completion_(std::nullopt, unavailable(kWebSignInUnavailableMessage));
    });
    return true;
  }

 private:
  SignInApplication& app_;
  WebAuthenticationCompletion completion_;
};

}  // namespace

void UnavailableSignInPlatform::writeStandardOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void UnavailableSignInPlatform::flushStandardOutput() { std::fflush(stdout); }

void UnavailableSignInPlatform::exit(int status) { std::exit(status); }

void UnavailableSignInPlatform::dispatchAsyncMain(std::function<void()> task) { queue_.push_back(std::move(task)); }

void UnavailableSignInPlatform::run() {
  while (!queue_.empty()) {
    // The task is moved out and popped before it is called, so one that queues another leaves the
    // queue whole and is followed by it in this loop.
    auto task = std::move(queue_.front());
    queue_.pop_front();
    task();
  }
}

std::vector<Window*> UnavailableSignInPlatform::windows() {
  std::vector<Window*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

Window* UnavailableSignInPlatform::createWindow(const WindowSpec&) {
  // The spec is ignored, and each Window keeps its address as the vector grows, since only the
  // owning pointers move.
  windows_.push_back(std::make_unique<Window>());
  return windows_.back().get();
}

std::shared_ptr<AuthorizationController> UnavailableSignInPlatform::createAuthorizationController(
    std::vector<AppleIDRequest>) {
  return std::make_shared<Controller>(*this);
}

std::shared_ptr<WebAuthenticationSession> UnavailableSignInPlatform::createSession(const Url&, const std::string&,
                                                                                   WebAuthenticationCompletion completion) {
  return std::make_shared<Session>(*this, std::move(completion));
}

}  // namespace platform
