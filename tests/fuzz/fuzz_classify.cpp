// The three classifiers on a scripted drag pasteboard built from the input, against the rules
// written out here with ICU for lowercasing and for the media matchers: the same answers, and the
// pasteboard read only where the names do not decide, in list order, stopping at the first match.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drag-monitor/classify.h"
#include "fuzz_support.h"
#include "media_oracle.h"
#include "platform/scripted/scripted_pasteboard.h"

namespace {

using platform::PasteboardObject;

// Records the reads the classifiers make.
class CountingPasteboard : public platform::scripted::ScriptedPasteboard {
 public:
  using ScriptedPasteboard::ScriptedPasteboard;
  // Each override counts the call and then defers to the scripted pasteboard, so the classifiers
  // see the same answers they would without counting.
  std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) override {
    ++urlReads;
    return ScriptedPasteboard::readURLs(fileURLsOnly);
  }
  std::optional<std::string> stringForType(const std::string& type) override {
    stringReads.push_back(type);
    return ScriptedPasteboard::stringForType(type);
  }
  std::optional<platform::PropertyList> propertyListForType(const std::string& type) override {
    ++propertyListReads;
    return ScriptedPasteboard::propertyListForType(type);
  }
  int urlReads = 0;
  // The read types are kept in order, so the final check can compare both order and number with
  // the expected list.
  std::vector<std::string> stringReads;
  int propertyListReads = 0;
};

// Lowercasing uses the root locale, so the expectations do not change with the default locale of
// the machine running the fuzzer.
std::string icuLower(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// True when any name contains any token as a substring. The callers pass lowercased names.
template <std::size_t N>
bool anyContains(const std::vector<std::string>& names, const std::array<std::string_view, N>& tokens) {
  for (const auto& name : names)
    for (auto token : tokens)
      if (name.find(token) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const auto contents = std::make_shared<const platform::scripted::PasteboardContents>(fuzz::readPasteboard(in, false));
  CountingPasteboard pasteboard(contents);

  const std::vector<std::string> types = dragmonitor::dragTypeNames(pasteboard);
  // A scripted pasteboard with no type list must give an empty list.
  FUZZ_CHECK(types == contents->types.value_or(std::vector<std::string>{}), "dragTypeNames changed the list");

  std::vector<std::string> lowered;
  for (const auto& name : types) lowered.push_back(icuLower(name));

  const bool creative = anyContains(lowered, dragmonitor::creativeAppDragMarkers);
  FUZZ_CHECK(dragmonitor::isUnsupportedCreativeAppInternalDrag(types) == creative, "creative application test");

  bool exactImage = false;
  for (const auto& name : lowered)
    for (auto image : dragmonitor::screenshotImageTypes) exactImage = exactImage || name == image;
  const bool screenshot = exactImage && anyContains(lowered, dragmonitor::filePromiseMarkers);
  FUZZ_CHECK(dragmonitor::isMacScreenshotThumbnailPromise(types) == screenshot, "screenshot promise test");
  // Both name tests must decide from the names alone.
  FUZZ_CHECK(pasteboard.urlReads == 0 && pasteboard.stringReads.empty(), "a name test read the pasteboard");

  const bool visual = dragmonitor::isLikelyVisualMediaDragPayload(pasteboard, types);
  FUZZ_CHECK(pasteboard.propertyListReads == 0, "the classifier read a property list");
  // An empty or creative list is never visual and reads nothing.
  if (types.empty() || creative) {
    FUZZ_CHECK(!visual && pasteboard.urlReads == 0 && pasteboard.stringReads.empty(), "empty or creative list");
    return 0;
  }
  // A direct or indirect media hint in any name decides "visual" without a read.
  if (anyContains(lowered, dragmonitor::directMediaTypeHints) || anyContains(lowered, dragmonitor::indirectMediaTypeHints)) {
    FUZZ_CHECK(visual && pasteboard.urlReads == 0 && pasteboard.stringReads.empty(), "names alone decide");
    return 0;
  }
  // In every other case the URL objects are read exactly once, before any text.
  FUZZ_CHECK(pasteboard.urlReads == 1, "URL objects read " + std::to_string(pasteboard.urlReads) + " times");
  bool expected = false;
  for (const auto& object : contents->urls.value_or(std::vector<PasteboardObject>{}))
    expected = expected || (object.url && fuzz::mediaUrlOracle(*object.url));
  std::vector<std::string> expectedReads;
  // Texts are read in list order, only for types whose lowered name holds a probe token, and the
  // reading stops at the first match. If a URL object already matched, the loop does not run and
  // no text may be read. A probed type with no string still counts as a read.
  for (std::size_t i = 0; i < types.size() && !expected; ++i) {
    if (!anyContains(std::vector<std::string>{lowered[i]}, dragmonitor::textProbeTokens)) continue;
    expectedReads.push_back(types[i]);
    auto it = contents->strings.find(types[i]);
    expected = it != contents->strings.end() && fuzz::mediaReferenceOracle(it->second);
  }
  // The verdict must be true exactly when a URL object or a probed text matched.
  FUZZ_CHECK(visual == expected, std::string("verdict ") + (visual ? "visual" : "not visual"));
  FUZZ_CHECK(pasteboard.stringReads == expectedReads, "texts read in another order or number");
  return 0;
}
