#include "window-bridge/panescout.h"

namespace windowbridge {

int runPanescout(platform::WindowBridgePlatform& platform, const std::vector<std::string>& commandArguments) {
  // Only the first argument is an option, compared whole and case-sensitively; anything else,
  // or nothing, is the window listing.
  if (!commandArguments.empty()) {
    const std::string& option = commandArguments.front();
    const std::vector<std::string> operands(commandArguments.begin() + 1, commandArguments.end());
    if (option == kReadClipboardFilesOption) return readClipboardFiles(platform);
    if (option == kResolveFileRefsOption) return resolveFileRefs(platform, operands);
    if (option == kCopyFilesOption) return copyFilesToClipboard(platform, operands);
  }
  return listWindowBounds(platform);
}

bool isExistingFile(platform::WindowBridgePlatform& platform, const std::string& path) {
  bool isDirectory = false;
  return platform.fileExistsAtPath(path, isDirectory) && !isDirectory;
}

bool writeJSONLine(platform::WindowBridgePlatform& platform, const platform::Json& value) {
  // The writer refuses text that is not UTF-8, so what it returns needs no second check.
  const auto text = platform::serializeJSON(value);
  if (!text) return false;
  platform.standardOutput().writeLine(*text);
  return true;
}

}  // namespace windowbridge
