#pragma once
// Collects what an ordinary drag offers: URLs, file paths, HTML and plain texts, each trimmed,
// de-duplicated and capped, with the type names, the change count and a time stamp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/pasteboard.h"
#include "platform/wall_clock.h"

namespace dragmonitor {

inline constexpr std::size_t maxStringLength = 200000;
inline constexpr std::size_t defaultAppendLimit = 40;
inline constexpr std::size_t htmlLimit = 12;
inline constexpr std::size_t textLimit = 20;

void appendUnique(const std::optional<std::string>& value, std::vector<std::string>& list,
                  std::size_t limit = defaultAppendLimit);
std::string truncateDragString(std::string_view text);
bool shouldReadDragStringType(std::string_view lowercasedName);
bool shouldReadDragPropertyListType(std::string_view lowercasedName);
void collectPropertyListStrings(const platform::PropertyList* value, std::vector<std::string>& into);

platform::Json collectNativeDragPayload(platform::Pasteboard& pasteboard, const std::vector<std::string>& types,
                                        std::int64_t changeCount, platform::WallClock& clock);

}  // namespace dragmonitor
