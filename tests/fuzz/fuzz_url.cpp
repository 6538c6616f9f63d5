// The URL parser and file URLs. A text the parser accepts keeps its exact spelling and yields
// consistent properties; every byte string used as a path survives absoluteString, a new parse and
// path unchanged (made absolute, trailing solidus dropped).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/url.h"

namespace {

using fuzz::show;
using platform::Url;

// What path() should give for a path handed to fileURLWithPath.
std::string expectedPath(const std::string& path, const std::string& cwd) {
  std::string absolute = platform::absolutePath(path, cwd);
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

void checkParsed(const std::string& text, const Url& url) {
  FUZZ_CHECK(url.absoluteString() == text, show(text));
  FUZZ_CHECK(!text.empty(), show(text));
  for (unsigned char c : text) FUZZ_CHECK(c > 0x20 && c < 0x7F, "accepted a space, control or non-ASCII byte: " + show(text));
  const std::size_t colon = text.find(':');
  FUZZ_CHECK(colon != std::string::npos && url.scheme() == text.substr(0, colon), show(text));
  std::string scheme = url.scheme();
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  FUZZ_CHECK(url.isFileURL() == (scheme == "file"), show(text));

  const auto path = url.path();
  const std::string extension = url.pathExtension();
  FUZZ_CHECK(extension.find('/') == std::string::npos, show(text) + " extension " + show(extension));
  if (path) {
    FUZZ_CHECK(path->size() <= 1 || path->back() != '/', show(text) + " path " + show(*path));
    FUZZ_CHECK(path->size() >= extension.size() && path->compare(path->size() - extension.size(), std::string::npos, extension) == 0,
               show(text) + " path " + show(*path) + " extension " + show(extension));
    // A decoded absolute path makes a file URL with the same path.
    if (!path->empty() && path->front() == '/') {
      const Url again = Url::fileURLWithPath(*path, "/");
      FUZZ_CHECK(again.path() == path, show(text) + " path " + show(*path) + " came back as " + show(again.path().value_or("(none)")));
    }
  } else {
    FUZZ_CHECK(extension.empty(), show(text));
  }

  // Parsing the absolute string again gives the same URL.
  const auto reparsed = Url::fromString(url.absoluteString());
  FUZZ_CHECK(reparsed && reparsed->path() == path && reparsed->pathExtension() == extension, show(text));
}

void checkPathRoundTrip(const std::string& path, const std::string& cwd) {
  const std::string expected = expectedPath(path, cwd);
  const Url file = Url::fileURLWithPath(path, cwd);
  FUZZ_CHECK(file.isFileURL(), show(path));
  FUZZ_CHECK(file.path() == expected, show(path) + " in " + cwd + " gave " + show(file.path().value_or("(none)")));
  const std::string& text = file.absoluteString();
  FUZZ_CHECK(text.rfind("file://", 0) == 0, show(text));
  const auto parsed = Url::fromString(text);
  FUZZ_CHECK(parsed.has_value(), "the parser refused the file URL " + show(text) + " of " + show(path));
  FUZZ_CHECK(parsed->isFileURL() && parsed->absoluteString() == text, show(text));
  FUZZ_CHECK(parsed->path() == expected, show(path) + " -> " + show(text) + " -> " + show(parsed->path().value_or("(none)")));
  FUZZ_CHECK(parsed->pathExtension() == file.pathExtension(), show(text));
  FUZZ_CHECK(platform::percentDecode(platform::percentEncodePath(path)) == path, show(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::fromString(text)) checkParsed(text, *url);
  for (const char* cwd : {"/", "/home/user", "/tmp/a b/\xc3\xbc/"}) checkPathRoundTrip(text, cwd);
  return 0;
}
