#pragma once
// URL values: the parser behind "URL from string", file URLs made from paths, and the properties
// the programs read (scheme test, decoded path, absolute string, path extension).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Url {
 public:
  // Accepts an absolute URI: a scheme (a letter, then letters, digits, "+", "-", "."), a colon,
  // and then only characters allowed in a URI ("%" followed by two hexadecimal digits, square
  // brackets only in the authority, at most one "#"). Rejects the empty text, relative
  // references, spaces, control characters and anything outside ASCII.
  static std::optional<Url> fromString(std::string_view text);

  // "file://" and the absolute path, percent-encoded. A relative path is taken against cwd.
  static Url fileURLWithPath(std::string_view path, std::string_view cwd);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  bool isFileURL() const;

  // The percent-decoded path, without a trailing solidus (the root stays "/"). Absent for a URL
  // whose part after the scheme is not hierarchical (does not begin with "/").
  std::optional<std::string> path() const;

  // Text after the last dot of the last path component (decoded, trailing solidus ignored).
  std::string pathExtension() const;

 private:
  Url() = default;
  std::string text_;
  std::string scheme_;
  std::size_t pathBegin_ = 0;
  std::size_t pathEnd_ = 0;
  bool hierarchical_ = false;
};

// Joins a relative path to a directory with one solidus; absolute paths come back unchanged.
std::string absolutePath(std::string_view path, std::string_view cwd);

// Characters that may stand in a URI as they are (unreserved, sub-delims and ":@/?"); apart from
// "%" escapes, "#" and brackets in the authority, the parser refuses every other one.
bool isPlainURIChar(char c);

std::string percentEncodePath(std::string_view path);
std::string percentDecode(std::string_view text);

}  // namespace platform
