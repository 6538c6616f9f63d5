#pragma once
// panescout's platform on a desktop that may be a Wayland session. Each call looks at what the
// session offers: the clipboard goes through the compositor's data-control protocol when
// WAYLAND_DISPLAY names a reachable compositor that offers it, else through the X11 CLIPBOARD of
// the display that DISPLAY names (Xwayland included); without either, the answers are those of
// a desktop without a clipboard. A write decides in its serving process, which connects after
// the fork. The window list comes from the compositor where it tells other programs (sway's IPC,
// a KWin script), else from the X11 display. Free of Wayland and X11 types, so main can include it.
#include <memory>

#include "platform/x11/x11_window_bridge.h"

namespace platform::wayland {

class WaylandSessionWindowBridgePlatform : public x11::X11WindowBridgePlatform {
 public:
  WaylandSessionWindowBridgePlatform();
  ~WaylandSessionWindowBridgePlatform() override;

  Pasteboard& generalPasteboard() override;
  // sway's own list where SWAYSOCK leads to it, KWin's where KWin is on the session bus of a
  // Wayland session, else the X11 one (on GNOME: Xwayland's windows only).
  std::optional<Json> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override;

 private:
  class SessionClipboard;
  std::unique_ptr<SessionClipboard> clipboard_;
};

}  // namespace platform::wayland
