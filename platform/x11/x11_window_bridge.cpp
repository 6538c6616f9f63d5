#include "platform/x11/x11_window_bridge.h"

#include "platform/x11/x11_clipboard_pasteboard.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_list.h"

namespace platform::x11 {

X11WindowBridgePlatform::X11WindowBridgePlatform()
    : clipboard_(std::make_unique<X11ClipboardPasteboard>([this] { return connection(); })) {}

X11WindowBridgePlatform::~X11WindowBridgePlatform() = default;

Connection* X11WindowBridgePlatform::connection() {
  if (!connectionTried_) {
    connectionTried_ = true;
    std::string error;  // panescout has no words for it: the answers are empty instead
    connection_ = Connection::open(error);
  }
  return connection_ && !connection_->lost() ? connection_.get() : nullptr;
}

Pasteboard& X11WindowBridgePlatform::generalPasteboard() { return *clipboard_; }

std::optional<Json> X11WindowBridgePlatform::copyWindowInfo(std::uint32_t options, std::uint32_t) {
  return windowDescriptions(options);
}

}  // namespace platform::x11
