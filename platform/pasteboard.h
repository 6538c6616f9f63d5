#pragma once
// The pasteboard operations the programs use, on the drag pasteboard and the general clipboard.
// Every read may answer nothing (std::nullopt), which callers treat as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/property_list.h"
#include "platform/url.h"

namespace platform {

// One object read with the URL class: a URL, or (url empty) an entry of another kind.
struct PasteboardObject {
  std::optional<Url> url;
};

// A clipboard item under construction: type -> bytes, in the order they were set.
struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> representations;
};

inline constexpr const char* kFileURLType = "public.file-url";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  virtual std::int64_t changeCount() = 0;
  // True when the contents cannot change while the change count stays the same (a backend that
  // answers every read for a count from one snapshot): a reader may then judge them once per count.
  // False unless a backend says so: a scripted or live pasteboard may change under one count.
  virtual bool contentsFixedPerChangeCount() const { return false; }
  virtual std::optional<std::vector<std::string>> types() = 0;
  // Reading objects of the URL class; fileURLsOnly restricts the answer to file URLs.
  virtual std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) = 0;
  virtual std::optional<std::string> stringForType(const std::string& type) = 0;
  virtual std::optional<PropertyList> propertyListForType(const std::string& type) = 0;

  // Writing: a new empty item, storing one representation in it, and replacing the contents.
  virtual PasteboardItem newItem() { return {}; }
  virtual bool setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) = 0;
  virtual void clearContents() = 0;
  virtual bool writeObjects(const std::vector<PasteboardItem>& items) = 0;
};

// A pasteboard that is only read (the drag pasteboard): writing is refused.
class ReadOnlyPasteboard : public Pasteboard {
 public:
  bool setDataForType(PasteboardItem&, const std::string&, const std::string&) override { return false; }
  void clearContents() override {}
  bool writeObjects(const std::vector<PasteboardItem>&) override { return false; }
};

}  // namespace platform
