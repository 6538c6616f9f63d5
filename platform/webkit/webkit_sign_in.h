#pragma once
// The browser sign-in on a Linux desktop: each web authentication session shows the authorization
// page in a GTK window with a WebKitGTK view and ends when the page heads for the callback scheme.
// The window and WebKit come from a module opened at the first session (webview_module.h); the
// program itself links GTK only.
// The GTK main loop is the application's event loop. There is no Sign in with Apple service here;
// idgate keeps using the unavailable platform.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sign_in_platform.h"
#include "platform/webkit/webkit_sandbox.h"

namespace platform {

namespace webkit {
class Application;
struct WebViewModule;
}

inline constexpr const char* kWebKitSignInDomain = "org.deskhand.sign-in.webkit";
// The session's error codes. 1 is the cancel code that the flow knows; the others are failures.
inline constexpr std::int64_t kWebSignInCancelledCode = 1;
inline constexpr std::int64_t kWebSignInWebProcessEndedCode = 2;
inline constexpr std::int64_t kWebSignInDisplayLostCode = 3;
inline constexpr std::int64_t kWebSignInSandboxUnavailableCode = 4;
inline constexpr std::int64_t kWebSignInUnreadableCallbackCode = 5;
inline constexpr std::int64_t kWebSignInInternalErrorCode = 7;

class WebKitSignInPlatform final : public SignInPlatform, public WebAuthenticationService {
 public:
  // The page runs in WebKit's web content sandbox; only the tests' own build turns it off, for
  // machines where bubblewrap cannot run.
  explicit WebKitSignInPlatform(webkit::WebContentSandbox sandbox = webkit::WebContentSandbox::required);
  ~WebKitSignInPlatform() override;
  WebKitSignInPlatform(const WebKitSignInPlatform&) = delete;
  WebKitSignInPlatform& operator=(const WebKitSignInPlatform&) = delete;

  // The first call brings the application to life: standard output is set aside for the result
  // line (so that nothing WebKit or its helper processes print can land next to it), the stop
  // signals are caught, and GTK opens the display if there is one. Without a display the
  // application still runs its loop; sessions then refuse to start.
  SignInApplication& sharedApplication() override;
  // The same application, for a backend that shares this one's event loop, signals and windows.
  webkit::Application& application();

  void writeStandardOutput(std::string_view bytes) override;
  void flushStandardOutput() override;
  [[noreturn]] void exit(int status) override;

  std::shared_ptr<WebAuthenticationSession> createSession(const Url& url, const std::string& callbackURLScheme,
                                                          WebAuthenticationCompletion completion) override;

 private:
  // The WebKit window's module, opened at the first window session; null when it cannot be used,
  // which that session's caller is told on standard error, once.
  const webkit::WebViewModule* webViewModule();

  const webkit::WebContentSandbox sandbox_;
  std::unique_ptr<webkit::Application> app_;
  int resultFd_;
  int diagnosticFd_;
  bool webViewLoaded_ = false;
  const webkit::WebViewModule* webView_ = nullptr;
};

}  // namespace platform
