// glidewatch: streams the desktop's drag-and-drop activity as JSON lines, on an X11 desktop.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/standard_streams.h"
#include "drag-monitor/monitor.h"
#include "platform/x11/x11_drag_monitor.h"

int main() {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 1;
  // A reader that went away shows up as a failed write (or a hang-up the wait sees), which ends
  // the loop; the signal would end the process before it could say anything.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  auto platform = platform::x11::openDragMonitorPlatform(error);
  if (!platform) {
    std::fprintf(stderr, "glidewatch: %s\n", error.c_str());
    return 1;
  }
  dragmonitor::DragMonitor monitor(*platform);
  monitor.run();
  if (const std::string message = platform->stopMessage(); !message.empty())
    std::fprintf(stderr, "glidewatch: %s\n", message.c_str());
  return platform->exitStatus();
}
