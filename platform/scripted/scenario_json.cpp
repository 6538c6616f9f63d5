/*
 * Reads scenario text into Json and supplies the typed accessors that scenario parsers call. Each
 * accessor checks one value and throws ScenarioError, naming its place with a path that at()
 * builds, such as events[3].at. Loading refuses NUL bytes and shortens parser messages.
 * asPropertyList and copyJSON walk values with explicit stacks, so nesting depth does not grow the
 * call stack.
 */
#include "platform/scripted/scenario_json.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <utility>

#include "platform/iso8601.h"

namespace platform::scripted {
namespace {

// An empty where means the top level, and the message then has no prefix.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where.empty() ? what : where + ": " + what);
}

// Both integer kinds share one name, because asInteger accepts either.
const char* typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    default: return "another value";
  }
}

[[noreturn]] void wrongType(const Json& value, const std::string& where, const char* expected) {
  fail(where, std::string("expected ") + expected + ", found " + typeName(value));
}

// Accepts both the standard and the URL-safe alphabets. '=' may appear only at the end, at most
// twice, and is optional. Each character adds 6 bits, and a byte is emitted whenever 8 have
// gathered. Example: "TQ==" gives T=19 and Q=16, which is 12 bits, so one byte is emitted and 4
// bits are left over; that input is accepted. A lone "T" leaves 6 bits and is refused.
std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;
    const int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (padding > 2 || bits >= 6) return std::nullopt;
  return out;
}

// Only an object with exactly one key that starts with '$' is tagged; {"$x":1,"y":2} is read as a
// plain dictionary.
bool isTagged(const Json& value) {
  return value.is_object() && value.size() == 1 && !value.begin().key().empty() && value.begin().key()[0] == '$';
}

}  // namespace

// Bytes below 0x20 and DEL become \xNN, so a line feed reads as \x0a. Bytes from 0x80 up pass
// through unchanged.
ScenarioError::ScenarioError(const std::string& message)
    : std::runtime_error([&] {
        static const char hex[] = "0123456789abcdef";
        std::string line;
        for (unsigned char c : message) {
          if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line.push_back(hex[c >> 4]);
            line.push_back(hex[c & 15]);
          } else {
            line.push_back(static_cast<char>(c));
          }
        }
        return line;
      }()) {}

Json loadScenario(const std::string& path) {
  std::string text;
  // "-" reads standard input up to its end.
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError("cannot read scenario file \"" + path + "\"");
    // A directory opens but fails on the first read, and the file buffer reports that by
    // throwing, whatever the stream's exception mask says.
    try {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      // errno is copied first, before building the message can change it.
      const int error = errno;
      throw ScenarioError("cannot read scenario file \"" + path + "\": " + std::strerror(error));
    }
  }
  return parseScenarioText(text);
}

Json parseScenarioText(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of the input and would ignore whatever follows
  // it; no JSON text holds one, so a scenario with one is not JSON.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw ScenarioError("not JSON: a NUL byte at offset " + std::to_string(nul));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    std::string message = e.what();
    // nlohmann prefixes "[json.exception.parse_error.101] "; keep the readable rest.
    if (auto pos = message.find("] "); pos != std::string::npos) message = message.substr(pos + 2);
    throw ScenarioError("not JSON: " + message);
  }
}

std::string at(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// The index form adds no dot: at("events", 3) is "events[3]", and at("events[3]", "at") is
// "events[3].at".
std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

void requireObject(const Json& value, const std::string& where) {
  // An empty where is reported as "scenario".
  if (!value.is_object()) wrongType(value, where.empty() ? "scenario" : where, "an object");
}

// Every key of the object must be in the list. The first unknown key fails, and its path names it.
void allowKeys(const Json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
  for (const auto& item : object.items()) {
    bool known = false;
    for (auto key : keys) known = known || item.key() == key;
    if (!known) fail(at(where, item.key()), "unknown key");
  }
}

const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  // A null member counts as absent, so an optional key may be written as null.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

bool asBool(const Json& value, const std::string& where) {
  if (!value.is_boolean()) wrongType(value, where, "a boolean");
  return value.get<bool>();
}

double asNumber(const Json& value, const std::string& where) {
  if (!value.is_number()) wrongType(value, where, "a number");
  return value.get<double>();
}

// A float is refused even when it is whole, such as 3.0. An unsigned value above INT64_MAX fails
// as out of range rather than wrapping.
std::int64_t asInteger(const Json& value, const std::string& where) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      fail(where, "integer out of range");
    return value.get<std::int64_t>();
  }
  wrongType(value, where, "an integer");
}

const std::string& asString(const Json& value, const std::string& where) {
  if (!value.is_string()) wrongType(value, where, "a string");
  return value.get_ref<const std::string&>();
}

std::vector<std::string> asStringList(const Json& value, const std::string& where) {
  if (!value.is_array()) wrongType(value, where, "an array of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) out.push_back(asString(value[i], at(where, i)));
  return out;
}

Url asURL(const Json& value, const std::string& where) {
  auto url = Url::fromString(asString(value, where));
  if (!url) fail(where, "not a URL: \"" + value.get<std::string>() + "\"");
  return *url;
}

std::string asBase64(const Json& value, const std::string& where) {
  auto bytes = decodeBase64(asString(value, where));
  if (!bytes) fail(where, "not base64");
  return *bytes;
}

PropertyList asPropertyList(const Json& root, const std::string& rootWhere) {
  // Iterative, so that deeply nested values are read without deep recursion. Inner positions are
  // named by depth only: building a full path for every node would cost quadratic memory.
  PropertyList result;
  struct Task {
    const Json* value;
    PropertyList* target;
    std::size_t depth;
  };
  std::vector<Task> tasks{{&root, &result, 0}};
  while (!tasks.empty()) {
    // The task is copied before pop_back, which would invalidate a reference to it.
    const Task task = tasks.back();
    tasks.pop_back();
    const Json& value = *task.value;
    PropertyList& target = *task.target;
    // A depth label is built only for nested values, so messages stay short at the root.
    const std::string where =
        task.depth == 0 ? rootWhere : rootWhere + " (nested " + std::to_string(task.depth) + " deep)";
    if (value.is_string()) {
      target = PropertyList::string(value.get<std::string>());
    } else if (value.is_boolean()) {
      target.kind = PropertyList::Kind::Boolean;
      target.boolean = value.get<bool>();
    } else if (value.is_number_integer() &&
               !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      target.kind = PropertyList::Kind::Integer;
      target.integer = value.get<long long>();
    } else if (value.is_number()) {
      target.kind = PropertyList::Kind::Real;
      target.real = value.get<double>();
    } else if (value.is_array()) {
      target.kind = PropertyList::Kind::Array;
      // The items are sized once, before their tasks are queued, so the pointers held by the tasks
      // stay valid.
      target.items.resize(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) tasks.push_back({&value[i], &target.items[i], task.depth + 1});
    } else if (isTagged(value)) {
      const std::string& tag = value.begin().key();
      const Json& body = value.begin().value();
      // The tag joins the path, as in "start.pasteboard.$url".
      const std::string inner = at(where, tag);
      if (tag == "$url") {
        target.kind = PropertyList::Kind::Url;
        target.text = asURL(body, inner).absoluteString();
      } else if (tag == "$data") {
        target.kind = PropertyList::Kind::Data;
        target.text = asBase64(body, inner);
      } else if (tag == "$date") {
        // The date is kept as the text written, once it parses.
        if (!parseISO8601(asString(body, inner))) fail(inner, "not a date of the form 2026-12-05T16:37:42Z");
        target.kind = PropertyList::Kind::Date;
        target.text = body.get<std::string>();
      } else if (tag == "$dictWithNonStringKeys") {
        if (!body.is_array()) wrongType(body, inner, "an array of [key, value] pairs");
        for (std::size_t i = 0; i < body.size(); ++i)
          if (!body[i].is_array() || body[i].size() != 2) wrongType(body[i], at(inner, i), "a [key, value] pair");
        // The pairs are checked for shape only; the value records just its kind.
        target.kind = PropertyList::Kind::DictionaryWithNonStringKeys;
      } else {
        fail(inner, "unknown tag");
      }
    } else if (value.is_object()) {
      // Keys and items are filled in the same order, so keys[i] matches items[i]. The items are
      // sized first so the queued pointers stay valid.
      target.kind = PropertyList::Kind::Dictionary;
      target.items.resize(value.size());
      std::size_t i = 0;
      for (const auto& item : value.items()) {
        target.keys.push_back(item.key());
        tasks.push_back({&item.value(), &target.items[i++], task.depth + 1});
      }
    } else {
      wrongType(value, where, "a property-list value");
    }
  }
  return result;
}

Json copyJSON(const Json& root) {
  Json result;
  std::vector<std::pair<const Json*, Json*>> pending{{&root, &result}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    if (source->is_array()) {
      *target = Json::array();
      // Sized once, before any child is visited, so that the pointers into it stay valid.
      target->get_ref<Json::array_t&>().resize(source->size());
      for (std::size_t i = 0; i < source->size(); ++i) pending.emplace_back(&(*source)[i], &(*target)[i]);
    } else if (source->is_object()) {
      *target = Json::object();
      // operator[] creates each member before its task is queued. Entries of the library's default
      // map-based object keep their addresses as later keys are inserted.
      for (auto it = source->begin(); it != source->end(); ++it) pending.emplace_back(&it.value(), &(*target)[it.key()]);
    } else {
      *target = *source;
    }
  }
  return result;
}

// Rounds to the nearest microsecond, with halves away from zero: 1.5 gives 1500000.
std::int64_t toMicroseconds(double seconds) { return std::llround(seconds * 1e6); }

}  // namespace platform::scripted
