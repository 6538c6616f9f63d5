// xcb-turn-probe: one event-loop turn on XCB after a reply has read an event off the socket into
// XCB's queue (the socket is then empty). Prints whether the turn handed the event over, and the
// time it took; a turn that polled the socket first would sleep until its deadline.
#include <xcb/xcb.h>

#include <cstdio>

#include "platform/x11/x11_xcb.h"

namespace x11 = platform::x11;

int main() {
  auto display = x11::connectToDisplay();
  if (!display) {
    std::fputs("xcb-turn-probe: cannot open the display\n", stderr);
    return 1;
  }
  xcb_connection_t* c = display->get();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, display->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "x");
  // The reply comes after the PropertyNotify, so waiting for it queues the event.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const std::int64_t began = x11::monotonicMicroseconds();
  int handled = 0;
  const bool turned = x11::turnEventLoop(c, began + 5000000, [&](const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY) ++handled;
  });
  std::printf("{\"turnHandled\":%s,\"propertyNotifies\":%d,\"elapsedMicroseconds\":%lld}\n", turned ? "true" : "false",
              handled, static_cast<long long>(x11::monotonicMicroseconds() - began));
  return 0;
}
