#pragma once
// The window list of an X11 desktop, described as panescout's logic expects a window server to
// describe it: one map per window, front to back, with "kCGWindowLayer" (0 for ordinary windows)
// and "kCGWindowBounds" ("X", "Y", "Width", "Height" of the outer frame in root coordinates).
//
// Which windows, in which order:
// - With a live EWMH window manager (_NET_SUPPORTING_WM_CHECK on the root names a window that
//   names itself), its _NET_CLIENT_LIST_STACKING, reversed. Without one (none ever ran, or it
//   has gone and left its properties behind), the root's children from XQueryTree, reversed,
//   keeping those that are mapped, InputOutput and not override-redirect.
// - On screen means viewable, not _NET_WM_STATE_HIDDEN, and on the current desktop or on all of
//   them. Desktop windows (_NET_WM_WINDOW_TYPE_DESKTOP) are never listed.
// - Layer 0 is a first _NET_WM_WINDOW_TYPE of NORMAL or DIALOG, or none at all; docks, menus,
//   tooltips and the like get the layer such windows have elsewhere, so the logic leaves them out.
//
// A window that the list names more than once is described once, at its front-most place.
//
// Bounds: the window's origin translated to the root, less its border, and its size with the
// border, widened by _NET_FRAME_EXTENTS (the window manager's decorations, trusted only while it
// is alive) and narrowed by _GTK_FRAME_EXTENTS (shadows that a client draws around itself).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/json.h"

namespace platform::x11 {

// At most this many distinct windows are considered, the front ones; a desktop has a few hundred
// at the very most. Whatever the root's properties say, the listing then costs a bounded number
// of requests with small answers.
inline constexpr std::size_t kMaxListedWindows = 4096;
// How much of _NET_CLIENT_LIST_STACKING one read takes (32-bit items): room for every window
// named many times over; a longer list is read from its end, where the front windows are.
inline constexpr std::uint32_t kStackingItems = 65536;

// Reads the list over a connection of its own to the display that DISPLAY names; nothing when it
// cannot be opened. The option bits are those of the window-list query: on-screen only (1), and
// leaving desktop elements out (16, which leaves nothing more out here: desktop windows never
// count).
std::optional<Json> windowDescriptions(std::uint32_t options);

}  // namespace platform::x11
