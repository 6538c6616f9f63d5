#include "drag-monitor/classify.h"

#include <algorithm>

#include "drag-monitor/media_match.h"
#include "platform/text.h"

namespace dragmonitor {
namespace {

template <std::size_t N>
bool anyNameContainsAny(const std::vector<std::string>& lowered, const std::array<std::string_view, N>& tokens) {
  return std::any_of(lowered.begin(), lowered.end(), [&](const std::string& name) { return containsAny(name, tokens); });
}

}  // namespace

std::vector<std::string> lowercasedNames(const std::vector<std::string>& names) {
  std::vector<std::string> lowered;
  lowered.reserve(names.size());
  for (const auto& name : names) lowered.push_back(platform::lowercase(name));
  return lowered;
}

std::vector<std::string> dragTypeNames(platform::Pasteboard& pasteboard) {
  return pasteboard.types().value_or(std::vector<std::string>{});
}

bool isUnsupportedCreativeAppInternalDrag(const std::vector<std::string>& types) {
  return anyNameContainsAny(lowercasedNames(types), creativeAppDragMarkers);
}

bool isMacScreenshotThumbnailPromise(const std::vector<std::string>& types) {
  const auto lowered = lowercasedNames(types);
  const bool promise = anyNameContainsAny(lowered, filePromiseMarkers);
  const bool image = std::any_of(lowered.begin(), lowered.end(), [](const std::string& name) {
    return std::find(screenshotImageTypes.begin(), screenshotImageTypes.end(), name) != screenshotImageTypes.end();
  });
  return promise && image;
}

bool isLikelyVisualMediaDragPayload(platform::Pasteboard& pasteboard, const std::vector<std::string>& types) {
  if (types.empty()) return false;
  if (isUnsupportedCreativeAppInternalDrag(types)) return false;
  const auto lowered = lowercasedNames(types);
  if (anyNameContainsAny(lowered, directMediaTypeHints)) return true;
  if (anyNameContainsAny(lowered, indirectMediaTypeHints)) return true;

  if (auto objects = pasteboard.readURLs(false)) {
    for (const auto& object : *objects)
      if (object.url && urlLooksLikeVisualMedia(*object.url)) return true;
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (!containsAny(lowered[i], textProbeTokens)) continue;
    if (auto text = pasteboard.stringForType(types[i]); text && stringLooksLikeVisualMediaReference(*text))
      return true;
  }
  return false;
}

}  // namespace dragmonitor
