#pragma once
// What the fuzz targets share: a check that turns a broken invariant into a crash the fuzzer
// records, and readers that build JSON values, property lists and drag pasteboards from its bytes.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "platform/json.h"
#include "platform/property_list.h"
#include "platform/scripted/scripted_pasteboard.h"

namespace fuzz {

[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& detail);

// UTF-8 validity by ICU's decoder, independently of the project's own check.
bool wellFormed(const std::string& text);

// Quotes bytes for a failure message: printable ASCII as it is, everything else as \xNN.
std::string show(const std::string& bytes);

// Tag byte % 10: 0 null, 1 false, 2 true, 3 integer (8 bytes), 4 unsigned (8 bytes), 5 double
// (8 bytes, any bit pattern), 6 string (text), 7 array (count, values), 8 object (count, then key
// text and value each), 9 nest (depth, value): the value wrapped in that many arrays.
platform::Json readJson(FuzzInput& in);

// Tag byte % 12: 0 string, 1 integer, 2 real, 3 boolean, 4 date (text), 5 data (text), 6 URL (text,
// parsed; a string when it does not parse), 7 array (count, values), 8 dictionary (count, key text
// and value each), 9 dictionary with non-string keys (count, values), 10 nest (depth, value), 11
// wide (count, value): an array of that many copies.
platform::PropertyList readPropertyList(FuzzInput& in);

// Types (0xFF: none, else count and texts), URL objects (0xFF: none, else count and texts; a text
// that does not parse is an object of another kind), strings (count, type reference and text
// each), property lists (count, type reference and value each; only when withPropertyLists).
// A type reference is a varint: 0, then a text; k > 0, the (k-1)-th type name, modulo their number.
platform::scripted::PasteboardContents readPasteboard(FuzzInput& in, bool withPropertyLists);

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                 \
  do {                                                                \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, detail); \
  } while (0)
