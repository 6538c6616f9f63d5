#include "platform/webkit/webkit_sign_in.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/webkit/webkit_application.h"
#include "platform/webkit/webview_module.h"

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

// The window module, from the folder of the running program and nowhere else: not from the search
// path, the library path or the working directory. Null, with the reason, when it cannot be used.
const webkit::WebViewModule* openWebViewModule(std::string& reason) {
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) {
    reason = std::string("the program's own path is unknown: ") + std::strerror(errno);
    return nullptr;
  }
  std::string path(program, static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  path += webkit::kWebViewModuleFile;
  // Opened once and kept for the life of the process: its sessions, windows and signal handlers
  // stay in use until the process ends.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    reason = error ? error : path + ": cannot be opened";
    return nullptr;
  }
  auto entry = reinterpret_cast<DeskhandWebViewEntry>(dlsym(handle, webkit::kWebViewEntryPoint));
  const webkit::WebViewModule* module = entry ? entry() : nullptr;
  if (!module) {
    reason = path + ": not a sign-in window module";
  } else if (module->interface != webkit::kWebViewInterface || !module->build ||
             std::strcmp(module->build, webkit::kWebViewBuild) != 0) {
    reason = path + ": built for another version of portalkey";
    module = nullptr;
  }
  return module;
}

// The window route when its module cannot be used: the session refuses to start, as one without a
// display does, before anything appears on screen.
class UnavailableWindowSession final : public WebAuthenticationSession {
 public:
  void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider>) override {}
  void setPrefersEphemeralWebBrowserSession(bool) override {}
  bool start() override { return false; }
};

}  // namespace

WebKitSignInPlatform::WebKitSignInPlatform(webkit::WebContentSandbox sandbox)
    : sandbox_(sandbox), resultFd_(STDOUT_FILENO), diagnosticFd_(STDERR_FILENO) {}

WebKitSignInPlatform::~WebKitSignInPlatform() = default;

SignInApplication& WebKitSignInPlatform::sharedApplication() {
  if (!app_) {
    // From here on only the result line goes to the real standard output. WebKit's helper
    // processes inherit descriptors 1 and 2, and GTK, GLib and graphics drivers print warnings:
    // all of that goes to /dev/null, so the host reads one line and an empty standard error.
    std::fflush(stdout);
    keepSanitizerReportsVisible();
    // Kept for the one line that says the installation is broken (webViewModule).
    diagnosticFd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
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
  const webkit::WebViewModule* module = webViewModule();
  if (!module) return std::make_shared<UnavailableWindowSession>();
  return module->createSession(*app_, url, callbackURLScheme, sandbox_, std::move(completion));
}

const webkit::WebViewModule* WebKitSignInPlatform::webViewModule() {
  if (webViewLoaded_) return webView_;
  webViewLoaded_ = true;
  std::string reason;
  webView_ = openWebViewModule(reason);
  if (!webView_ && diagnosticFd_ >= 0) {
    std::string line = "portalkey: the sign-in window cannot open: " + reason;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    [[maybe_unused]] const ssize_t written = write(diagnosticFd_, line.data(), line.size());
  }
  return webView_;
}

}  // namespace platform
