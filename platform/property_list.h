#pragma once
// A property-list value as a pasteboard hands it out. Deep nesting is fine: the value is torn
// down without recursion, so a list nested 100,000 levels deep does not exhaust the stack.
#include <string>
#include <vector>

namespace platform {

struct PropertyList {
  enum class Kind { String, Integer, Real, Boolean, Date, Data, Url, Array, Dictionary, DictionaryWithNonStringKeys };

  Kind kind = Kind::String;
  std::string text;                 // String; Url (its absolute string); Date (ISO 8601); Data (bytes)
  double real = 0;                  // Real
  long long integer = 0;            // Integer
  bool boolean = false;             // Boolean
  std::vector<std::string> keys;    // Dictionary: keys[i] belongs to items[i]
  std::vector<PropertyList> items;  // Array elements, dictionary values

  PropertyList() = default;
  PropertyList(Kind k) : kind(k) {}
  PropertyList(const PropertyList&) = default;
  PropertyList(PropertyList&&) noexcept = default;
  PropertyList& operator=(const PropertyList&) = default;
  PropertyList& operator=(PropertyList&&) noexcept = default;
  ~PropertyList();

  static PropertyList string(std::string value) {
    PropertyList p(Kind::String);
    p.text = std::move(value);
    return p;
  }
};

inline PropertyList::~PropertyList() {
  if (items.empty()) return;
  std::vector<PropertyList> pending = std::move(items);
  while (!pending.empty()) {
    PropertyList last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.items) pending.push_back(std::move(child));
    last.items.clear();
  }
}

}  // namespace platform
