#include "platform/x11/x11_connection.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

namespace platform::x11 {
namespace {

// Xlib's own handlers print and exit. An observer of other programs' selections meets protocol
// errors in the normal course (a source window that vanished between two requests), and a lost
// server is reported by the program itself, once, so both are kept quiet here.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }
int quietIOError(Display*) { return 0; }

}  // namespace

std::unique_ptr<Connection> Connection::open(std::string& error) {
  XSetErrorHandler(ignoreProtocolError);
  XSetIOErrorHandler(quietIOError);
  const char* named = std::getenv("DISPLAY");
  const std::string name = named ? named : "";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (name.empty())
      error = "X11: cannot open display \"\": DISPLAY is not set (run this inside an X11 or XWayland session)";
    else
      error = "X11: cannot open display \"" + name +
              "\" (check that an X server runs there and that this user may connect to it)";
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(display, name.empty() ? DisplayString(display) : name));
}

Connection::Connection(Display* display, std::string name) : display_(display), name_(std::move(name)) {
  // Without this Xlib ends the process from inside whatever call noticed the loss; with it the
  // call returns and the owner of the connection decides how to stop.
  XSetIOErrorExitHandler(display_, &Connection::onConnectionLost, this);
}

Connection::~Connection() { XCloseDisplay(display_); }

void Connection::onConnectionLost(Display*, void* self) { static_cast<Connection*>(self)->lost_ = true; }

Atom Connection::atom(const std::string& name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  const Atom value = lost_ ? None : XInternAtom(display_, name.c_str(), False);
  if (value == None) return None;
  atoms_.emplace(name, value);
  names_.emplace(value, name);
  return value;
}

std::vector<std::string> Connection::atomNames(const std::vector<Atom>& atoms) {
  std::vector<Atom> unknown;
  for (Atom a : atoms)
    if (a != None && !names_.count(a)) unknown.push_back(a);
  if (!unknown.empty() && !lost_) {
    std::vector<char*> fetched(unknown.size(), nullptr);
    // Answers false when one atom is unknown to the server, but fills in all the others.
    XGetAtomNames(display_, unknown.data(), static_cast<int>(unknown.size()), fetched.data());
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      if (!fetched[i]) continue;
      names_.emplace(unknown[i], fetched[i]);
      atoms_.emplace(fetched[i], unknown[i]);
      XFree(fetched[i]);
    }
  }
  std::vector<std::string> result;
  result.reserve(atoms.size());
  for (Atom a : atoms) {
    auto it = names_.find(a);
    result.push_back(it == names_.end() ? std::string() : it->second);
  }
  return result;
}

Connection::WaitResult Connection::waitForInput(std::int64_t deadline, int watchFd, bool flush) {
  WaitResult result;
  if (lost_) return result;
  // With XCB underneath, even an empty flush looks for input, at a few system calls.
  if (flush) XFlush(display_);
  // Any call into Xlib, this flush included, may have read events off the socket into the queue;
  // poll would then sleep through them until the deadline.
  if (XQLength(display_) > 0) {
    result.input = true;
    return result;
  }
  pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {watchFd, 0, 0}};
  const nfds_t count = watchFd >= 0 ? 2 : 1;
  const std::int64_t left = std::max<std::int64_t>(0, deadline - monotonicMicroseconds());
  const timespec timeout{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
  if (ppoll(fds, count, &timeout, nullptr) <= 0) return result;  // deadline, or a signal: the caller looks again
  result.input = fds[0].revents != 0;  // a hang-up also needs reading: Xlib then reports the loss
  result.watchedFdGone = count == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  return result;
}

}  // namespace platform::x11
