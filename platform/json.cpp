/*
 * Writes a Json value as compact text by recursing through it and appending to one string. Any
 * part that cannot be written makes the whole call return nothing, so a caller never sees a
 * partial text.
 */
#include "platform/json.h"

#include <cmath>

#include "platform/text.h"

namespace platform {
namespace {

void appendEscaped(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

bool appendValue(std::string& out, const Json& value, int depth) {
  // The top value is at depth 0 and each container adds one, so a value reached through 513 nested
  // containers is refused.
  if (depth > kMaxJSONDepth) return false;
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        // A comma may already be appended when a key fails. serializeJSON then drops the whole
        // buffer.
        if (!isValidUTF8(key)) return false;
        appendEscaped(out, key);
        out.push_back(':');
        if (!appendValue(out, member, depth + 1)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendValue(out, element, depth + 1)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!isValidUTF8(text)) return false;
      appendEscaped(out, text);
      return true;
    }
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      out += value.dump();
      return true;
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return false;
      out += value.dump();  // shortest text that reads back as the same double
      return true;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
  }
  // Reached only for a type outside the cases listed above.
  return false;
}

}  // namespace

std::optional<std::string> serializeJSON(const Json& value) {
  std::string out;
  // On failure the partly written text is discarded.
  if (!appendValue(out, value, 0)) return std::nullopt;
  return out;
}

bool isValidJSONObject(const Json& value) {
  // A bare string or number at the top is refused even though serializeJSON would write it.
  return (value.is_object() || value.is_array()) && serializeJSON(value).has_value();
}

}  // namespace platform
