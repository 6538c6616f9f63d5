#pragma once
// One connection to the X server: opening it with a message that says what to check, noticing
// when it is lost, waiting for input, and the atoms the backends use.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/x11/x11_clock.h"

namespace platform::x11 {

class Connection {
 public:
  // Connects to the display that DISPLAY names. On failure answers null and puts one line into
  // `error` naming the display and what to check (without a program name in front).
  static std::unique_ptr<Connection> open(std::string& error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  // The display as the user named it, for messages.
  const std::string& name() const { return name_; }
  // True once the connection to the server is gone; no request may be sent afterwards.
  bool lost() const { return lost_; }

  Atom atom(const std::string& name);
  // One name per atom, as the server spells it (bytes, Latin-1 by the protocol), asking the server
  // in one batch for those not in the cache; an atom the server does not know comes back as an
  // empty name. Callers with many atoms ask in slices of their own: a batch is one blocking call.
  std::vector<std::string> atomNames(const std::vector<Atom>& atoms);

  // The name cache serves the few atoms every drag offers (text/uri-list, UTF8_STRING, ...). Any
  // client can intern atoms without end and list them all, so it is bounded: once it holds this
  // many names, or this many bytes of them, it starts afresh.
  static constexpr std::size_t kMaxCachedAtomNames = 4096;
  static constexpr std::size_t kMaxCachedAtomNameBytes = 256 * 1024;
  std::size_t cachedAtomNames() const { return names_.size(); }

  struct WaitResult {
    bool input = false;          // the connection has something to read
    bool watchedFdGone = false;  // `watchFd` reported a hang-up or an error (or is not open)
  };
  // Flushes (unless the caller knows nothing is unsent), then sleeps until the connection is
  // readable, `watchFd` (when not -1) is hung up, or the monotonic clock reaches `deadline`; not at
  // all while events already wait in Xlib's queue (`input` is then true).
  WaitResult waitForInput(std::int64_t deadline, int watchFd = -1, bool flush = true);

  // Hands every event that can be had without blocking to `handler` (which may fetch the data of
  // a generic event in place).
  template <class Handler>
  void drainEvents(Handler&& handler) {
    while (!lost_ && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handler(event);
    }
  }

 private:
  Connection(Display* display, std::string name);
  static void onConnectionLost(Display* display, void* self);

  Display* display_;
  std::string name_;
  bool lost_ = false;
  void cacheName(Atom atom, std::string name);

  // The atoms our own code interns: a fixed set of names.
  std::unordered_map<std::string, Atom> atoms_;
  std::unordered_map<Atom, std::string> names_;
  std::size_t cachedNameBytes_ = 0;
};

}  // namespace platform::x11
