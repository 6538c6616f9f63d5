#include "platform/webkit/webkit_application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include <glib-unix.h>

#include "platform/webkit/webkit_sign_in.h"

// Last: Xlib's macros (None, Status, True) must not reach the other headers.
#include <gdk/gdkx.h>

namespace platform::webkit {
namespace {

// The signals whose default is to end the process. Each ends the session as a cancellation, so
// that the host still gets its one line. Left alone: SIGKILL and SIGSTOP (they cannot be caught),
// SIGUSR1 and SIGXCPU (WebKit's JavaScript engine suspends threads with them), SIGPROF (profilers),
// SIGPIPE (ignored by the program) and the faults, after which nothing can be trusted.
constexpr int kStopSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT,   SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGXFSZ, SIGPWR, SIGSTKFLT, SIGIO};

Application* liveApplication = nullptr;
int signalPipe[2] = {-1, -1};

void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Nothing else is safe in a signal handler; the main loop does the rest.
  [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

std::string signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGPWR: return "SIGPWR";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGIO: return "SIGIO";
    default: return "signal " + std::to_string(signalNumber);
  }
}

int onDisplayIOError(Display*) {
  if (liveApplication) liveApplication->displayLost();
  _exit(4);
}

XErrorHandler gdkErrorHandler = nullptr;

// GDK takes any X error it did not expect (one outside its error traps, which install a handler of
// their own while they last) for fatal and ends the process with _exit, without a result line.
// Such errors come up in normal use: a window of ours that another client destroys while GDK still
// draws on it, a GL drawable going away under WebKit's compositor. None of them ends the sign-in
// here: the page goes on, a destroyed window is reported by its DestroyNotify as the window being
// closed, and a lost connection by the I/O error handler. Errors on X connections other than GDK's
// (graphics drivers open their own) stay GDK's business, which is a warning.
int onDisplayError(Display* display, XErrorEvent* error) {
  if (gdk_x11_lookup_xdisplay(display)) return 0;
  return gdkErrorHandler ? gdkErrorHandler(display, error) : 0;
}

// GLib ends the process with a breakpoint trap after writing a fatal message, WebKit's g_error calls
// among them (seen when starting its helper processes under load); the writer sees the message
// first and turns it into the sign-in's failure.
GLogWriterOutput onLogMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) && liveApplication) {
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i)
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
        message = static_cast<const char*>(fields[i].value);
    liveApplication->fatalLogMessage(message);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

void installStopSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int signalNumber : kStopSignals) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // A signal that whoever started us chose to ignore (nohup, a background job) stays ignored.
    // One that another part of the process already handles is theirs.
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

Application::Application() {
  liveApplication = this;
  installStopSignals();
  g_log_set_writer_func(&onLogMessage, nullptr, nullptr);

  // No files of our own: GPU drivers would otherwise keep compiled shaders in the user's cache. The
  // helper processes inherit the environment, so this holds for them too.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
  setenv("__GL_SHADER_DISK_CACHE", "0", 1);

  // X11 only (XWayland on a Wayland desktop): a lost X connection can be caught below, while GDK's
  // Wayland backend ends the process on its own without a word.
  gdk_set_allowed_backends("x11");
  hasDisplay_ = gtk_init_check(nullptr, nullptr);
  if (hasDisplay_) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      gdkErrorHandler = XSetErrorHandler(onDisplayError);
      XSetIOErrorHandler(onDisplayIOError);  // GDK's own handler would _exit without a result line
    } else {
      hasDisplay_ = false;
    }
  }

  loop_ = g_main_loop_new(nullptr, FALSE);
  if (signalPipe[0] >= 0) g_unix_fd_add(signalPipe[0], G_IO_IN, &Application::onSignalPipe, this);
}

Application::~Application() {
  if (liveApplication == this) liveApplication = nullptr;
}

void Application::setActivationPolicy(ActivationPolicy) {
  // An accessory has no presence of its own on a Linux desktop beyond its windows.
}

void Application::activate(bool) {
  // Focus goes to the browser window when it is presented; there is nothing to activate before.
}

void Application::dispatchAsyncMain(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  if (queueSource_ == 0) queueSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &Application::onQueuedTask, this, nullptr);
}

gboolean Application::onQueuedTask(gpointer self) {
  auto* app = static_cast<Application*>(self);
  if (!app->tasks_.empty()) {
    auto task = std::move(app->tasks_.front());
    app->tasks_.pop_front();
    task();
  }
  if (app->tasks_.empty()) {
    app->queueSource_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void Application::run() { g_main_loop_run(loop_); }

std::vector<Window*> Application::windows() {
  std::vector<Window*> out;
  for (const auto& window : windows_) out.push_back(window.get());
  return out;
}

Window* Application::createWindow(const WindowSpec& wanted) {
  GtkWidget* widget = nullptr;
  if (hasDisplay_) {
    widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(widget), wanted.styleMask != kBorderlessWindowStyle);
    gtk_window_set_default_size(GTK_WINDOW(widget), std::max(1, static_cast<int>(wanted.contentRect.width)),
                                std::max(1, static_cast<int>(wanted.contentRect.height)));
    gtk_window_move(GTK_WINDOW(widget), static_cast<int>(wanted.contentRect.x), static_cast<int>(wanted.contentRect.y));
  }
  windows_.push_back(std::make_unique<ApplicationWindow>(widget));
  return windows_.back().get();
}

void Application::orderFrontRegardless(Window& window) {
  auto* own = dynamic_cast<ApplicationWindow*>(&window);
  if (!own || !own->widget()) return;
  gtk_widget_show_all(own->widget());
  gtk_window_present(GTK_WINDOW(own->widget()));
}

void Application::terminate() {
  if (loop_) g_main_loop_quit(loop_);
}

Window* Application::adoptWindow(GtkWidget* window) {
  windows_.push_back(std::make_unique<ApplicationWindow>(window));
  return windows_.back().get();
}

GtkWidget* Application::widgetOf(Window* window) {
  auto* own = dynamic_cast<ApplicationWindow*>(window);
  return own ? own->widget() : nullptr;
}

std::optional<PlatformError> Application::takePendingStop() { return std::exchange(pendingStop_, std::nullopt); }

gboolean Application::onSignalPipe(gint fd, GIOCondition, gpointer self) {
  unsigned char received[16];
  ssize_t n;
  while ((n = read(fd, received, sizeof received)) > 0)
    for (ssize_t i = 0; i < n; ++i) static_cast<Application*>(self)->stopRequested(received[i]);
  return G_SOURCE_CONTINUE;
}

void Application::stopRequested(int signalNumber) {
  PlatformError error{kWebSignInCancelledCode, kWebKitSignInDomain,
                      std::string("The sign-in was stopped by ") + signalName(signalNumber) + "."};
  if (auto session = activeSession_.lock()) {
    session->end(std::nullopt, std::move(error));
  } else if (!pendingStop_) {
    pendingStop_ = std::move(error);
  }
}

void Application::fatalLogMessage(const char* message) {
  char* valid = g_utf8_make_valid(message ? message : "", -1);
  std::string text = g_strstrip(valid);
  g_free(valid);
  while (!text.empty() && text.back() == '.') text.pop_back();
  PlatformError error{kWebSignInInternalErrorCode, kWebKitSignInDomain,
                      "The sign-in stopped on an internal error: " + (text.empty() ? std::string("no reason given") : text) + "."};
  if (std::this_thread::get_id() == mainThread_) {
    // Reporting ends the process; this returns only when there was nothing (more) to report.
    if (auto session = activeSession_.lock()) session->endNow(std::nullopt, std::move(error));
    return;
  }
  if (activeSession_.expired()) return;
  // Another thread: the main loop reports, and this thread stays out of GLib's trap meanwhile.
  auto* pending = new PlatformError(std::move(error));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        std::unique_ptr<PlatformError> failure(static_cast<PlatformError*>(data));
        if (liveApplication)
          if (auto session = liveApplication->activeSession_.lock()) session->endNow(std::nullopt, *failure);
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
  g_usleep(10 * G_USEC_PER_SEC);
}

void Application::displayLost() {
  hasDisplay_ = false;
  PlatformError error{kWebSignInDisplayLostCode, kWebKitSignInDomain, "The connection to the display was lost."};
  // Xlib ends the process as soon as this handler returns, so the outcome is reported right here
  // rather than from the loop.
  if (auto session = activeSession_.lock()) session->endNow(std::nullopt, error);
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
  if (auto session = activeSession_.lock()) session->endNow(std::nullopt, error);
  // Only reached when no sign-in was under way or queued to start.
  _exit(4);
}

}  // namespace platform::webkit
