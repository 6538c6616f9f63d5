#include <optional>

#include "window-bridge/panescout.h"

namespace windowbridge {
namespace {

// Anything but a list of maps counts as no list at all, as one odd element makes the whole
// answer unusable.
bool isListOfMaps(const platform::Json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value)
    if (!element.is_object()) return false;
  return true;
}

std::optional<double> numberAt(const platform::Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The record for a description, or nothing when it is not an ordinary window of sufficient size.
std::optional<platform::Json> windowRecord(const platform::Json& description) {
  const auto layer = description.find("kCGWindowLayer");
  // Exactly the integer 0: a layer written as 0.0 is not the normal layer.
  if (layer == description.end() || !layer->is_number_integer() || layer->get<std::int64_t>() != 0)
    return std::nullopt;
  const auto bounds = description.find("kCGWindowBounds");
  if (bounds == description.end() || !bounds->is_object()) return std::nullopt;
  const auto x = numberAt(*bounds, "X");
  const auto y = numberAt(*bounds, "Y");
  const auto width = numberAt(*bounds, "Width");
  const auto height = numberAt(*bounds, "Height");
  if (!x || !y || !width || !height) return std::nullopt;
  if (!(*width > kMinWindowWidth && *height > kMinWindowHeight)) return std::nullopt;
  // Copied unchanged: the window server's coordinates, fractions kept.
  return platform::Json{{"x", *x}, {"y", *y}, {"w", *width}, {"h", *height}};
}

}  // namespace

int listWindowBounds(platform::WindowBridgePlatform& platform) {
  const auto answer = platform.copyWindowInfo(
      platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, platform::kNullWindowID);
  platform::Json windows = platform::Json::array();
  if (answer && isListOfMaps(*answer)) {
    for (const auto& description : *answer)
      if (auto record = windowRecord(description)) windows.push_back(std::move(*record));
  }
  // The listing ends with status 0 whether or not the line could be written.
  writeJSONLine(platform, windows);
  return kStatusOK;
}

}  // namespace windowbridge
