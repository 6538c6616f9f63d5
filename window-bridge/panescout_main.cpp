// panescout [OPTION [OPERAND ...]]: one clipboard or window query, answered on standard output.
#include <csignal>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "window-bridge/panescout.h"
#if DESKHAND_PANESCOUT_WAYLAND
#include "platform/wayland/wayland_window_bridge.h"
using DesktopPlatform = platform::wayland::WaylandSessionWindowBridgePlatform;
#elif DESKHAND_PANESCOUT_X11
#include "platform/x11/x11_window_bridge.h"
using DesktopPlatform = platform::x11::X11WindowBridgePlatform;
#else
#include "platform/fallback/empty_desktop_window_bridge.h"
using DesktopPlatform = platform::EmptyDesktopWindowBridgePlatform;
#endif

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 3;
  // A reader that went away must not turn the outcome into a signal death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> commandArguments(argv + 1, argv + argc);
  DesktopPlatform platform;
  return windowbridge::runPanescout(platform, commandArguments);
}
