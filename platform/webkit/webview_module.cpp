// The entry point of portalkey-webview.so (webview_module.h).
#include "platform/webkit/webview_module.h"

#include "platform/webkit/webkit_browser_session.h"

namespace {

// Builds a BrowserSession over the host and moves the completion in. The signature matches
// CreateWindowSession, so the function can sit in the module table.
std::shared_ptr<platform::WebAuthenticationSession> createSession(platform::webkit::SessionHost& host,
                                                                  const platform::Url& url,
                                                                  const std::string& callbackScheme,
                                                                  platform::webkit::WebContentSandbox sandbox,
                                                                  platform::WebAuthenticationCompletion completion) {
  return std::make_shared<platform::webkit::BrowserSession>(host, url, callbackScheme, sandbox, std::move(completion));
}

// The table is constexpr with static storage, so the pointer handed out stays valid while the
// module is loaded. The program compares its interface and build fields with its own before using
// createSession.
constexpr platform::webkit::WebViewModule kModule{platform::webkit::kWebViewInterface,
                                                  platform::webkit::kWebViewBuild, &createSession};

}  // namespace

// C linkage and default visibility keep this name unmangled and exported, so dlsym can find it by
// the string in kWebViewEntryPoint.
extern "C" __attribute__((visibility("default"))) const platform::webkit::WebViewModule* deskhand_portalkey_webview() {
  return &kModule;
}
