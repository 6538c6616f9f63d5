#pragma once
// One sign-in in the user's default browser (see system_browser_sign_in.h).
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/browser/callback_relay.h"
#include "platform/sign_in_platform.h"
#include "platform/url.h"
#include "platform/webkit/session_outcome.h"
#include "platform/webkit/webkit_application.h"
#include "platform/webkit/webkit_sign_in.h"

namespace platform::browser {

class SystemBrowserSession final : public WebAuthenticationSession,
                                   public webkit::ActiveSession,
                                   public std::enable_shared_from_this<SystemBrowserSession> {
 public:
  SystemBrowserSession(WebKitSignInPlatform& windowPlatform, Url url, std::string callbackScheme,
                       WebAuthenticationCompletion completion);

  void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) override;
  // The user's browser keeps its own session, which is the point of this route; the window route
  // is ephemeral whatever is preferred.
  void setPrefersEphemeralWebBrowserSession(bool) override {}
  bool start() override;

  void end(std::optional<Url> callbackURL, std::optional<PlatformError> error) override;
  void endNow(std::optional<Url> callbackURL, std::optional<PlatformError> error) override;

 private:
  // The browser route is taken only when portalhop is the scheme's handler, the page is a web page,
  // there is a display, and no other sign-in waits for the same scheme.
  bool claimCallbackScheme();
  bool launchBrowser();
  bool openThroughPortal();
  // Listens for the portal's answer on the request object at path; "" stops listening.
  void watchPortalRequest(const std::string& path);
  // The browser did not start (or the portal did not hand the page to one): the window instead.
  void browserFailed();
  bool openThroughDefaultHandler();
  bool startWindowRoute();
  void showAnchor();
  void report();

  static gboolean onConnection(gint fd, GIOCondition condition, gpointer self);
  static void onBrowserLaunched(GDesktopAppInfo* info, GPid pid, gpointer self);
  static void onBrowserExited(GPid pid, gint status, gpointer self);
  static void onPortalResponse(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* signal, GVariant* parameters, gpointer self);
  static void onCancelClicked(GtkButton* button, gpointer self);
  static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);
  static void onWindowDestroyed(GtkWidget* window, gpointer self);

  WebKitSignInPlatform& windowPlatform_;
  webkit::Application& app_;
  const Url url_;
  const std::string callbackScheme_;
  WebAuthenticationCompletion completion_;
  std::weak_ptr<WebAuthenticationPresentationContextProvider> provider_;

  bool started_ = false;
  webkit::SessionOutcome outcome_;
  std::shared_ptr<SystemBrowserSession> keepAlive_;

  CallbackListener listener_;
  guint listenerSource_ = 0;
  gint64 launchedAt_ = 0;
  GDBusConnection* portalBus_ = nullptr;
  std::string portalRequest_;
  guint portalResponse_ = 0;
  GtkWidget* window_ = nullptr;
  // The window route, when the browser could not be started.
  std::shared_ptr<WebAuthenticationSession> windowRoute_;
};

}  // namespace platform::browser
