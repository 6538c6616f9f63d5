#pragma once
// The JSON writer every program uses: compact, a solidus written as "\/", text outside ASCII
// written as UTF-8. It refuses (returns nothing) what cannot be written faithfully: text that is
// not valid UTF-8, numbers that are not finite, null, and nesting deeper than kMaxJSONDepth.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

using Json = nlohmann::json;

inline constexpr int kMaxJSONDepth = 512;

std::optional<std::string> serializeJSON(const Json& value);

// True when the value is an object or an array at the top and serializeJSON would write it.
bool isValidJSONObject(const Json& value);

}  // namespace platform
