#pragma once
// A pasteboard that answers from scenario data and records what is written to it.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/pasteboard.h"

namespace platform::scripted {

struct PasteboardContents {
  std::int64_t changeCount = 0;
  std::optional<std::vector<std::string>> types;
  std::optional<std::vector<PasteboardObject>> urls;
  std::map<std::string, std::string> strings;
  std::map<std::string, PropertyList> propertyLists;
};

// The drag pasteboard form of a scenario: changeCount, types, urls, strings, propertyLists.
PasteboardContents parseDragPasteboard(const Json& value, const std::string& where);

class ScriptedPasteboard : public Pasteboard {
 public:
  explicit ScriptedPasteboard(std::shared_ptr<const PasteboardContents> contents = nullptr);

  void replaceContents(std::shared_ptr<const PasteboardContents> contents) { contents_ = std::move(contents); }

  std::int64_t changeCount() override;
  std::optional<std::vector<std::string>> types() override;
  std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) override;
  std::optional<std::string> stringForType(const std::string& type) override;
  std::optional<PropertyList> propertyListForType(const std::string& type) override;

  bool setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) override;
  void clearContents() override;
  bool writeObjects(const std::vector<PasteboardItem>& items) override;

  // Write side of the script, and what happened.
  bool refuseWrite = false;
  std::set<std::string> refuseItemData;
  bool cleared = false;
  std::vector<PasteboardItem> written;

 private:
  std::shared_ptr<const PasteboardContents> contents_;
};

}  // namespace platform::scripted
