#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/text.h"
#include "window-bridge/panescout.h"

namespace windowbridge {

int readClipboardFiles(platform::WindowBridgePlatform& platform) {
  const double started = platform.monotonicSeconds();
  const auto objects = platform.generalPasteboard().readURLs(/*fileURLsOnly=*/true);
  // The paths to test, each once: the same bytes twice pass or fail together, so testing the
  // first is enough. Names that differ only in normalisation are told apart by the file test
  // (the file system compares bytes) and merged after it.
  std::vector<std::string> candidates;
  if (objects) {
    std::unordered_set<std::string> asked;
    asked.reserve(std::min(objects->size(), kMaxClipboardFiles));
    for (const auto& object : *objects) {
      if (candidates.size() >= kMaxClipboardFiles) break;
      if (!object.url) continue;
      auto path = object.url->path();
      if (!path || path->empty()) continue;
      // A name that is not UTF-8 cannot travel in JSON; treating it as missing keeps the other
      // files in the answer.
      if (!platform::isValidUTF8(*path)) continue;
      if (!asked.insert(*path).second) continue;
      candidates.push_back(std::move(*path));
    }
  }
  const double now = platform.monotonicSeconds();
  const double budget = std::max(started + kClipboardReadBudget - now, kMinFileCheckTime);
  const auto checks = platform.checkFiles(candidates, budget);

  std::set<std::string> seen;  // NFC forms of the paths already listed
  platform::Json result = platform::Json::array();
  for (std::size_t i = 0; i < candidates.size() && i < checks.size(); ++i) {
    if (checks[i] != platform::FileCheck::file) continue;
    // Only paths that passed the file test enter `seen`, so it holds exactly what was listed.
    if (!seen.insert(platform::normalizeNFC(candidates[i])).second) continue;
    result.push_back(candidates[i]);
  }
  return writeJSONLine(platform, result) ? kStatusOK : kStatusFailed;
}

}  // namespace windowbridge
