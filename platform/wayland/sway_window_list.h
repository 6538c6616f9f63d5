#pragma once
// The window list of a sway session, from sway's IPC socket (SWAYSOCK, which sway hands to every
// program it starts): one GET_TREE request, described as the X11 list describes windows (a map per
// window with "kCGWindowLayer" and "kCGWindowBounds").
//
// Which windows, in which order:
// - The views on the workspace each output shows (the scratchpad is no output's), front to back:
//   floating views first, the last raised first, then the tiled ones.
// - On screen means sway reports the view as visible (not a hidden tab or stack member).
// - Layer 0 is every native (xdg-shell) view, and an Xwayland view of window type normal or
//   dialog, or of none (sway reports docks and desktop windows as "unknown"); menus, tooltips, utility windows and the like get other layers, so the
//   logic leaves them out. Panels and docks of native programs are layer-shell surfaces, which
//   are not views at all.
//
// Bounds, in sway's layout coordinates (the global ones): the container's rectangle, which holds
// the borders, widened upwards by the title bar sway draws over it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json.h"

namespace platform::wayland {

// Nothing when SWAYSOCK is unset or sway does not answer; otherwise the descriptions.
std::optional<Json> swayWindowDescriptions(std::uint32_t options);

// The descriptions for a GET_TREE reply: the part that needs no socket.
Json swayTreeDescriptions(const Json& tree, std::uint32_t options);

}  // namespace platform::wayland
