#pragma once
// What a session needs of the application it runs in: its loop, its display, its windows and the
// stop signals. The WebKit window's session lives in a module of its own (webview_module.h) and the
// application in the program, so they meet only through these virtual calls: the module resolves
// no symbol of the program.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/sign_in_platform.h"

namespace platform::webkit {

// A started sign-in, as far as stop signals and the loss of the display are concerned: the browser
// window's session, or the session that waits for the user's own browser.
class ActiveSession {
 public:
  virtual ~ActiveSession() = default;
  virtual void end(std::optional<Url> callbackURL, std::optional<PlatformError> error) = 0;
  virtual void endNow(std::optional<Url> callbackURL, std::optional<PlatformError> error) = 0;
};

class SessionHost {
 public:
  virtual bool hasDisplay() const = 0;
  // The application's main queue (SignInApplication::dispatchAsyncMain).
  virtual void dispatchAsyncMain(std::function<void()> task) = 0;
  // The started session that stop signals and the loss of the display end.
  virtual void setActiveSession(std::weak_ptr<ActiveSession> session) = 0;
  // A stop signal that came before any session started; the next session to start ends with it.
  virtual std::optional<PlatformError> takePendingStop() = 0;
  // The session's window joins the application's windows, so that it is the first window the
  // presentation anchor finds.
  virtual Window* adoptWindow(GtkWidget* window) = 0;
  // The GTK window behind one of the application's windows; null for a bare one.
  virtual GtkWidget* widgetOf(Window* window) = 0;

 protected:
  ~SessionHost() = default;
};

}  // namespace platform::webkit
