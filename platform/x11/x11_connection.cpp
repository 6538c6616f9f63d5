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
  cacheName(value, name);
  return value;
}

void Connection::cacheName(Atom atom, std::string name) {
  if (name.size() > kMaxCachedAtomNameBytes) return;
  if (names_.size() >= kMaxCachedAtomNames || cachedNameBytes_ + name.size() > kMaxCachedAtomNameBytes) {
    names_.clear();
    cachedNameBytes_ = 0;
  }
  cachedNameBytes_ += name.size();
  names_.emplace(atom, std::move(name));
}

std::vector<std::string> Connection::atomNames(const std::vector<Atom>& atoms) {
  std::vector<std::string> result(atoms.size());
  std::vector<Atom> unknown;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i] == None) continue;
    if (auto it = names_.find(atoms[i]); it != names_.end()) {
      result[i] = it->second;
    } else {
      unknown.push_back(atoms[i]);
      at.push_back(i);
    }
  }
  if (unknown.empty() || lost_) return result;
  std::vector<char*> fetched(unknown.size(), nullptr);
  // All the requests go out before the first reply is awaited. Answers false when one atom is
  // unknown to the server, but fills in all the others.
  XGetAtomNames(display_, unknown.data(), static_cast<int>(unknown.size()), fetched.data());
  for (std::size_t k = 0; k < unknown.size(); ++k) {
    if (!fetched[k]) continue;
    result[at[k]] = fetched[k];
    XFree(fetched[k]);
    cacheName(unknown[k], result[at[k]]);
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
