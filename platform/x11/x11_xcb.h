#pragma once
// What panescout's X11 parts share on XCB: replies owned by a smart pointer, a connection to the
// display that DISPLAY names, and one turn of an event loop that cannot sleep through events.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/x11/x11_clock.h"

namespace platform::x11 {

// A reply owned by us (XCB hands them out with malloc).
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

struct XcbDisplay {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{nullptr, &xcb_disconnect};
  xcb_window_t root = XCB_WINDOW_NONE;

  xcb_connection_t* get() const { return connection.get(); }
};

// XCB opens a connection in one round trip (Xlib adds four, for extensions these parts never use).
// Nothing when the display cannot be opened.
inline std::optional<XcbDisplay> connectToDisplay() {
  int screenNumber = 0;
  XcbDisplay display;
  display.connection.reset(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(display.get())) return std::nullopt;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.get()));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::nullopt;
  display.root = screens.data->root;
  return display;
}

// Interns every name in one round trip: all the requests go out before the first reply is awaited.
// With onlyIfExists, a name the server has never seen comes back as XCB_ATOM_NONE. Nothing when a
// reply is missing (the connection is lost).
template <std::size_t N>
std::optional<std::array<xcb_atom_t, N>> internAtoms(xcb_connection_t* c, const std::array<const char*, N>& names,
                                                     bool onlyIfExists = false) {
  std::array<xcb_intern_atom_cookie_t, N> cookies;
  for (std::size_t i = 0; i < N; ++i)
    cookies[i] = xcb_intern_atom(c, onlyIfExists, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  std::array<xcb_atom_t, N> atoms{};
  bool complete = true;
  for (std::size_t i = 0; i < N; ++i) {
    // Every reply is taken, even after one is missing, so none is left behind in XCB.
    const auto reply = own(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (reply) atoms[i] = reply->atom;
    else complete = false;
  }
  if (!complete) return std::nullopt;
  return atoms;
}

// One turn of an event loop. A flush can read events off the socket into XCB's queue (while it
// waits for the socket to take data it reads what has come), and so can waiting for a reply; poll
// on the socket would then sleep through them. So a turn flushes first, hands over every event
// that has arrived, and sleeps only when it found none. Answers true when it handed over events
// (the handler may have asked for more: the caller looks at its state and turns again); false
// after a sleep that ended on input, at `deadline`, or with the connection lost.
template <class Handler>
bool turnEventLoop(xcb_connection_t* c, std::int64_t deadline, Handler&& handle) {
  xcb_flush(c);
  bool handled = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    handled = true;
    handle(*event);
    std::free(event);
  }
  if (handled || xcb_connection_has_error(c)) return handled;
  const std::int64_t left = deadline - monotonicMicroseconds();
  if (left <= 0) return false;
  pollfd entry{xcb_get_file_descriptor(c), POLLIN, 0};
  ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 3600 * 1000)));
  return false;
}

}  // namespace platform::x11
