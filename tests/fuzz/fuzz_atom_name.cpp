// X11 atom names as type names: the bytes are any the server holds (Latin-1 by the protocol, UTF-8
// by habit). The text must be UTF-8, equal to the bytes when they are UTF-8, and otherwise their
// Latin-1 reading, character for byte, so no name is lost and none is changed beyond its encoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include <unicode/utf8.h>

#include "fuzz_support.h"
#include "platform/x11/x11_selection_contents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = platform::x11::atomNameText(bytes);
  FUZZ_CHECK(fuzz::wellFormed(text), "not UTF-8: " + fuzz::show(text) + " from " + fuzz::show(bytes));
  if (fuzz::wellFormed(bytes)) {
    FUZZ_CHECK(text == bytes, "UTF-8 name changed: " + fuzz::show(bytes) + " became " + fuzz::show(text));
    return 0;
  }
  std::string back;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    FUZZ_CHECK(c >= 0 && c <= 0xFF, "not a Latin-1 character in " + fuzz::show(text));
    back.push_back(static_cast<char>(c));
  }
  FUZZ_CHECK(back == bytes, "Latin-1 reading of " + fuzz::show(bytes) + " was " + fuzz::show(text));
  return 0;
}
