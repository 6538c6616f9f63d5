#pragma once
// The WebKit window route is a module of its own, portalkey-webview.so beside the program, opened
// only when a sign-in takes that route: a sign-in in the user's browser then never maps WebKitGTK,
// JavaScriptCore and everything they load. The module has one C entry point, which answers a table:
// the interface revision and the build it comes from, checked before anything else in it is used,
// and the session factory. C++ types cross the boundary, so module and program must come from the
// same build; the check turns a stale module into a refused one rather than a crash.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sign_in_platform.h"
#include "platform/url.h"
#include "platform/webkit/session_host.h"
#include "platform/webkit/webkit_sandbox.h"

#ifndef DESKHAND_BUILD_VERSION
#error "DESKHAND_BUILD_VERSION comes from the build"
#endif

namespace platform::webkit {

inline constexpr const char* kWebViewModuleFile = "portalkey-webview.so";
inline constexpr const char* kWebViewEntryPoint = "deskhand_portalkey_webview";
// Raised whenever anything that crosses the boundary changes.
inline constexpr std::uint32_t kWebViewInterface = 1;
inline constexpr const char* kWebViewBuild = DESKHAND_BUILD_VERSION " " __VERSION__;

using CreateWindowSession = std::shared_ptr<WebAuthenticationSession> (*)(SessionHost& host, const Url& url,
                                                                         const std::string& callbackScheme,
                                                                         WebContentSandbox sandbox,
                                                                         WebAuthenticationCompletion completion);

struct WebViewModule {
  // These two stay first in every revision.
  std::uint32_t interface;
  const char* build;
  // A session that shows the page in a WebKit window (webkit_browser_session.h).
  CreateWindowSession createSession;
};

}  // namespace platform::webkit

extern "C" {
using DeskhandWebViewEntry = const platform::webkit::WebViewModule* (*)();
}
