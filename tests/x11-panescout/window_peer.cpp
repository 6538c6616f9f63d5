// Top-level windows for panescout's window-list tests, described on the command line, one
// argument per window:
//
//   window-peer "NAME WxH [at=X,Y] [type=TYPE] [hidden] [gtk=L,R,T,B] [undecorated] [border=N]" ...
//
//   type=TYPE     _NET_WM_WINDOW_TYPE_<TYPE> (NORMAL, DIALOG, DOCK, DESKTOP, UTILITY, ...)
//   hidden        _NET_WM_STATE_HIDDEN set by the client itself (for desktops without a manager)
//   gtk=L,R,T,B   _GTK_FRAME_EXTENTS, as a client that draws its own shadows sets it
//   undecorated   asks the window manager for no decorations (_MOTIF_WM_HINTS)
//   border=N      an X border of N pixels
//
// Maps them in order, then prints "window NAME 0xID" for each and "ready" once every window has
// been mapped, and keeps them until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct WindowPlan {
  std::string name;
  unsigned width = 200, height = 100;
  bool positioned = false;
  int x = 0, y = 0;
  std::string type;
  bool hidden = false, undecorated = false;
  std::vector<long> gtk;
  unsigned border = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "window-peer: %s\n", message.c_str());
  std::exit(64);
}

WindowPlan parse(const std::string& text) {
  std::istringstream in(text);
  WindowPlan plan;
  std::string size;
  if (!(in >> plan.name >> size) || std::sscanf(size.c_str(), "%ux%u", &plan.width, &plan.height) != 2)
    fail("bad window: " + text);
  std::string word;
  while (in >> word) {
    if (word.rfind("at=", 0) == 0) {
      plan.positioned = std::sscanf(word.c_str() + 3, "%d,%d", &plan.x, &plan.y) == 2;
    } else if (word.rfind("type=", 0) == 0) {
      plan.type = word.substr(5);
    } else if (word == "hidden") {
      plan.hidden = true;
    } else if (word == "undecorated") {
      plan.undecorated = true;
    } else if (word.rfind("gtk=", 0) == 0) {
      long l, r, t, b;
      if (std::sscanf(word.c_str() + 4, "%ld,%ld,%ld,%ld", &l, &r, &t, &b) != 4) fail("bad gtk=: " + word);
      plan.gtk = {l, r, t, b};
    } else if (word.rfind("border=", 0) == 0) {
      plan.border = static_cast<unsigned>(std::atoi(word.c_str() + 7));
    } else {
      fail("unknown word: " + word);
    }
  }
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) fail("cannot open the display");
  auto atom = [&](const std::string& name) { return XInternAtom(display, name.c_str(), False); };
  std::vector<WindowPlan> plans;
  for (int i = 1; i < argc; ++i) plans.push_back(parse(argv[i]));

  std::vector<Window> windows;
  for (const auto& plan : plans) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.border_pixel = BlackPixel(display, DefaultScreen(display));
    const Window window = XCreateWindow(display, DefaultRootWindow(display), plan.x, plan.y, plan.width, plan.height,
                                        plan.border, CopyFromParent, InputOutput, CopyFromParent,
                                        CWEventMask | CWBackPixel | CWBorderPixel, &attributes);
    XStoreName(display, window, plan.name.c_str());
    XSizeHints hints{};
    hints.flags = PSize | (plan.positioned ? USPosition : 0);
    hints.x = plan.x;
    hints.y = plan.y;
    hints.width = static_cast<int>(plan.width);
    hints.height = static_cast<int>(plan.height);
    XSetWMNormalHints(display, window, &hints);
    if (!plan.type.empty()) {
      const long type = static_cast<long>(atom("_NET_WM_WINDOW_TYPE_" + plan.type));
      XChangeProperty(display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (plan.hidden) {
      const long state = static_cast<long>(atom("_NET_WM_STATE_HIDDEN"));
      XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&state), 1);
    }
    if (!plan.gtk.empty()) {
      XChangeProperty(display, window, atom("_GTK_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(plan.gtk.data()), 4);
    }
    if (plan.undecorated) {
      const long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
      XChangeProperty(display, window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(motif), 5);
    }
    XMapWindow(display, window);
    windows.push_back(window);
  }

  std::vector<bool> mapped(windows.size(), false);
  std::size_t left = windows.size();
  while (left > 0) {
    // A window manager that is still starting can drop a map request; asking again is harmless.
    XFlush(display);
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display) && poll(&entry, 1, 1000) == 0) {
      for (std::size_t i = 0; i < windows.size(); ++i)
        if (!mapped[i]) XMapWindow(display, windows[i]);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (windows[i] == event.xmap.window && !mapped[i]) {
        mapped[i] = true;
        --left;
      }
    }
  }
  XSync(display, False);
  for (std::size_t i = 0; i < windows.size(); ++i) std::printf("window %s 0x%lx\n", plans[i].name.c_str(), windows[i]);
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
