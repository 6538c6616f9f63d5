// stringLooksLikeVisualMediaReference and urlLooksLikeVisualMedia against ICU: the input is the
// text itself, also read as a URL and as a file path. Any disagreement is a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drag-monitor/media_match.h"
#include "fuzz_support.h"
#include "media_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool ours = dragmonitor::stringLooksLikeVisualMediaReference(text);
  FUZZ_CHECK(ours == fuzz::mediaReferenceOracle(text), "text " + fuzz::show(text) + (ours ? " matched" : " did not match"));

  if (auto url = platform::Url::fromString(text)) {
    const bool answer = dragmonitor::urlLooksLikeVisualMedia(*url);
    FUZZ_CHECK(answer == fuzz::mediaUrlOracle(*url), "URL " + fuzz::show(text));
  }
  const platform::Url file = platform::Url::fileURLWithPath(text, "/home/user");
  const bool answer = dragmonitor::urlLooksLikeVisualMedia(file);
  FUZZ_CHECK(answer == fuzz::mediaUrlOracle(file), "file URL " + fuzz::show(file.absoluteString()));
  return 0;
}
