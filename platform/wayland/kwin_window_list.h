#pragma once
// The window list of a KDE Plasma session, from KWin itself. KWin tells other programs nothing
// about its windows, but it runs scripts it is handed over D-Bus (org.kde.kwin.Scripting on the
// session bus): panescout writes a small script that reads every window's stacking position, kind,
// state, desktop and frame geometry, has KWin load and run it, receives the script's answer as a
// D-Bus call to panescout's own connection, and unloads the script again.
//
// Described as the X11 list describes windows (a map per window with "kCGWindowLayer" and
// "kCGWindowBounds"), front to back:
// - layer 0 for normal windows and dialogs; docks, desktop windows, menus, tooltips and the like
//   get other layers, so the logic leaves them out;
// - on screen means not minimised and on the current virtual desktop (or on all of them);
// - bounds are KWin's frame geometry in its global coordinates: decorations included, client-side
//   shadows left out; KWin may hand out fractions, which are kept.
#include <cstdint>
#include <optional>

#include "platform/json.h"

namespace platform::wayland {

// Nothing when there is no session bus, KWin is not on it, or the script did not answer in time.
std::optional<Json> kwinWindowDescriptions(std::uint32_t options);

}  // namespace platform::wayland
