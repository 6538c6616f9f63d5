#pragma once
// What the two sign-in tools need from the desktop: an application object with an event loop, a
// main queue and windows to present on; standard output and the process exit; the Apple ID
// authorization service; and the web authentication session. The sign-in logic reaches all of them
// only through this header, and each program's main picks the backend.
//
// Threads: the logic calls everything here from the main thread, and every callback below must
// arrive on the main thread, from inside SignInApplication::run(). A backend whose native callbacks
// come on another thread moves them to the main thread first; the logic takes no locks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.h"

namespace platform {

// A window the platform presents a sign-in interface on. Backends subclass it with their native
// window; the logic only hands it back to the platform. Windows belong to the application and stay
// until the process ends.
class Window {
 public:
  virtual ~Window() = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

enum class BackingStore { retained = 0, nonretained = 1, buffered = 2 };

inline constexpr unsigned kBorderlessWindowStyle = 0;  // no title bar, no frame controls

struct WindowSpec {
  Rect contentRect;
  unsigned styleMask = kBorderlessWindowStyle;
  BackingStore backing = BackingStore::buffered;
  bool defer = false;
  friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

class SignInApplication {
 public:
  virtual ~SignInApplication() = default;

  // Accessory: no Dock icon, no menu bar, windows still allowed.
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  virtual void activate(bool ignoringOtherApps) = 0;

  // Queues the task on the main queue. It runs on the main thread once run() serves the queue,
  // never before the caller has returned.
  virtual void dispatchAsyncMain(std::function<void()> task) = 0;

  // Runs the event loop on the calling (main) thread. Does not return while a sign-in is under way;
  // returns only if the loop stops without the process ending.
  virtual void run() = 0;

  // The application's windows in the platform's order; empty when none exist.
  virtual std::vector<Window*> windows() = 0;
  // A new window, not yet on screen. The application owns it.
  virtual Window* createWindow(const WindowSpec& request) = 0;
  // Shows the window even when the application is not the active one.
  virtual void orderFrontRegardless(Window& window) = 0;

  // Asks the application to end. May end the process before it returns; callers have written and
  // flushed everything before they ask.
  virtual void terminate() = 0;
};

// The process around the application: its standard output and its end.
class SignInPlatform {
 public:
  virtual ~SignInPlatform() = default;

  // The shared application object, the same one on every call. A backend brings the application
  // to life (display connection, event loop) at the first call, not when it is constructed, so that
  // a program can refuse its command line before any of that happens.
  virtual SignInApplication& sharedApplication() = 0;

  virtual void writeStandardOutput(std::string_view bytes) = 0;
  virtual void flushStandardOutput() = 0;

  // Ends the process with the status. Real backends do not return from it. A scripted backend
  // records the status and stops its event loop instead, and then returns, so that tests can see
  // the status without losing their process.
  virtual void exit(int status) = 0;
};

// An error that a platform service reports.
struct PlatformError {
  std::int64_t code = 0;
  std::string domain;
  std::string localizedDescription;
  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// ---- Apple ID authorization ----

enum class AuthorizationScope { fullName, email };

struct AppleIDRequest {
  std::vector<AuthorizationScope> requestedScopes;
  friend bool operator==(const AppleIDRequest&, const AppleIDRequest&) = default;
};

struct PersonNameComponents {
  std::optional<std::string> namePrefix;
  std::optional<std::string> givenName;
  std::optional<std::string> middleName;
  std::optional<std::string> familyName;
  std::optional<std::string> nameSuffix;
  std::optional<std::string> nickname;
  friend bool operator==(const PersonNameComponents&, const PersonNameComponents&) = default;
};

// The display form of a name where the platform has no formatter of its own: the given, middle and
// family names in that order, joined by single spaces; absent or empty parts are skipped, and the
// prefix, suffix and nickname are not shown. "" when nothing is left.
std::string formatPersonNameComponents(const PersonNameComponents& components);

// Byte strings (tokens, codes) are carried in std::string without any encoding promise.
using Bytes = std::string;

// Any credential an authorization can return. Apple ID credentials are the subclass below; a
// credential of another kind is any other subclass.
class AuthorizationCredential {
 public:
  virtual ~AuthorizationCredential() = default;
};

class AppleIDCredential : public AuthorizationCredential {
 public:
  virtual std::string user() const = 0;
  virtual std::optional<std::string> email() const = 0;
  virtual std::optional<PersonNameComponents> fullName() const = 0;
  virtual std::optional<Bytes> identityToken() const = 0;
  virtual std::optional<Bytes> authorizationCode() const = 0;
};

struct Authorization {
  std::shared_ptr<const AuthorizationCredential> credential;
};

class AuthorizationController;

// Exactly one of the two is called, once, after performRequests.
class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate() = default;
  virtual void authorizationDidComplete(AuthorizationController& controller, const Authorization& authorization) = 0;
  virtual void authorizationDidFail(AuthorizationController& controller, const PlatformError& error) = 0;
};

class AuthorizationPresentationContextProvider {
 public:
  virtual ~AuthorizationPresentationContextProvider() = default;
  virtual Window* presentationAnchor(AuthorizationController& controller) = 0;
};

class AuthorizationController {
 public:
  virtual ~AuthorizationController() = default;
  // Held weakly, as delegates are: the controller never keeps its delegate alive.
  virtual void setDelegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) = 0;
  virtual void setPresentationContextProvider(std::weak_ptr<AuthorizationPresentationContextProvider> provider) = 0;
  // Starts the authorization and returns. The platform keeps the controller and its requests alive
  // until it has called the delegate, later, from the event loop.
  virtual void performRequests() = 0;
};

class AppleIDAuthorizationService {
 public:
  virtual ~AppleIDAuthorizationService() = default;
  virtual std::shared_ptr<AuthorizationController> createAuthorizationController(std::vector<AppleIDRequest> requests) = 0;
  // The platform's default display form of a name; formatPersonNameComponents where it has none.
  virtual std::string stringFromPersonNameComponents(const PersonNameComponents& components) {
    return formatPersonNameComponents(components);
  }
};

// ---- Web authentication session ----

class WebAuthenticationSession;

class WebAuthenticationPresentationContextProvider {
 public:
  virtual ~WebAuthenticationPresentationContextProvider() = default;
  virtual Window* presentationAnchor(WebAuthenticationSession& session) = 0;
};

// Called once when a started session ends: with the URL that has the callback scheme, with an
// error, with both or with neither.
using WebAuthenticationCompletion = std::function<void(std::optional<Url> callbackURL, std::optional<PlatformError> error)>;

class WebAuthenticationSession {
 public:
  virtual ~WebAuthenticationSession() = default;
  virtual void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) = 0;
  virtual void setPrefersEphemeralWebBrowserSession(bool ephemeral) = 0;
  // True when the session started: its completion is then called once, later, from the event loop.
  // False when it refused to start: the completion is never called.
  virtual bool start() = 0;
};

class WebAuthenticationService {
 public:
  virtual ~WebAuthenticationService() = default;
  // A session that has not started. The callback scheme is passed on unchanged, even when empty.
  virtual std::shared_ptr<WebAuthenticationSession> createSession(const Url& url, const std::string& callbackURLScheme,
                                                                  WebAuthenticationCompletion completion) = 0;
};

}  // namespace platform
