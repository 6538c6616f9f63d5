/*
 * Builds JSON values, property lists and scripted pasteboards from a FuzzInput, and supplies the
 * failure report, UTF-8 test and byte display used by the checks. Each reader picks a kind from a
 * tag byte and reads counts as varints capped by kMaxCount. Recursion stops opening containers at
 * kMaxReaderDepth, while the wrapper tags add nesting with loops instead. One PropertyListReader
 * keeps a node count and a copied-byte count across all of its reads, so readPasteboard shares one
 * budget over every list. Loops also stop on in.done(), since reads past the end answer zero or
 * empty.
 */
#include "fuzz_support.h"

#include <unicode/utf8.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace fuzz {
namespace {

// Containers and repetitions are capped so that a few bytes cannot ask for gigabytes.
constexpr std::uint64_t kMaxCount = 4096;
// The most single-element arrays that the JSON wrapper tag puts around one value.
constexpr std::uint64_t kMaxJsonNest = 1024;
// The readers recurse; past this depth they stop opening containers.
constexpr int kMaxReaderDepth = 600;
// Property-list nodes one input may build (deep and wide lists included), and the text bytes that
// wide lists may copy.
constexpr std::uint64_t kMaxPropertyListNodes = 100000;
constexpr std::uint64_t kMaxCopiedBytes = 16 << 20;

std::uint64_t capped(std::uint64_t value, std::uint64_t most) { return value < most ? value : most; }

// The count varint is read even at the depth limit, where the container comes back empty, so the
// same bytes are consumed either way.
platform::Json readJsonAt(FuzzInput& in, int depth) {
  using platform::Json;
  switch (in.byte() % 10) {
    case 0: return Json();
    case 1: return Json(false);
    case 2: return Json(true);
    case 3: return Json(in.integer());
    case 4: return Json(in.bits64());
    case 5: return Json(in.real());
    case 6: return Json(in.text());
    case 7: {
      Json array = Json::array();
      const std::uint64_t count = capped(in.varint(), kMaxCount);
      if (depth >= kMaxReaderDepth) return array;
      for (std::uint64_t i = 0; i < count && !in.done(); ++i) array.push_back(readJsonAt(in, depth + 1));
      return array;
    }
    case 8: {
      Json object = Json::object();
      const std::uint64_t count = capped(in.varint(), kMaxCount);
      if (depth >= kMaxReaderDepth) return object;
      for (std::uint64_t i = 0; i < count && !in.done(); ++i) {
        std::string key = in.text();
        // A repeated key overwrites the earlier member, so an object may hold fewer members than
        // count.
        object[std::move(key)] = readJsonAt(in, depth + 1);
      }
      return object;
    }
    // Wraps one value in up to 1024 single-element arrays with a loop, so nesting can pass
    // kMaxReaderDepth without deep recursion: levels 3 around true gives [[[true]]].
    default: {
      const std::uint64_t levels = capped(in.varint(), kMaxJsonNest);
      Json value = depth >= kMaxReaderDepth ? Json() : readJsonAt(in, depth + 1);
      for (std::uint64_t i = 0; i < levels; ++i) {
        Json wrapper = Json::array();
        wrapper.push_back(std::move(value));
        value = std::move(wrapper);
      }
      return value;
    }
  }
}

// Counts nodes and text bytes over every read through the same reader, so sibling and nested lists
// share one budget.
class PropertyListReader {
 public:
  explicit PropertyListReader(FuzzInput& in) : in_(in) {}

  platform::PropertyList read(int depth) {
    using platform::PropertyList;
    using Kind = PropertyList::Kind;
    auto text = [this] {
      std::string t = in_.text();
      bytes_ += t.size();
      return t;
    };
    ++nodes_;
    PropertyList value;
    const int tag = in_.byte() % 12;
    switch (tag) {
      case 0:
        return PropertyList::string(text());
      case 1:
        value.kind = Kind::Integer;
        value.integer = in_.integer();
        return value;
      case 2:
        value.kind = Kind::Real;
        value.real = in_.real();
        return value;
      case 3:
        value.kind = Kind::Boolean;
        value.boolean = in_.byte() & 1;
        return value;
      case 4:
      case 5:
        value.kind = tag == 4 ? Kind::Date : Kind::Data;
        value.text = text();
        return value;
      case 6: {
        const std::string t = text();
        if (auto url = platform::Url::fromString(t)) {
          value.kind = Kind::Url;
          value.text = url->absoluteString();
          return value;
        }
        return PropertyList::string(t);
      }
      case 7:
      case 8:
      case 9: {
        // Tag 7 is an array, 8 a dictionary whose keys run parallel to its items, and 9 a
        // dictionary with non-string keys, which reads no keys.
        value.kind = tag == 7 ? Kind::Array : tag == 8 ? Kind::Dictionary : Kind::DictionaryWithNonStringKeys;
        const std::uint64_t count = capped(in_.varint(), kMaxCount);
        if (depth >= kMaxReaderDepth) return value;
        for (std::uint64_t i = 0; i < count && !in_.done() && nodes_ < kMaxPropertyListNodes; ++i) {
          if (tag == 8) value.keys.push_back(text());
          value.items.push_back(read(depth + 1));
        }
        return value;
      }
      case 10: {
        // The wrapper levels are charged to the node budget before the inner value is read, and
        // they are capped by the room that is left.
        const std::uint64_t levels = capped(in_.varint(), kMaxPropertyListNodes - capped(nodes_, kMaxPropertyListNodes));
        nodes_ += levels;
        value = depth >= kMaxReaderDepth ? PropertyList() : read(depth + 1);
        for (std::uint64_t i = 0; i < levels; ++i) {
          PropertyList wrapper(Kind::Array);
          wrapper.items.push_back(std::move(value));
          value = std::move(wrapper);
        }
        return value;
      }
      // Reads one element, then fills an array with copies of it, charging each copy the nodes and
      // text bytes the element took (at least 1 each). With 99000 nodes used and an element of 3
      // nodes and 10 bytes, room is 1000, so asking for 5000 copies gives 333. When there is less
      // room than one element, the array is empty.
      default: {
        const std::uint64_t wanted = in_.varint();
        const std::uint64_t nodesBefore = nodes_;
        const std::uint64_t bytesBefore = bytes_;
        PropertyList element = depth >= kMaxReaderDepth ? PropertyList() : read(depth + 1);
        const std::uint64_t size = nodes_ - nodesBefore > 0 ? nodes_ - nodesBefore : 1;
        const std::uint64_t elementBytes = bytes_ - bytesBefore > 0 ? bytes_ - bytesBefore : 1;
        const std::uint64_t room = kMaxPropertyListNodes - capped(nodes_, kMaxPropertyListNodes);
        const std::uint64_t byteRoom = kMaxCopiedBytes - capped(bytes_, kMaxCopiedBytes);
        const std::uint64_t copies = capped(capped(wanted, room / size), byteRoom / elementBytes);
        nodes_ += copies * size;
        bytes_ += copies * elementBytes;
        value.kind = Kind::Array;
        value.items.assign(static_cast<std::size_t>(copies), element);
        return value;
      }
    }
  }

 private:
  FuzzInput& in_;
  std::uint64_t nodes_ = 0;
  std::uint64_t bytes_ = 0;
};

// 0, or an empty type list, reads a fresh name; any other k reuses types[(k - 1) % size], so with
// four types k = 6 picks index 1.
std::string typeReference(FuzzInput& in, const std::vector<std::string>& types) {
  const std::uint64_t k = in.varint();
  if (k == 0 || types.empty()) return in.text();
  return types[static_cast<std::size_t>((k - 1) % types.size())];
}
}  // namespace

// Flushes before abort so the message is written out before the process dies and the fuzzer
// records the crash.
[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// U8_NEXT answers a negative code point for an ill-formed sequence, which fails the whole text.
bool wellFormed(const std::string& text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Printable ASCII other than backslash and quote stays as it is; every other byte becomes \x and
// two lowercase hex digits, so a followed by a line feed shows as a\x0a inside quotes.
std::string show(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out + "\"";
}

platform::Json readJson(FuzzInput& in) { return readJsonAt(in, 0); }

platform::PropertyList readPropertyList(FuzzInput& in) { return PropertyListReader(in).read(0); }

platform::scripted::PasteboardContents readPasteboard(FuzzInput& in, bool withPropertyLists) {
  platform::scripted::PasteboardContents contents;
  // 0xFF leaves types absent, unlike an empty list; otherwise up to 20000 names are read, before
  // anything that refers to them.
  if (in.byte() != 0xFF) {
    contents.types.emplace();
    // Up to 20,000 names: enough for the long type lists that some applications offer.
    const std::uint64_t count = capped(in.varint(), 20000);
    for (std::uint64_t i = 0; i < count && !in.done(); ++i) contents.types->push_back(in.text());
  }
  const std::vector<std::string> types = contents.types.value_or(std::vector<std::string>{});
  // The URL list works the same way; an entry whose text does not parse is kept as an entry with
  // no URL.
  if (in.byte() != 0xFF) {
    contents.urls.emplace();
    const std::uint64_t count = capped(in.varint(), kMaxCount);
    for (std::uint64_t i = 0; i < count && !in.done(); ++i)
      contents.urls->push_back({platform::Url::fromString(in.text())});
  }
  const std::uint64_t strings = capped(in.varint(), kMaxCount);
  // A later string under the same type replaces the earlier one; property lists below do the same
  // through insert_or_assign.
  for (std::uint64_t i = 0; i < strings && !in.done(); ++i) {
    std::string type = typeReference(in, types);
    contents.strings[std::move(type)] = in.text();
  }
  if (withPropertyLists) {
    PropertyListReader reader(in);  // one node budget for the whole pasteboard
    const std::uint64_t lists = capped(in.varint(), kMaxCount);
    for (std::uint64_t i = 0; i < lists && !in.done(); ++i) {
      std::string type = typeReference(in, types);
      contents.propertyLists.insert_or_assign(std::move(type), reader.read(0));
    }
  }
  return contents;
}

}  // namespace fuzz
