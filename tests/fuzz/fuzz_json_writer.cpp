// The JSON writer: for any value it either writes compact text that parses back to the same value,
// or writes nothing, and it writes nothing exactly for what it has to refuse: text that is not
// UTF-8, numbers that are not finite, null, and nesting deeper than kMaxJSONDepth.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/json.h"

namespace {

using platform::Json;

// The writer's contract, written out: the root stands at depth 0.
bool writable(const Json& value, int depth) {
  if (depth > platform::kMaxJSONDepth) return false;
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto& [key, member] : value.items())
        if (!fuzz::wellFormed(key) || !writable(member, depth + 1)) return false;
      return true;
    case Json::value_t::array:
      for (const auto& element : value)
        if (!writable(element, depth + 1)) return false;
      return true;
    case Json::value_t::string:
      return fuzz::wellFormed(value.get_ref<const std::string&>());
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return true;
    default:
      return false;
  }
}

// Compact (no white space outside strings, no raw control character anywhere) and every solidus
// inside a string written as "\/".
void checkForm(const std::string& text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(c >= 0x20, "raw control character in " + fuzz::show(text));
    if (inString) {
      if (c == '\\') {
        ++i;
        FUZZ_CHECK(i < text.size(), fuzz::show(text));
      } else if (c == '"') {
        inString = false;
      } else {
        FUZZ_CHECK(c != '/', "unescaped solidus in " + fuzz::show(text));
      }
    } else {
      FUZZ_CHECK(c != ' ', "space between tokens in " + fuzz::show(text));
      if (c == '"') inString = true;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const Json value = fuzz::readJson(in);
  const auto text = platform::serializeJSON(value);
  const bool expected = writable(value, 0);
  FUZZ_CHECK(text.has_value() == expected, std::string(expected ? "refused a writable value" : "wrote a value it must refuse") +
                                               (text ? ": " + fuzz::show(*text) : std::string()));
  FUZZ_CHECK(platform::isValidJSONObject(value) == (expected && (value.is_object() || value.is_array())), "isValidJSONObject");
  if (!text) return 0;
  checkForm(*text);
  FUZZ_CHECK(fuzz::wellFormed(*text), fuzz::show(*text));
  Json back;
  try {
    back = Json::parse(*text);
  } catch (const Json::exception& e) {
    FUZZ_CHECK(false, std::string(e.what()) + " in " + fuzz::show(*text));
  }
  FUZZ_CHECK(back == value, "read back differently: " + fuzz::show(*text));
  return 0;
}
