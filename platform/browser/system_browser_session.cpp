#include "platform/browser/system_browser_session.h"

#include <glib-unix.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/browser/scheme_handler.h"
#include "platform/browser/system_browser_sign_in.h"
#include "platform/webkit/webkit_callback_url.h"

namespace platform::browser {
namespace {

constexpr const char* kWindowTitle = "Sign in";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
const std::string kPortalRequestFolder = "/org/freedesktop/portal/desktop/request/";

}  // namespace

// Set when the GDK_GL setting is ours rather than the user's: the browser does not get it.
bool clearGLSettingForBrowser = false;

namespace {
// A browser that ends unsuccessfully this soon after it was started did not start at all; one that
// the user closes later leaves the sign-in waiting, as the user may open it again.
constexpr gint64 kFailedStartMicroseconds = 5 * G_USEC_PER_SEC;

PlatformError cancelled(const char* message) {
  return {kWebSignInCancelledCode, kSystemBrowserSignInDomain, message};
}

std::string hostOf(const Url& url) {
  GUri* parsed = g_uri_parse(url.absoluteString().c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  std::string out = host ? host : "";
  if (parsed) g_uri_unref(parsed);
  return out;
}

}  // namespace

SystemBrowserSession::SystemBrowserSession(WebKitSignInPlatform& windowPlatform, Url url, std::string callbackScheme,
                                           WebAuthenticationCompletion completion)
    : windowPlatform_(windowPlatform),
      app_(windowPlatform.application()),
      url_(std::move(url)),
      callbackScheme_(std::move(callbackScheme)),
      completion_(std::move(completion)) {}

void SystemBrowserSession::setPresentationContextProvider(
    std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) {
  provider_ = std::move(provider);
}

bool SystemBrowserSession::start() {
  if (started_) return false;
  // A web scheme as the callback would make every page the callback: no route starts.
  if (webkit::isRefusedCallbackScheme(callbackScheme_)) return false;
  if (!webkit::isWebURL(url_.absoluteString()) || !app_.hasDisplay() || !claimCallbackScheme())
    return startWindowRoute();
  started_ = true;
  keepAlive_ = shared_from_this();
  app_.setActiveSession(weak_from_this());
  if (auto stop = app_.takePendingStop()) {
    end(std::nullopt, std::move(stop));
    return true;
  }
  if (!launchBrowser()) {
    listener_.close();
    started_ = false;
    keepAlive_.reset();
    return startWindowRoute();
  }
  listenerSource_ = g_unix_fd_add(listener_.fd(), G_IO_IN, &SystemBrowserSession::onConnection, this);
  showAnchor();
  return true;
}

bool SystemBrowserSession::claimCallbackScheme() {
  if (!defaultHandlerIsHelper(callbackScheme_)) return false;
  const char* runtimeDir = g_getenv("XDG_RUNTIME_DIR");
  // Busy: another sign-in already waits for this scheme. A callback could not be told apart
  // between the two, so this one takes the window, where its callback never leaves the process.
  return runtimeDir && listener_.listen(runtimeDir, callbackScheme_) == CallbackListener::Claim::listening;
}

bool SystemBrowserSession::launchBrowser() {
  launchedAt_ = g_get_monotonic_time();
  return openThroughPortal() || openThroughDefaultHandler();
}

bool SystemBrowserSession::openThroughPortal() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool running = false;
  if (GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kPortal),
                                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                    nullptr)) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    running = has;
    g_variant_unref(owned);
  }
  if (!running) {
    g_object_unref(bus);
    return false;
  }
  // The portal answers later, with a Response signal from a request object whose path follows
  // from our name on the bus and a token of ours: subscribed before the call, so that an answer
  // cannot come before we listen.
  const std::string token = "deskhand_portalkey_" + std::to_string(getpid());
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) + 1 : "";
  for (char& c : sender)
    if (c == '.') c = '_';
  portalBus_ = bus;
  watchPortalRequest(kPortalRequestFolder + sender + "/" + token);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI", "OpenURI",
      g_variant_new("(ssa{sv})", "", url_.absoluteString().c_str(), &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (!reply) {
    // The portal's own error: a failed launch.
    watchPortalRequest("");
    return false;
  }
  const char* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // A portal that does not follow the token names the request object itself.
  if (handle && portalRequest_ != handle) watchPortalRequest(handle);
  g_variant_unref(reply);
  return true;
}

void SystemBrowserSession::watchPortalRequest(const std::string& path) {
  if (portalResponse_) g_dbus_connection_signal_unsubscribe(portalBus_, portalResponse_);
  portalResponse_ = 0;
  portalRequest_ = path;
  if (!path.empty())
    portalResponse_ = g_dbus_connection_signal_subscribe(
        portalBus_, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        &SystemBrowserSession::onPortalResponse, this, nullptr);
}

void SystemBrowserSession::onPortalResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                            GVariant* parameters, gpointer self) {
  auto* session = static_cast<SystemBrowserSession*>(self);
  session->watchPortalRequest("");
  guint32 response = 2;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(parameters, "(u@a{sv})", &response, nullptr);
  // 0: the page was handed to a browser. 1 (the user dismissed the portal's choice of application)
  // and 2 (anything else) leave the page unopened: as after an error for the call, GIO's default
  // handler is next, and the window when that cannot start a browser either.
  if (response == 0 || session->outcome_.decided() || session->windowRoute_) return;
  session->launchedAt_ = g_get_monotonic_time();
  if (!session->openThroughDefaultHandler()) session->browserFailed();
}

bool SystemBrowserSession::openThroughDefaultHandler() {
  const std::string scheme(webkit::schemeOf(url_.absoluteString()));
  GAppInfo* browser = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!browser) return false;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  // Settings of our own process that are not the browser's business.
  for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "__GL_SHADER_DISK_CACHE"})
    g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context), name);
  if (clearGLSettingForBrowser) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context), "GDK_GL");
  GList uris{const_cast<char*>(url_.absoluteString().c_str()), nullptr, nullptr};
  bool launched;
  if (G_IS_DESKTOP_APP_INFO(browser)) {
    // Not reaped by GLib: a browser that fails at once sends the sign-in to the window instead.
    launched = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(browser), &uris, G_APP_LAUNCH_CONTEXT(context),
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &SystemBrowserSession::onBrowserLaunched, this, nullptr);
  } else {
    launched = g_app_info_launch_uris(browser, &uris, G_APP_LAUNCH_CONTEXT(context), nullptr);
  }
  g_object_unref(context);
  g_object_unref(browser);
  return launched;
}

void SystemBrowserSession::onBrowserLaunched(GDesktopAppInfo*, GPid pid, gpointer self) {
  g_child_watch_add(pid, &SystemBrowserSession::onBrowserExited, self);
}

void SystemBrowserSession::onBrowserExited(GPid pid, gint status, gpointer self) {
  g_spawn_close_pid(pid);
  auto* session = static_cast<SystemBrowserSession*>(self);
  const bool failedAtOnce = !g_spawn_check_wait_status(status, nullptr) &&
                            g_get_monotonic_time() - session->launchedAt_ < kFailedStartMicroseconds;
  if (failedAtOnce) session->browserFailed();
}

void SystemBrowserSession::browserFailed() {
  if (outcome_.decided() || windowRoute_) return;
  if (listenerSource_) g_source_remove(listenerSource_);
  listenerSource_ = 0;
  listener_.close();
  if (window_) gtk_widget_hide(window_);
  if (!startWindowRoute())
    end(std::nullopt, PlatformError{kBrowserUnavailableCode, kSystemBrowserSignInDomain,
                                    "The browser could not be started and the sign-in window cannot open."});
}

bool SystemBrowserSession::startWindowRoute() {
  // The window's session reports straight to our completion; this session steps aside.
  windowRoute_ = windowPlatform_.createSession(url_, callbackScheme_, completion_);
  windowRoute_->setPresentationContextProvider(provider_);
  windowRoute_->setPrefersEphemeralWebBrowserSession(false);
  return windowRoute_->start();
}

void SystemBrowserSession::showAnchor() {
  const std::string host = hostOf(url_);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), host.empty() ? kWindowTitle : (std::string(kWindowTitle) + " \u2013 " + host).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 380, 150);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  GtkWidget* site = gtk_label_new(nullptr);
  char* markup = g_markup_printf_escaped("<b>%s</b>", host.empty() ? url_.absoluteString().c_str() : host.c_str());
  gtk_label_set_markup(GTK_LABEL(site), markup);
  g_free(markup);
  gtk_label_set_selectable(GTK_LABEL(site), FALSE);
  GtkWidget* hint = gtk_label_new("Continue in your browser to sign in.");
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_container_add(GTK_CONTAINER(buttons), cancel);
  gtk_box_pack_start(GTK_BOX(box), site, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_set_can_default(cancel, TRUE);
  gtk_window_set_default(GTK_WINDOW(window_), cancel);
  gtk_window_set_focus(GTK_WINDOW(window_), cancel);

  g_signal_connect(cancel, "clicked", G_CALLBACK(&SystemBrowserSession::onCancelClicked), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&SystemBrowserSession::onDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&SystemBrowserSession::onWindowDestroyed), this);

  // Our window is the application's first, so it is the anchor the runner names.
  Window* own = app_.adoptWindow(window_);
  Window* anchor = nullptr;
  if (auto provider = provider_.lock()) anchor = provider->presentationAnchor(*this);
  if (anchor && anchor != own) {
    auto* other = dynamic_cast<webkit::ApplicationWindow*>(anchor);
    if (other && other->widget()) gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(other->widget()));
  }
  // Shown without taking the focus from the browser the user is about to sign in with.
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  gtk_widget_show_all(window_);
}

gboolean SystemBrowserSession::onConnection(gint, GIOCondition, gpointer self) {
  auto* session = static_cast<SystemBrowserSession*>(self);
  // A refused hand-over (another user, another scheme, too long) leaves the sign-in waiting.
  auto text = session->listener_.acceptOne();
  if (!text) return G_SOURCE_CONTINUE;
  session->listenerSource_ = 0;
  if (auto url = webkit::callbackURL(*text))
    session->end(std::move(url), std::nullopt);
  else
    session->end(std::nullopt, PlatformError{kWebSignInUnreadableCallbackCode, kSystemBrowserSignInDomain,
                                             "The sign-in ended at a callback address that cannot be read."});
  return G_SOURCE_REMOVE;
}

void SystemBrowserSession::end(std::optional<Url> callbackURL, std::optional<PlatformError> error) {
  if (outcome_.decide(std::move(callbackURL), std::move(error)))
    app_.dispatchAsyncMain([self = shared_from_this()] { self->report(); });
}

void SystemBrowserSession::endNow(std::optional<Url> callbackURL, std::optional<PlatformError> error) {
  outcome_.decide(std::move(callbackURL), std::move(error));
  report();
}

void SystemBrowserSession::report() {
  if (!outcome_.takeReport()) return;
  // No callback is taken after the outcome, and the socket does not outlive the process.
  listener_.close();
  completion_(outcome_.url(), outcome_.error());
}

void SystemBrowserSession::onCancelClicked(GtkButton*, gpointer self) {
  static_cast<SystemBrowserSession*>(self)->end(std::nullopt, cancelled("The user cancelled the sign-in."));
}

gboolean SystemBrowserSession::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<SystemBrowserSession*>(self)->end(std::nullopt, cancelled("The user closed the sign-in window."));
  return TRUE;
}

void SystemBrowserSession::onWindowDestroyed(GtkWidget*, gpointer self) {
  static_cast<SystemBrowserSession*>(self)->end(std::nullopt, cancelled("The sign-in window was closed."));
}

}  // namespace platform::browser

namespace platform {

void SystemBrowserSignInPlatform::expectCallbackScheme(const std::string& scheme) {
  if (browser::defaultHandlerIsHelper(scheme) && !g_getenv("GDK_GL")) {
    g_setenv("GDK_GL", "disable", TRUE);
    browser::clearGLSettingForBrowser = true;
  }
}

std::shared_ptr<WebAuthenticationSession> SystemBrowserSignInPlatform::createSession(
    const Url& url, const std::string& callbackURLScheme, WebAuthenticationCompletion completion) {
  return std::make_shared<browser::SystemBrowserSession>(window_, url, callbackURLScheme, std::move(completion));
}

}  // namespace platform
