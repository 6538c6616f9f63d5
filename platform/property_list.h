#pragma once
// A property-list value as a pasteboard hands it out. Deep nesting is fine: the value is torn
// down without recursion, so a list nested 100,000 levels deep does not exhaust the stack.
#include <string>
#include <utility>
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
  PropertyList(const PropertyList& other) { copyFrom(other); }
  PropertyList(PropertyList&&) noexcept = default;
  PropertyList& operator=(const PropertyList& other) {
    if (this != &other) {
      PropertyList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  PropertyList& operator=(PropertyList&&) noexcept = default;
  ~PropertyList();

  static PropertyList string(std::string value) {
    PropertyList p(Kind::String);
    p.text = std::move(value);
    return p;
  }

 private:
  void copyFrom(const PropertyList& root);
};

inline void PropertyList::copyFrom(const PropertyList& root) {
  std::vector<std::pair<const PropertyList*, PropertyList*>> pending{{&root, this}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    target->kind = source->kind;
    target->text = source->text;
    target->real = source->real;
    target->integer = source->integer;
    target->boolean = source->boolean;
    target->keys = source->keys;
    target->items.resize(source->items.size());
    for (std::size_t i = 0; i < source->items.size(); ++i) pending.emplace_back(&source->items[i], &target->items[i]);
  }
}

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
