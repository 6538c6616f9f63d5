#pragma once
// The browser sign-in in the user's own browser, with the WebKitGTK window as the other route.
// Each session decides when it starts: when the desktop's default handler for the callback scheme
// is portalhop, the authorization page opens in the default browser (the desktop portal's OpenURI
// where a portal runs, else GIO's default handler for the URL) and the session waits, with a small
// window of its own, for portalhop to hand the callback over; otherwise, or when no browser can be
// started, it is the WebKit window's session. Both share the application of the WebKit platform:
// one GTK loop, the same stop signals, the same standard output.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sign_in_platform.h"
#include "platform/webkit/webkit_sign_in.h"

namespace platform {

inline constexpr const char* kSystemBrowserSignInDomain = "org.deskhand.sign-in.browser";
// Besides the codes of the WebKit route (1 cancelled, 5 unreadable callback): the browser failed
// at once and the window route could not open either.
inline constexpr std::int64_t kBrowserUnavailableCode = 6;

class SystemBrowserSignInPlatform final : public SignInPlatform, public WebAuthenticationService {
 public:
  // The page of the window route runs in WebKit's sandbox; only the tests' own build turns it off.
  explicit SystemBrowserSignInPlatform(webkit::WebContentSandbox sandbox = webkit::WebContentSandbox::required)
      : window_(sandbox) {}

  // The callback scheme of the command line, before the application comes to life: when the
  // browser route is expected, GTK is told not to set up OpenGL, which only the WebKit window
  // would use and which costs the waiting process about half its memory. A session that falls back
  // to the window still works, without GTK's OpenGL.
  void expectCallbackScheme(const std::string& scheme);

  SignInApplication& sharedApplication() override { return window_.sharedApplication(); }
  void writeStandardOutput(std::string_view bytes) override { window_.writeStandardOutput(bytes); }
  void flushStandardOutput() override { window_.flushStandardOutput(); }
  [[noreturn]] void exit(int status) override { window_.exit(status); }

  std::shared_ptr<WebAuthenticationSession> createSession(const Url& url, const std::string& callbackURLScheme,
                                                          WebAuthenticationCompletion completion) override;

 private:
  WebKitSignInPlatform window_;
};

}  // namespace platform
