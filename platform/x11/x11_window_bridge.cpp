/*
 * Connects the X11 platform's pieces. The clipboard pasteboard is given a callback to connection()
 * instead of a display, so nothing is opened until a clipboard operation asks for it; window info
 * goes to windowDescriptions.
 */
#include "platform/x11/x11_window_bridge.h"

#include "platform/x11/x11_clipboard_pasteboard.h"
#include "platform/x11/x11_xcb.h"
#include "platform/x11/x11_window_list.h"

namespace platform::x11 {

X11WindowBridgePlatform::X11WindowBridgePlatform()
    : clipboard_(std::make_unique<X11ClipboardPasteboard>([this] { return connection(); })) {}

X11WindowBridgePlatform::~X11WindowBridgePlatform() = default;

const XcbDisplay* X11WindowBridgePlatform::connection() {
  if (!connectionTried_) {
    // The flag is set before the attempt, so a display that fails to open is never tried again.
    connectionTried_ = true;
    // panescout has no words for a display that cannot be opened: the answers are empty instead.
    if (auto opened = connectToDisplay()) connection_ = std::make_unique<XcbDisplay>(std::move(*opened));
  }
  // A connection that later reports an error yields null from then on, though it is kept.
  return connection_ && !xcb_connection_has_error(connection_->get()) ? connection_.get() : nullptr;
}

Pasteboard& X11WindowBridgePlatform::generalPasteboard() { return *clipboard_; }

std::optional<Json> X11WindowBridgePlatform::copyWindowInfo(std::uint32_t options, std::uint32_t) {
  return windowDescriptions(options);
}

}  // namespace platform::x11
