// The other side of panescout's clipboard in the tests, written against Xlib directly so that it
// can behave as the tests need:
//
//   clipboard-peer silent-owner
//       owns CLIPBOARD and never answers a request
//   clipboard-peer manager [--never-answer]
//       owns CLIPBOARD_MANAGER; on SAVE_TARGETS prints the targets it was asked to save, reads each
//       from CLIPBOARD and prints it, then reports the save done (or, with --never-answer, stays
//       silent)
//   clipboard-peer vanish TARGET
//       asks for CLIPBOARD as TARGET and disconnects at once, so the answer goes to a window that
//       no longer exists
//   clipboard-peer read TARGET [--stall-seconds N | --slow-seconds N]
//       reads CLIPBOARD as TARGET and tells whether the owner sent it by INCR and in how many
//       pieces. With --stall-seconds it stops after the first piece, waits, asks for the next one
//       and reports whether it still came; with --slow-seconds it waits after the first piece and
//       then reads the rest to the end, as a slow paste does
//
// Lines on standard output, flushed at once:
//   ready                        the selection is owned (owner and manager)
//   first-piece                  (read --slow-seconds) the first INCR piece has come
//   save-request T1 T2 ...       (manager)
//   saved TARGET HEX             (manager) the value of TARGET in hexadecimal
//   incr yes|no                  (read) whether the answer came by INCR
//   pieces N bytes M             (read) the complete value; for INCR, N pieces before the empty one
//   value HEX                    (read) the value in hexadecimal
//   refused                      (read) the owner answered with no property
//   resumed yes|no               (read --stall-seconds) whether a piece came after the stall
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* display;
Window window;

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The next event, or false when none came within `seconds`.
bool nextEvent(XEvent& event, double seconds) {
  const double end = now() + seconds;
  while (!XPending(display)) {
    const double left = end - now();
    if (left <= 0) return false;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left * 1000) + 1);
  }
  XNextEvent(display, &event);
  return true;
}

Atom atom(const char* name) { return XInternAtom(display, name, False); }

Time serverTime() {
  XChangeProperty(display, window, atom("_PEER_TIME"), XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  while (nextEvent(event, 10)) {
    if (event.type == PropertyNotify && event.xproperty.window == window) return event.xproperty.time;
  }
  return CurrentTime;
}

void own(Atom selection) {
  XSetSelectionOwner(display, selection, window, serverTime());
  if (XGetSelectionOwner(display, selection) != window) {
    std::fputs("clipboard-peer: could not take the selection\n", stderr);
    std::exit(1);
  }
  say("ready");
}

// Reads the whole property and deletes it (which asks an INCR owner for the next piece).
bool takeProperty(Atom property, Atom& type, std::string& bytes, bool remove = true) {
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1L << 24, remove ? True : False, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success ||
      type == None) {
    if (data) XFree(data);
    return false;
  }
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  bytes.assign(reinterpret_cast<const char*>(data), count * unit);
  XFree(data);
  return true;
}

// Converts CLIPBOARD to `target` and reads the answer, following INCR. Stalls after the first
// piece when `stallSeconds` > 0.
void sleepFor(double seconds) {
  struct timespec pause {
    static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<long>(seconds)) * 1e9)
  };
  nanosleep(&pause, nullptr);
}

int read(const char* targetName, double stallSeconds, bool print = true, std::string* valueOut = nullptr,
         double slowSeconds = 0) {
  const Atom clipboard = atom("CLIPBOARD"), target = atom(targetName), property = atom("_PEER_VALUE");
  const Atom incr = atom("INCR");
  XConvertSelection(display, clipboard, target, property, window, CurrentTime);
  XEvent event;
  bool answered = false;
  while (!answered && nextEvent(event, 10)) {
    if (event.type == SelectionNotify && event.xselection.requestor == window) answered = true;
  }
  if (!answered) {
    say("no answer");
    return 1;
  }
  if (event.xselection.property == None) {
    if (print) say("refused");
    return 0;
  }
  Atom type = None;
  std::string value;
  if (!takeProperty(property, type, value)) {
    if (print) say("refused");
    return 0;
  }
  int pieces = 1;
  if (type == incr) {
    if (print) say("incr yes");
    value.clear();
    pieces = 0;
    while (true) {
      if (!nextEvent(event, 10)) {
        say("no piece");
        return 1;
      }
      if (event.type != PropertyNotify || event.xproperty.window != window || event.xproperty.atom != property ||
          event.xproperty.state != PropertyNewValue)
        continue;
      std::string piece;
      if (stallSeconds > 0 && pieces == 1) {
        // Leave the second piece unread for a while, then ask whether the owner still waits.
        sleepFor(stallSeconds);
        takeProperty(property, type, piece);
        bool resumed = false;
        while (nextEvent(event, 3)) {
          if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == property &&
              event.xproperty.state == PropertyNewValue)
            resumed = true;
        }
        say(resumed ? "resumed yes" : "resumed no");
        return 0;
      }
      if (slowSeconds > 0 && pieces == 1) {
        say("first-piece");
        sleepFor(slowSeconds);
      }
      takeProperty(property, type, piece);
      if (piece.empty()) break;
      value += piece;
      ++pieces;
    }
  } else if (print) {
    say("incr no");
  }
  if (print) {
    say("pieces " + std::to_string(pieces) + " bytes " + std::to_string(value.size()));
    say("value " + hex(value));
  }
  if (valueOut) *valueOut = value;
  return 0;
}

void silentOwner() {
  own(atom("CLIPBOARD"));
  XEvent event;
  while (true) XNextEvent(display, &event);  // requests are read and left unanswered
}

void manager(bool answer) {
  own(atom("CLIPBOARD_MANAGER"));
  const Atom saveTargets = atom("SAVE_TARGETS");
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest || event.xselectionrequest.target != saveTargets) continue;
    const XSelectionRequestEvent request = event.xselectionrequest;
    std::vector<Atom> targets;
    {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (request.property != None &&
          XGetWindowProperty(display, request.requestor, request.property, 0, 1024, False, XA_ATOM, &type, &format,
                             &count, &after, &data) == Success &&
          type == XA_ATOM) {
        const long* items = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i) targets.push_back(static_cast<Atom>(items[i]));
      }
      if (data) XFree(data);
    }
    std::string line = "save-request";
    for (Atom target : targets) {
      char* name = XGetAtomName(display, target);
      line += std::string(" ") + name;
      XFree(name);
    }
    say(line);
    if (!answer) continue;
    for (Atom target : targets) {
      char* name = XGetAtomName(display, target);
      std::string value;
      read(name, 0, false, &value);
      say(std::string("saved ") + name + " " + hex(value));
      XFree(name);
    }
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = request.property;
    reply.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
}

void usage() {
  std::fputs("usage: clipboard-peer silent-owner | manager [--never-answer] | vanish TARGET |\n"
             "       read TARGET [--stall-seconds N | --slow-seconds N]\n",
             stderr);
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("clipboard-peer: cannot open the display\n", stderr);
    return 1;
  }
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                         &attributes);
  const std::string mode = argv[1];
  if (mode == "silent-owner") silentOwner();
  if (mode == "manager") manager(!(argc > 2 && std::strcmp(argv[2], "--never-answer") == 0));
  if (mode == "vanish" && argc >= 3) {
    XConvertSelection(display, atom("CLIPBOARD"), atom(argv[2]), atom("_PEER_VALUE"), window, CurrentTime);
    XCloseDisplay(display);
    return 0;
  }
  if (mode == "read" && argc >= 3) {
    double stall = 0, slow = 0;
    if (argc >= 5 && std::strcmp(argv[3], "--stall-seconds") == 0) stall = std::atof(argv[4]);
    if (argc >= 5 && std::strcmp(argv[3], "--slow-seconds") == 0) slow = std::atof(argv[4]);
    return read(argv[2], stall, true, nullptr, slow);
  }
  usage();
}
