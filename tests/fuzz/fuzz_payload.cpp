// collectNativeDragPayload on a scripted drag pasteboard built from the input: deep and wide
// property lists, long texts, text that is not UTF-8, any White_Space at the ends. The payload
// always has its eight keys, its lists stay within their caps, every entry is trimmed, non-empty,
// UTF-8 and unique in its list, texts are cut at 200000 characters, and the record is written.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "drag-monitor/payload.h"
#include "drag-monitor/records.h"
#include "fuzz_support.h"
#include "platform/iso8601.h"
#include "platform/scripted/scripted_pasteboard.h"

namespace {

using platform::Json;

// A wall clock that answers the same second every time, so capturedAt can be recomputed from it
// after the payload is collected.
class FixedClock : public platform::WallClock {
 public:
  explicit FixedClock(std::int64_t seconds) : seconds_(seconds) {}
  std::int64_t currentUnixTime() override { return seconds_; }

 private:
  std::int64_t seconds_;
};

// Decodes the first code point forward and the last one backward, and requires that neither is
// White_Space. checkList calls it only after it has proved the entry non-empty UTF-8, which both
// decodings need.
bool trimmed(const std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  UChar32 first;
  U8_NEXT(s, i, length, first);
  std::int32_t j = length;
  UChar32 last;
  U8_PREV(s, 0, j, last);
  return !u_isUWhiteSpace(first) && !u_isUWhiteSpace(last);
}

// Counts extended grapheme clusters with a root-locale character break iterator: each boundary
// after the start ends one cluster, so e, U+0301, x (four bytes) counts 2.
std::size_t graphemes(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  it->setText(ut, status);
  std::size_t count = 0;
  while (it->next() != icu::BreakIterator::DONE) ++count;
  // The iterator is destroyed before its text is closed, since it refers to that text.
  it.reset();
  utext_close(ut);
  return count;
}

// Checks each entry in order: string, non-empty, UTF-8, trimmed, unique. With cut, only entries
// over maxStringLength bytes are counted in graphemes, because a grapheme takes at least one byte,
// so a shorter text cannot exceed the cap.
void checkList(const Json& payload, const char* key, std::size_t cap, bool cut) {
  const Json& list = payload.at(key);
  FUZZ_CHECK(list.is_array() && list.size() <= cap, std::string(key) + " holds " + std::to_string(list.size()));
  std::set<std::string> seen;
  for (const auto& entry : list) {
    FUZZ_CHECK(entry.is_string(), key);
    const std::string& text = entry.get_ref<const std::string&>();
    FUZZ_CHECK(!text.empty(), std::string("empty entry in ") + key);
    FUZZ_CHECK(fuzz::wellFormed(text), std::string("entry in ") + key + " is not UTF-8: " + fuzz::show(text.substr(0, 200)));
    FUZZ_CHECK(trimmed(text), std::string("untrimmed entry in ") + key + ": " + fuzz::show(text.substr(0, 200)));
    FUZZ_CHECK(seen.insert(text).second, std::string("duplicate in ") + key + ": " + fuzz::show(text.substr(0, 200)));
    if (cut && text.size() > dragmonitor::maxStringLength)
      FUZZ_CHECK(graphemes(text) <= dragmonitor::maxStringLength, std::string("text longer than the cap in ") + key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A repeat budget of 1 << 20 bytes instead of the default 1 << 16, so texts can run past the
  // 200000-character cut.
  fuzz::FuzzInput in(data, size, 1 << 20);
  const auto contents = std::make_shared<const platform::scripted::PasteboardContents>(fuzz::readPasteboard(in, true));
  const std::int64_t changeCount = in.integer();
  // Any instant the calendar can show: years 1 to 9999.
  FixedClock clock(static_cast<std::int64_t>(in.bits64() % 315537897600ull) - 62135596800ll);
  platform::scripted::ScriptedPasteboard pasteboard(contents);
  // With no type list, the collector is given an empty one, and types must echo that.
  const std::vector<std::string> types = contents->types.value_or(std::vector<std::string>{});

  const Json payload = dragmonitor::collectNativeDragPayload(pasteboard, types, changeCount, clock);

  FUZZ_CHECK(payload.is_object() && payload.size() == 8, payload.dump());
  FUZZ_CHECK(payload.at("types") == Json(types), "types not echoed unchanged");
  FUZZ_CHECK(payload.at("dataUrls") == Json::array(), "dataUrls");
  FUZZ_CHECK(payload.at("changeCount") == Json(changeCount), "changeCount");
  FUZZ_CHECK(payload.at("capturedAt") == Json(platform::formatISO8601(clock.currentUnixTime())), "capturedAt");
  // URL and file-path lists are capped but not cut; HTML and text lists are also cut.
  checkList(payload, "urls", dragmonitor::defaultAppendLimit, false);
  checkList(payload, "filePaths", dragmonitor::defaultAppendLimit, false);
  checkList(payload, "html", dragmonitor::htmlLimit, true);
  checkList(payload, "text", dragmonitor::textLimit, true);
  // front() is reached only after checkList has proved every entry non-empty.
  for (const auto& path : payload.at("filePaths"))
    FUZZ_CHECK(path.get_ref<const std::string&>().front() == '/', "a file path that is not absolute: " + fuzz::show(path.get<std::string>()));

  // The record goes out as one line whenever the type names themselves can travel in JSON.
  bool namesWritable = true;
  for (const auto& name : types) namesWritable = namesWritable && fuzz::wellFormed(name);
  platform::StringLineOutput out;
  dragmonitor::emitPayload(out, payload);
  if (namesWritable) {
    FUZZ_CHECK(!out.data.empty() && out.data.find('\n') == out.data.size() - 1, "the payload record is not one line");
    // The line feed is dropped so that the rest parses as one JSON value.
    out.data.pop_back();
    FUZZ_CHECK(Json::parse(out.data) == (Json{{"payload", payload}}), "the payload record reads back differently");
  } else {
    // A single type name that is not UTF-8 makes the whole record unwritable.
    FUZZ_CHECK(out.data.empty(), "a record with type names that are not UTF-8 was written");
  }
  return 0;
}
