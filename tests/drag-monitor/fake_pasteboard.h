/*
 * Test doubles for the drag monitor. FakePasteboard serves whatever a test stores in its public
 * fields and records each URL, string and property-list read. FixedClock returns a settable Unix
 * time.
 */
#pragma once
// A drag pasteboard for unit tests that also counts what the code under test read.
#include <map>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/wall_clock.h"

class FakePasteboard : public platform::ReadOnlyPasteboard {
 public:
  // changeCount returns this as set. typeList stays unset, so types() gives nullopt, unless a test
  // fills it.
  std::int64_t count = 1;
  std::optional<std::vector<std::string>> typeList;
  // While unset, readURLs returns nullopt rather than an empty list. addURL creates the list on
  // first use.
  std::optional<std::vector<platform::PasteboardObject>> urls;
  std::map<std::string, std::string> strings;
  std::map<std::string, platform::PropertyList> propertyLists;

  int urlReads = 0;
  std::vector<std::string> stringReads;
  std::vector<std::string> propertyListReads;

  void addURL(const std::string& text) {
    if (!urls) urls.emplace();
    // fromString's result is stored as it comes, so text that does not parse leaves an object
    // without a URL.
    urls->push_back({platform::Url::fromString(text)});
  }

  std::int64_t changeCount() override { return count; }
  std::optional<std::vector<std::string>> types() override { return typeList; }
  // The flag is ignored, and every call is counted, even while urls is unset.
  std::optional<std::vector<platform::PasteboardObject>> readURLs(bool) override {
    ++urlReads;
    return urls;
  }
  std::optional<std::string> stringForType(const std::string& type) override {
    // The type is recorded before the lookup, so misses count as reads too.
    stringReads.push_back(type);
    auto it = strings.find(type);
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platform::PropertyList> propertyListForType(const std::string& type) override {
    propertyListReads.push_back(type);
    auto it = propertyLists.find(type);
    if (it == propertyLists.end()) return std::nullopt;
    return it->second;
  }
};

class FixedClock : public platform::WallClock {
 public:
  std::int64_t seconds = 1796488662;  // 2026-12-05T16:37:42Z
  // Returns seconds unchanged, so a test can move time by assigning it.
  std::int64_t currentUnixTime() override { return seconds; }
};
