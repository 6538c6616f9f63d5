// A client that does to the desktop what any X client may, at a scale no friendly one would, for
// panescout's hostile-peer tests:
//
//   hostile-peer stacking ENTRY ...
//       replaces the root's _NET_CLIENT_LIST_STACKING (bottom to top) with the windows the ENTRYs name,
//       in order: 0xID*N (that window N times) or bogus*N (N windows that do not exist)
//   hostile-peer fat-properties MEGABYTES 0xID ...
//       fills the properties panescout reads on each window, and the root's _NET_CURRENT_DESKTOP,
//       with MEGABYTES of items after the ones that count, so the listing must not change:
//       _NET_WM_WINDOW_TYPE NORMAL, _NET_WM_STATE without HIDDEN, _NET_WM_DESKTOP and
//       _GTK_FRAME_EXTENTS as they were (or 0), then junk
//   hostile-peer offer-list COUNT LINE [LINE ...]
//       owns CLIPBOARD and offers text/uri-list (TARGETS says so): COUNT lines, the LINEs over and
//       over ("{n}" in a LINE becomes the line's number), each ended by CRLF, written whole into the requestor's property (no INCR, as a
//       careless owner does; megabytes are appended piece by piece)
//
// The first two exit once the server has the properties ("done"); offer-list prints "ready" once
// it owns CLIPBOARD and serves until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* display;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "hostile-peer: %s\n", message.c_str());
  std::exit(64);
}

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

Atom atom(const char* name) { return XInternAtom(display, name, False); }

Window windowOf(const char* text) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(text, &end, 0);
  if (!end || *end || id == 0) fail(std::string("not a window: ") + text);
  return id;
}

// Property items for format 32 go to Xlib as longs.
void setItems(Window window, const char* name, Atom type, const std::vector<long>& items) {
  XChangeProperty(display, window, atom(name), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

std::vector<long> firstItems(Window window, const char* name, Atom type, long count) {
  Atom actual = None;
  int format = 0;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, atom(name), 0, count, False, type, &actual, &format, &got, &after, &data) ==
          Success &&
      actual == type && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + got);
  }
  if (data) XFree(data);
  return items;
}

void stacking(int argc, char** argv) {
  std::vector<long> windows;
  long bogus = 0x7e000000;  // far above the ids any client is given on a test server
  for (int i = 0; i < argc; ++i) {
    const std::string entry = argv[i];
    const auto star = entry.find('*');
    const long count = star == std::string::npos ? 1 : std::atol(entry.c_str() + star + 1);
    const std::string what = entry.substr(0, star);
    for (long k = 0; k < count; ++k) windows.push_back(what == "bogus" ? bogus++ : static_cast<long>(windowOf(what.c_str())));
  }
  setItems(DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, windows);
}

void fatProperties(int argc, char** argv) {
  if (argc < 1) fail("fat-properties MEGABYTES 0xID ...");
  const long junkItems = std::atol(argv[0]) * 1024 * 1024 / 4;
  auto padded = [&](std::vector<long> items, long junk) {
    items.resize(items.size() + static_cast<std::size_t>(junkItems), junk);
    return items;
  };
  const Window root = DefaultRootWindow(display);
  auto desktop = firstItems(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  if (!desktop.empty()) setItems(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, padded(desktop, 7));
  const long junkAtom = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
  for (int i = 1; i < argc; ++i) {
    const Window window = windowOf(argv[i]);
    setItems(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, padded({static_cast<long>(atom("_NET_WM_WINDOW_TYPE_NORMAL"))}, junkAtom));
    setItems(window, "_NET_WM_STATE", XA_ATOM, padded(firstItems(window, "_NET_WM_STATE", XA_ATOM, 64), junkAtom));
    auto onDesktop = firstItems(window, "_NET_WM_DESKTOP", XA_CARDINAL, 1);
    if (onDesktop.empty()) onDesktop = desktop.empty() ? std::vector<long>{0} : desktop;
    setItems(window, "_NET_WM_DESKTOP", XA_CARDINAL, padded(onDesktop, 7));
    auto shadow = firstItems(window, "_GTK_FRAME_EXTENTS", XA_CARDINAL, 4);
    shadow.resize(4, 0);
    setItems(window, "_GTK_FRAME_EXTENTS", XA_CARDINAL, padded(shadow, 1000));
  }
}

void offerList(int argc, char** argv) {
  if (argc < 2) fail("offer-list COUNT LINE ...");
  const long count = std::atol(argv[0]);
  std::string value;
  for (long k = 0; k < count; ++k) {
    std::string line = argv[1 + k % (argc - 1)];
    if (const auto at = line.find("{n}"); at != std::string::npos) line.replace(at, 3, std::to_string(k));
    value += line;
    value += "\r\n";
  }
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                      CWEventMask, &attributes);
  const Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), uriList = atom("text/uri-list");
  XChangeProperty(display, window, atom("_PEER_TIME"), XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  Time now = CurrentTime;
  for (XEvent event; now == CurrentTime;) {
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.window == window) now = event.xproperty.time;
  }
  XSetSelectionOwner(display, clipboard, window, now);
  if (XGetSelectionOwner(display, clipboard) != window) fail("could not take CLIPBOARD");
  say("ready");
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    if (request.target == targets) {
      const long offered[] = {static_cast<long>(targets), static_cast<long>(uriList)};
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.property = request.property;
    } else if (request.target == uriList) {
      // Piece by piece into one property: a value of any size, with no INCR to slow the reader.
      const std::size_t piece = 8 << 20;
      for (std::size_t at = 0; at == 0 || at < value.size(); at += piece) {
        const std::size_t size = std::min(piece, value.size() - at);
        XChangeProperty(display, request.requestor, request.property, uriList, 8,
                        at == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(value.data() + at), static_cast<int>(size));
      }
      reply.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: hostile-peer stacking ENTRY ... | fat-properties MEGABYTES 0xID ... | offer-list COUNT LINE ...");
  display = XOpenDisplay(nullptr);
  if (!display) fail("cannot open the display");
  const std::string mode = argv[1];
  if (mode == "stacking") stacking(argc - 2, argv + 2);
  else if (mode == "fat-properties") fatProperties(argc - 2, argv + 2);
  else if (mode == "offer-list") offerList(argc - 2, argv + 2);
  else fail("unknown mode: " + mode);
  XSync(display, False);
  say("done");
  XCloseDisplay(display);
  return 0;
}
