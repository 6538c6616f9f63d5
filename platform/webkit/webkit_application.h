#pragma once
// The application object of the WebKit sign-in platform: the GTK main loop as the event loop, a
// main queue served from it, the application's windows, and the two things that can end a sign-in
// from outside the browser window, a stop signal and the loss of the display.
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sign_in_platform.h"
#include "platform/webkit/session_host.h"

namespace platform::webkit {

// A window of the application: a GTK top-level, or a bare object where there is no display.
class ApplicationWindow final : public Window {
 public:
  explicit ApplicationWindow(GtkWidget* widget) : widget_(widget) {}
  GtkWidget* widget() const { return widget_; }

 private:
  GtkWidget* widget_;
};

class Application final : public SignInApplication, public SessionHost {
 public:
  // Catches the stop signals, opens the display when there is one (X11, directly or through
  // XWayland) and creates the main loop. Only one application may live in a process.
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool hasDisplay() const override { return hasDisplay_; }

  void setActivationPolicy(ActivationPolicy policy) override;
  void activate(bool ignoringOtherApps) override;
  void dispatchAsyncMain(std::function<void()> task) override;
  void run() override;
  std::vector<Window*> windows() override;
  Window* createWindow(const WindowSpec& wanted) override;
  void orderFrontRegardless(Window& window) override;
  // Stops the loop; touches neither the display nor WebKit, since it may be called while the
  // display connection is already gone.
  void terminate() override;

  Window* adoptWindow(GtkWidget* window) override;
  GtkWidget* widgetOf(Window* window) override;
  void setActiveSession(std::weak_ptr<ActiveSession> session) override { activeSession_ = std::move(session); }
  std::optional<PlatformError> takePendingStop() override;

  // From the X I/O error handler, which must not return: ends the session with a failure (or, when
  // none has started yet, lets the queued start find no display) and so ends the process.
  [[noreturn]] void displayLost();

  // From the GLib log writer, on any thread, for a message that GLib is about to make fatal (a
  // g_error of WebKit's, GTK's or GLib's, which would end the process with SIGTRAP): ends the
  // started session with a failure that carries the message. Returns only when there is no
  // session to end, or the main thread did not end it in time; the process then ends as before.
  void fatalLogMessage(const char* message);

 private:
  static gboolean onSignalPipe(gint fd, GIOCondition condition, gpointer self);
  static gboolean onQueuedTask(gpointer self);
  void stopRequested(int signalNumber);

  std::thread::id mainThread_ = std::this_thread::get_id();
  bool hasDisplay_ = false;
  GMainLoop* loop_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  guint queueSource_ = 0;
  std::vector<std::unique_ptr<ApplicationWindow>> windows_;
  std::weak_ptr<ActiveSession> activeSession_;
  std::optional<PlatformError> pendingStop_;
};

}  // namespace platform::webkit
