#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Seconds since 1970-01-01T00:00:00Z as "YYYY-MM-DDTHH:MM:SSZ".
std::string formatISO8601(std::int64_t unixSeconds);
// The inverse, for that exact form only.
std::optional<std::int64_t> parseISO8601(std::string_view text);

}  // namespace platform
