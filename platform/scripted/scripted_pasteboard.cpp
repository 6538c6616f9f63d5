/*
 * Turns a scenario's pasteboard object into contents that are never changed in place, and serves
 * every read from them, while writes are only recorded in public fields that tests inspect.
 * clearContents swaps in a fresh empty set rather than editing the shared one. refuseWrite and
 * refuseItemData, set by whoever builds the pasteboard, decide whether the two write calls fail.
 */
#include "platform/scripted/scripted_pasteboard.h"

#include "platform/scripted/scenario_json.h"

namespace platform::scripted {

// changeCount is the only required key; the others stay absent or empty when left out. A null
// under strings or propertyLists counts as no entry for that type.
PasteboardContents parseDragPasteboard(const Json& value, const std::string& where) {
  requireObject(value, where);
  allowKeys(value, where, {"changeCount", "types", "urls", "strings", "propertyLists"});
  PasteboardContents contents;
  const Json* changeCount = member(value, "changeCount");
  if (!changeCount) throw ScenarioError(at(where, "changeCount") + ": required");
  contents.changeCount = asInteger(*changeCount, at(where, "changeCount"));
  if (const Json* types = member(value, "types")) contents.types = asStringList(*types, at(where, "types"));
  if (const Json* urls = member(value, "urls")) {
    const std::string here = at(where, "urls");
    if (!urls->is_array()) throw ScenarioError(here + ": expected an array of URL strings");
    // Emplaced before the loop so an empty array still yields present, empty urls, unlike a
    // missing key, which makes readURLs return nullopt.
    contents.urls.emplace();
    for (std::size_t i = 0; i < urls->size(); ++i) contents.urls->push_back({asURL((*urls)[i], at(here, i))});
  }
  if (const Json* strings = member(value, "strings")) {
    const std::string here = at(where, "strings");
    requireObject(*strings, here);
    for (const auto& item : strings->items())
      if (!item.value().is_null()) contents.strings[item.key()] = asString(item.value(), at(here, item.key()));
  }
  if (const Json* lists = member(value, "propertyLists")) {
    const std::string here = at(where, "propertyLists");
    requireObject(*lists, here);
    for (const auto& item : lists->items())
      if (!item.value().is_null())
        contents.propertyLists.emplace(item.key(), asPropertyList(item.value(), at(here, item.key())));
  }
  return contents;
}

ScriptedPasteboard::ScriptedPasteboard(std::shared_ptr<const PasteboardContents> contents)
    : contents_(contents ? std::move(contents) : std::make_shared<const PasteboardContents>()) {}

std::int64_t ScriptedPasteboard::changeCount() { return contents_->changeCount; }

std::optional<std::vector<std::string>> ScriptedPasteboard::types() { return contents_->types; }

std::optional<std::vector<PasteboardObject>> ScriptedPasteboard::readURLs(bool fileURLsOnly) {
  if (!contents_->urls) return std::nullopt;
  if (!fileURLsOnly) return contents_->urls;
  std::vector<PasteboardObject> files;
  // Entries without a URL are kept alongside file URLs; for [file URL, web URL, non-URL entry] the
  // result holds the first and the last.
  for (const auto& object : *contents_->urls)
    if (!object.url || object.url->isFileURL()) files.push_back(object);
  return files;
}

std::optional<std::string> ScriptedPasteboard::stringForType(const std::string& type) {
  auto it = contents_->strings.find(type);
  if (it == contents_->strings.end()) return std::nullopt;
  return it->second;
}

std::optional<PropertyList> ScriptedPasteboard::propertyListForType(const std::string& type) {
  auto it = contents_->propertyLists.find(type);
  if (it == contents_->propertyLists.end()) return std::nullopt;
  return it->second;
}

bool ScriptedPasteboard::setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) {
  if (refuseItemData.count(data)) return false;
  item.representations.emplace_back(type, data);
  return true;
}

void ScriptedPasteboard::clearContents() {
  cleared = true;
  written.clear();
  // Reads after a clear see changeCount 0 and no data, while cleared stays true for the test to
  // check.
  contents_ = std::make_shared<const PasteboardContents>();
}

bool ScriptedPasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  if (refuseWrite) return false;
  // Each successful write replaces the previous record instead of adding to it; a refused one
  // leaves it untouched.
  written = items;
  return true;
}

}  // namespace platform::scripted
