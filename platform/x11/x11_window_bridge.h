#pragma once
// panescout's platform on an X11 desktop (XWayland included): the CLIPBOARD selection as the
// general clipboard, and the window manager's client list (or the root's children) as the window
// list; the file system, pause and output streams are those of the empty desktop. The display is
// opened only by the operations that read it, so --copy-files forks its serving process before
// this process has touched the display. Without a display the clipboard reads as empty, a write
// is refused, and there are no windows: panescout's answers say so, and standard error stays
// reserved for its two fixed lines. Free of Xlib types, so main can include it.
#include <memory>

#include "platform/fallback/empty_desktop_window_bridge.h"

namespace platform::x11 {

struct XcbDisplay;
class X11ClipboardPasteboard;

class X11WindowBridgePlatform : public EmptyDesktopWindowBridgePlatform {
 public:
  X11WindowBridgePlatform();
  ~X11WindowBridgePlatform() override;

  Pasteboard& generalPasteboard() override;
  std::optional<Json> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override;

 private:
  // The connection, opened on first use; null when the display cannot be opened (tried once).
  const XcbDisplay* connection();

  std::unique_ptr<XcbDisplay> connection_;
  bool connectionTried_ = false;
  std::unique_ptr<X11ClipboardPasteboard> clipboard_;
};

}  // namespace platform::x11
