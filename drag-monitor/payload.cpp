/*
 * Reads what a drag offers from the pasteboard and turns it into one JSON payload. URL objects
 * come first: file URLs become paths and the others become URLs. Then each declared type is
 * checked by its lowercased name. String types are read as text and sorted into HTML, URL or plain
 * text. Property-list types are walked for strings, which are then sent to file paths or URLs.
 * Every value goes through appendUnique, which trims, filters, de-duplicates and caps, so the
 * sources read earlier take the limited slots first.
 */
#include "drag-monitor/payload.h"

#include <algorithm>
#include <array>

#include "drag-monitor/classify.h"
#include "platform/iso8601.h"
#include "platform/text.h"
#include "platform/url.h"

namespace dragmonitor {

// The limit is checked before anything else, so a full list ignores later values even when they
// are new. A missing value counts as empty and is dropped. The duplicate test runs on the trimmed
// text, so " a " and "a" count once.
void appendUnique(const std::optional<std::string>& value, std::vector<std::string>& list, std::size_t limit) {
  if (list.size() >= limit) return;
  std::string trimmed = platform::trimWhitespace(value.value_or(std::string()));
  if (trimmed.empty()) return;
  // A text that is not UTF-8 (a file name read as bytes) cannot travel in JSON; dropping it here
  // keeps it from taking the whole payload record down with it.
  if (!platform::isValidUTF8(trimmed)) return;
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
  list.push_back(std::move(trimmed));
}

// The cut is made by grapheme count, not byte count, so a multi-byte character is never split in
// half.
std::string truncateDragString(std::string_view text) { return platform::truncateGraphemes(text, maxStringLength); }

// The tokens are lower case, so the caller passes the lowercased name, as collectNativeDragPayload
// does.
bool shouldReadDragStringType(std::string_view name) {
  static constexpr std::array<std::string_view, 6> tokens = {"html", "url", "uri", "text", "string", "utf"};
  return containsAny(name, tokens);
}

bool shouldReadDragPropertyListType(std::string_view name) {
  static constexpr std::array<std::string_view, 3> tokens = {"file-url", "filename", "promise"};
  return containsAny(name, tokens);
}

// Only String and Url nodes add text; the other kinds add nothing. A null value yields nothing.
// The default cap of appendUnique also applies here.
void collectPropertyListStrings(const platform::PropertyList* value, std::vector<std::string>& into) {
  using Kind = platform::PropertyList::Kind;
  // Depth-first in element order, with an explicit stack: nesting depth costs heap, not stack.
  std::vector<const platform::PropertyList*> pending;
  if (value) pending.push_back(value);
  while (!pending.empty()) {
    const platform::PropertyList* node = pending.back();
    pending.pop_back();
    switch (node->kind) {
      case Kind::String:
      case Kind::Url:
        appendUnique(node->text, into);
        break;
      case Kind::Array:
      case Kind::Dictionary:
        // Children are pushed in reverse, so the first child is popped first and element order is
        // kept.
        for (auto it = node->items.rbegin(); it != node->items.rend(); ++it) pending.push_back(&*it);
        break;
      default:
        break;
    }
  }
}

platform::Json collectNativeDragPayload(platform::Pasteboard& pasteboard, const std::vector<std::string>& types,
                                        std::int64_t changeCount, platform::WallClock& clock) {
  std::vector<std::string> urls, filePaths, html, text, propertyListStrings;

  if (auto objects = pasteboard.readURLs(false)) {
    for (const auto& object : *objects) {
      if (!object.url) continue;
      if (object.url->isFileURL())
        appendUnique(object.url->path(), filePaths);
      else
        appendUnique(object.url->absoluteString(), urls);
    }
  }

  // The two tests below are independent, so one type name may be read both as a string and as a
  // property list.
  for (const auto& name : types) {
    const std::string lowered = platform::lowercase(name);
    if (shouldReadDragStringType(lowered)) {
      if (auto value = pasteboard.stringForType(name)) {
        // Wrapped in an optional only to fit appendUnique's parameter.
        std::optional<std::string> cut = truncateDragString(*value);
        auto has = [&](std::string_view token) { return lowered.find(token) != std::string::npos; };
        // HTML is tested first, so "text/html" lands in html even though it also contains "text".
        // URL and URI come next, and anything else falls to plain text.
        if (has("html"))
          appendUnique(cut, html, htmlLimit);
        else if (has("url") || has("uri"))
          appendUnique(cut, urls);
        else
          appendUnique(cut, text, textLimit);
      }
    }
    if (shouldReadDragPropertyListType(lowered)) {
      auto value = pasteboard.propertyListForType(name);
      // A type with no property list passes null, which collects nothing.
      collectPropertyListStrings(value ? &*value : nullptr, propertyListStrings);
    }
  }

  for (const auto& entry : propertyListStrings) {
    if (entry.starts_with("file://")) {
      if (auto url = platform::Url::fromString(entry); url && url->isFileURL()) {
        appendUnique(url->path(), filePaths);
        continue;
      }
    }
    appendUnique(entry, entry.starts_with("/") ? filePaths : urls);
  }

  platform::Json payload = platform::Json::object();
  payload["types"] = types;
  payload["urls"] = std::move(urls);
  payload["filePaths"] = std::move(filePaths);
  payload["html"] = std::move(html);
  payload["text"] = std::move(text);
  // Always an empty array here; the key is present so that the payload has a fixed shape.
  payload["dataUrls"] = platform::Json::array();
  payload["changeCount"] = changeCount;
  payload["capturedAt"] = platform::formatISO8601(clock.currentUnixTime());
  return payload;
}

}  // namespace dragmonitor
