#include "platform/text.h"
#include "platform/url.h"
#include "window-bridge/panescout.h"

namespace windowbridge {

int resolveFileRefs(platform::WindowBridgePlatform& platform, const std::vector<std::string>& operands) {
  const auto cwd = platform.currentDirectoryPath();
  platform::Json result = platform::Json::array();
  for (const auto& operand : operands) {
    if (operand.empty()) continue;
    // Without a working directory a relative operand names nothing: taking it against "/" would
    // report some other file.
    if (!isAbsolutePath(operand) && !cwd) continue;
    // The path of the file URL, not the operand, is tested and reported: absolute, trailing
    // solidus dropped.
    const auto path = platform::Url::fileURLWithPath(operand, cwd.value_or("/")).path();
    if (!path) continue;
    // Same rule as for the clipboard: a name that JSON cannot carry counts as missing.
    if (!isExistingFile(platform, *path) || !platform::isValidUTF8(*path)) continue;
    result.push_back(*path);
  }
  if (result.empty()) {
    platform.writeStandardError(kFileReferenceUnresolved);
    return kStatusNothingToWorkWith;
  }
  return writeJSONLine(platform, result) ? kStatusOK : kStatusFailed;
}

}  // namespace windowbridge
