#include <set>

#include "platform/text.h"
#include "window-bridge/panescout.h"

namespace windowbridge {

int readClipboardFiles(platform::WindowBridgePlatform& platform) {
  const auto objects = platform.generalPasteboard().readURLs(/*fileURLsOnly=*/true);
  std::set<std::string> seen;  // NFC forms of the paths already listed
  platform::Json result = platform::Json::array();
  if (objects) {
    for (const auto& object : *objects) {
      if (!object.url) continue;
      const auto path = object.url->path();
      if (!path || path->empty()) continue;
      // A name that is not UTF-8 cannot travel in JSON; treating it as missing keeps the other
      // files in the answer.
      if (!isExistingFile(platform, *path) || !platform::isValidUTF8(*path)) continue;
      // Only paths that passed the file test enter `seen`, so it holds exactly what was listed.
      if (!seen.insert(platform::normalizeNFC(*path)).second) continue;
      result.push_back(*path);
    }
  }
  return writeJSONLine(platform, result) ? kStatusOK : kStatusFailed;
}

}  // namespace windowbridge
