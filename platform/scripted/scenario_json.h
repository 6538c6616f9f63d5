#pragma once
// Strict readers for scenario files: every value is checked for its type, and keys that the
// format does not name are refused, so a typo in a scenario fails loudly instead of passing.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/property_list.h"
#include "platform/url.h"

namespace platform::scripted {

// What is wrong with a scenario, in one line: messages quote keys and texts of the scenario, and
// those may hold line feeds or NULs, so every control character is written as \xNN.
class ScenarioError : public std::runtime_error {
 public:
  explicit ScenarioError(const std::string& message);
};

// Reads a scenario: a path, or "-" for standard input. Throws ScenarioError.
Json loadScenario(const std::string& path);
// The JSON text of a scenario, already read. Throws ScenarioError.
Json parseScenarioText(std::string_view text);

// A path inside the scenario, for messages: "events[3].pasteboard.types".
std::string at(const std::string& where, std::string_view key);
std::string at(const std::string& where, std::size_t index);

void requireObject(const Json& value, const std::string& where);
void allowKeys(const Json& object, const std::string& where, std::initializer_list<std::string_view> keys);

// Member lookup: nullptr when the key is absent or null.
const Json* member(const Json& object, std::string_view key);

bool asBool(const Json& value, const std::string& where);
double asNumber(const Json& value, const std::string& where);
std::int64_t asInteger(const Json& value, const std::string& where);
const std::string& asString(const Json& value, const std::string& where);
std::vector<std::string> asStringList(const Json& value, const std::string& where);
Url asURL(const Json& value, const std::string& where);
std::string asBase64(const Json& value, const std::string& where);

// A property-list value in the scenario form (plain JSON or a "$" tagged object).
PropertyList asPropertyList(const Json& value, const std::string& where);

// A deep copy made without recursion. Scenario values may nest far deeper than the stack allows
// the library's own copy to follow (a window list nested a million levels deep is one line).
Json copyJSON(const Json& value);

// Seconds to whole microseconds.
std::int64_t toMicroseconds(double seconds);

}  // namespace platform::scripted
