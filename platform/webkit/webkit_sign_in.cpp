#include "platform/webkit/webkit_sign_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/webkit/webkit_application.h"
#include "platform/webkit/webkit_browser_session.h"

#if defined(__SANITIZE_ADDRESS__)
#define DESKHAND_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESKHAND_SANITIZED_BUILD 1
#endif
#endif
#if DESKHAND_SANITIZED_BUILD
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {
namespace {

// In a sanitizer build the sanitizers' reports keep the real standard error, so that a test sees
// them; everything else that would go there is muted as in a normal build.
void keepSanitizerReportsVisible() {
#if DESKHAND_SANITIZED_BUILD
  const int reports = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (reports >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(reports)));
#endif
}

}  // namespace

WebKitSignInPlatform::WebKitSignInPlatform(webkit::WebContentSandbox sandbox)
    : sandbox_(sandbox), resultFd_(STDOUT_FILENO) {}

WebKitSignInPlatform::~WebKitSignInPlatform() = default;

SignInApplication& WebKitSignInPlatform::sharedApplication() {
  if (!app_) {
    // From here on only the result line goes to the real standard output. WebKit's helper
    // processes inherit descriptors 1 and 2, and GTK, GLib and graphics drivers print warnings:
    // all of that goes to /dev/null, so the host reads one line and an empty standard error.
    std::fflush(stdout);
    keepSanitizerReportsVisible();
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (saved >= 0 && null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      resultFd_ = saved;
    } else if (saved >= 0) {
      close(saved);
    }
    if (null >= 0) close(null);
    webkit::applySandboxChoice(sandbox_);
    app_ = std::make_unique<webkit::Application>();
  }
  return *app_;
}

webkit::Application& WebKitSignInPlatform::application() {
  sharedApplication();
  return *app_;
}

void WebKitSignInPlatform::writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(resultFd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a host that stopped reading gets nothing more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WebKitSignInPlatform::flushStandardOutput() {
  // The line is written unbuffered; this only matters for anything stdio holds.
  std::fflush(stdout);
}

void WebKitSignInPlatform::exit(int status) {
  // _exit, not exit: GTK and WebKit are not made to be torn down by static destructors and atexit
  // handlers, and WebKit's helper processes end by themselves when our end of their connections
  // closes. The result line is already written.
  _exit(status);
}

std::shared_ptr<WebAuthenticationSession> WebKitSignInPlatform::createSession(const Url& url,
                                                                             const std::string& callbackURLScheme,
                                                                             WebAuthenticationCompletion completion) {
  sharedApplication();
  return std::make_shared<webkit::BrowserSession>(*app_, url, callbackURLScheme, sandbox_, std::move(completion));
}

}  // namespace platform
