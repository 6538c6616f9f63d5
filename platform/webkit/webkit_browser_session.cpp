#include "platform/webkit/webkit_browser_session.h"

#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "platform/webkit/webkit_callback_url.h"
#include "platform/webkit/webkit_sandbox.h"
#include "platform/webkit/webkit_sign_in.h"

namespace platform::webkit {
namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 720;
constexpr const char* kWindowTitle = "Sign in";

PlatformError cancelled(const char* message) { return {kWebSignInCancelledCode, kWebKitSignInDomain, message}; }

PlatformError failed(std::int64_t code, std::string message) {
  return {code, kWebKitSignInDomain, std::move(message)};
}

// A response that the server wants saved rather than shown.
bool isAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

std::string requestURI(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// WebKit keeps the schemes of the URLs it hands over in lowercase.
std::string asciiLowercase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return text;
}

}  // namespace

BrowserSession::BrowserSession(SessionHost& app, Url url, std::string callbackScheme, WebContentSandbox sandbox,
                               WebAuthenticationCompletion completion)
    : app_(app),
      url_(std::move(url)),
      callbackScheme_(std::move(callbackScheme)),
      sandbox_(sandbox),
      completion_(std::move(completion)) {}

void BrowserSession::setPresentationContextProvider(
    std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) {
  provider_ = std::move(provider);
}

bool BrowserSession::start() {
  if (started_) return false;
  if (!isWebURL(url_.absoluteString()) || isRefusedCallbackScheme(callbackScheme_) || !app_.hasDisplay()) return false;
  started_ = true;
  keepAlive_ = shared_from_this();
  app_.setActiveSession(weak_from_this());

  if (auto stop = app_.takePendingStop()) {
    end(std::nullopt, std::move(stop));
    return true;
  }
  if (sandbox_ == WebContentSandbox::required) {
    const SandboxProbe probe = probeSandbox();
    if (!probe.usable) {
      std::string reason = probe.reason;
      while (!reason.empty() && reason.back() == '.') reason.pop_back();
      end(std::nullopt, failed(kWebSignInSandboxUnavailableCode,
                               "The web content sandbox (bubblewrap) cannot start on this system: " + reason + "."));
      return true;
    }
  }
  createBrowser();
  present();
  webkit_web_view_load_uri(view_, url_.absoluteString().c_str());
  return true;
}

void BrowserSession::createBrowser() {
  // Ephemeral: cookies, caches and website data live in memory and go with the process.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context_, sandbox_ == WebContentSandbox::required);
  // A navigation to the callback is let through to this handler, which loads nothing: only then
  // do the main frame's load signals show whether it was the page itself or a frame inside it.
  if (!schemeOf(callbackScheme_ + ":").empty())
    webkit_web_context_register_uri_scheme(context_, asciiLowercase(callbackScheme_).c_str(),
                                           &BrowserSession::onCallbackRequest, this, nullptr);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context_, "download-started", G_CALLBACK(&BrowserSession::onDownloadStarted), this);

  // Popups may open without a click: any that is not the callback is refused anyway, and some
  // sign-ins end by opening the callback in a new window.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings, nullptr));
  g_object_unref(settings);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&BrowserSession::onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&BrowserSession::onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&BrowserSession::onLoadFailed), this);
  g_signal_connect(view_, "create", G_CALLBACK(&BrowserSession::onCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(&BrowserSession::onPageClose), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&BrowserSession::onWebProcessTerminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&BrowserSession::onPermissionRequest), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(&BrowserSession::onFileChooser), this);
  g_signal_connect(view_, "print", G_CALLBACK(&BrowserSession::onRefuse), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(&BrowserSession::onRefuse), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&BrowserSession::onURIChanged), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&BrowserSession::onDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&BrowserSession::onWindowDestroyed), this);
}

void BrowserSession::present() {
  // The browser window is the application's first window, so it is the anchor the runner names.
  Window* own = app_.adoptWindow(window_);
  Window* anchor = nullptr;
  if (auto provider = provider_.lock()) anchor = provider->presentationAnchor(*this);
  if (anchor && anchor != own) {
    if (GtkWidget* other = app_.widgetOf(anchor)) gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(other));
  }
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

bool BrowserSession::catchCallback(std::string_view urlText) {
  if (!isCallback(urlText, callbackScheme_)) return false;
  if (auto url = callbackURL(urlText))
    end(std::move(url), std::nullopt);
  else
    end(std::nullopt,
        failed(kWebSignInUnreadableCallbackCode, "The sign-in ended at a callback address that cannot be read."));
  return true;
}

void BrowserSession::end(std::optional<Url> callbackURL, std::optional<PlatformError> error) {
  if (outcome_.decide(std::move(callbackURL), std::move(error)))
    app_.dispatchAsyncMain([self = shared_from_this()] { self->report(); });
}

void BrowserSession::endNow(std::optional<Url> callbackURL, std::optional<PlatformError> error) {
  outcome_.decide(std::move(callbackURL), std::move(error));
  report();
}

void BrowserSession::report() {
  if (outcome_.takeReport()) completion_(outcome_.url(), outcome_.error());
}

gboolean BrowserSession::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* session = static_cast<BrowserSession*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Server redirects come here too, as navigation actions, for every frame alike: WebKit does
      // not say which frame a navigation is for. A navigation to the callback goes on to our own
      // handler, and the main frame's load signals catch it there; a new window is a page of its
      // own, so a request for one at the callback ends the session here.
      const std::string uri = requestURI(
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      bool allowed = false;
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        session->catchCallback(uri);
      else if (isCallback(uri, session->callbackScheme_))
        allowed = !session->outcome_.decided();
      else
        allowed = !session->outcome_.decided() && mayNavigate(uri);
      if (allowed)
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // WebKit would save what it cannot show; nothing is saved here.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
          isAttachment(webkit_response_policy_decision_get_response(response))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void BrowserSession::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // These signals are the main frame's alone: its address is the callback as soon as the load
  // starts or a redirect takes it there.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri) static_cast<BrowserSession*>(self)->catchCallback(uri);
}

gboolean BrowserSession::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
  if (uri) static_cast<BrowserSession*>(self)->catchCallback(uri);
  return FALSE;
}

void BrowserSession::onCallbackRequest(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the callback is not loaded");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

GtkWidget* BrowserSession::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // No popup window is ever opened; one that heads for the callback ends the session.
  static_cast<BrowserSession*>(self)->catchCallback(requestURI(action));
  return nullptr;
}

void BrowserSession::onPageClose(WebKitWebView*, gpointer self) {
  static_cast<BrowserSession*>(self)->end(std::nullopt, cancelled("The page closed the sign-in window."));
}

void BrowserSession::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  const char* message = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "The sign-in page used too much memory and was stopped."
                            : "The process showing the sign-in page ended unexpectedly.";
  static_cast<BrowserSession*>(self)->end(std::nullopt, failed(kWebSignInWebProcessEndedCode, message));
}

void BrowserSession::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Before WebKit has chosen a destination: nothing reaches the disk.
  webkit_download_cancel(download);
}

gboolean BrowserSession::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean BrowserSession::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean BrowserSession::onRefuse(WebKitWebView*, gpointer, gpointer) { return TRUE; }

void BrowserSession::onURIChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  // The title names the site the user is signing in to, the one thing an address bar would tell.
  auto* session = static_cast<BrowserSession*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  const std::string title = host && *host ? std::string(kWindowTitle) + " \u2013 " + host : kWindowTitle;
  gtk_window_set_title(GTK_WINDOW(session->window_), title.c_str());
  if (parsed) g_uri_unref(parsed);
}

gboolean BrowserSession::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<BrowserSession*>(self)->end(std::nullopt, cancelled("The user closed the sign-in window."));
  return TRUE;  // the window stays until the process ends with the outcome
}

void BrowserSession::onWindowDestroyed(GtkWidget*, gpointer self) {
  // We never destroy the window ourselves: only another client can have done it.
  static_cast<BrowserSession*>(self)->end(std::nullopt, cancelled("The sign-in window was closed."));
}

}  // namespace platform::webkit
