#pragma once
// One web authentication session: a browser window with an ephemeral WebKit view that shows the
// authorization page and ends the session when the page's main frame heads for the callback
// scheme (a navigation or a server redirect), or the page asks for a new window or popup there.
// A frame inside the page cannot end it. The callback URL is never loaded.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sign_in_platform.h"
#include "platform/url.h"
#include "platform/webkit/session_host.h"
#include "platform/webkit/webkit_sandbox.h"
#include "platform/webkit/session_outcome.h"

namespace platform::webkit {

class BrowserSession final : public WebAuthenticationSession,
                             public ActiveSession,
                             public std::enable_shared_from_this<BrowserSession> {
 public:
  BrowserSession(SessionHost& app, Url url, std::string callbackScheme, WebContentSandbox sandbox,
                 WebAuthenticationCompletion completion);

  void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) override;
  // Without effect: there is no shared system browser session on this desktop to join, so the
  // browser is ephemeral whatever is preferred.
  void setPrefersEphemeralWebBrowserSession(bool) override {}
  // False, before any window appears, when there is no display, the authorization URL is not
  // http or https, or the callback scheme is. Otherwise true; the outcome follows from the loop.
  bool start() override;

  // Decides the outcome, unless one is decided already, and reports it from the loop.
  void end(std::optional<Url> callbackURL, std::optional<PlatformError> error) override;
  // Decides the outcome the same way and reports it before returning, for callers that cannot
  // return to the loop. An outcome decided earlier and still queued is the one reported.
  void endNow(std::optional<Url> callbackURL, std::optional<PlatformError> error) override;

 private:
  void createBrowser();
  void present();
  // True when the URL has the callback scheme; the first such URL ends the session.
  bool catchCallback(std::string_view urlText);
  void report();

  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void onCallbackRequest(WebKitURISchemeRequest* request, gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onPageClose(WebKitWebView* view, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean onFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);
  static gboolean onRefuse(WebKitWebView* view, gpointer argument, gpointer self);
  static void onURIChanged(WebKitWebView* view, GParamSpec* property, gpointer self);
  static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static void onWindowDestroyed(GtkWidget* window, gpointer self);

  SessionHost& app_;
  const Url url_;
  const std::string callbackScheme_;
  const WebContentSandbox sandbox_;
  WebAuthenticationCompletion completion_;
  std::weak_ptr<WebAuthenticationPresentationContextProvider> provider_;

  bool started_ = false;
  SessionOutcome outcome_;
  // A started session lives until the process ends: GTK and WebKit call back into it by pointer.
  std::shared_ptr<BrowserSession> keepAlive_;

  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace platform::webkit
