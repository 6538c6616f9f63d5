// panescout [OPTION [OPERAND ...]]: one clipboard or window query, answered on standard output.
#include <csignal>
#include <string>
#include <vector>

#include "platform/empty_desktop_window_bridge.h"
#include "window-bridge/panescout.h"

int main(int argc, char** argv) {
  // A reader that went away must not turn the outcome into a signal death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> commandArguments(argv + 1, argv + argc);
  platform::EmptyDesktopWindowBridgePlatform platform;
  return windowbridge::runPanescout(platform, commandArguments);
}
