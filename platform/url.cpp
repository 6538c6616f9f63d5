/*
 * Minimal URL support: fromString checks the characters of a URL and records its scheme and the
 * byte range of its path, fileURLWithPath builds a file URL from a local path, and path and
 * pathExtension read that range back, percent-decoded. Percent encoding and decoding are symmetric
 * for paths: any byte that keepsInPath rejects, including '%', becomes %XX, and percentDecode
 * turns %XX back into a byte.
 */
#include "platform/url.h"

namespace platform {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  // Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f', so both cases share one formula.
  return (c | 0x20) - 'a' + 10;
}

// What a path keeps unencoded in a file URL: the plain characters but "?".
bool keepsInPath(unsigned char c) { return c < 0x80 && c != '?' && isPlainURIChar(static_cast<char>(c)); }

}  // namespace

bool isPlainURIChar(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '@': case '/': case '?':
      return true;
    default:
      return false;
  }
}

std::optional<Url> Url::fromString(std::string_view text) {
  // The scheme is a letter followed by letters, digits, '+', '-' or '.', and must end at a ':';
  // "1a:x" and "abc" both fail.
  if (text.empty() || !isAlpha(text[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (isAlpha(text[colon]) || isDigit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;

  std::size_t pos = colon + 1;
  std::size_t authorityEnd = pos;
  // With "//", the authority runs up to the first '/', '?' or '#'; the path then starts there.
  // Without it, the path starts right after the colon.
  if (text.substr(pos, 2) == "//") {
    authorityEnd = pos + 2;
    while (authorityEnd < text.size() && text[authorityEnd] != '/' && text[authorityEnd] != '?' &&
           text[authorityEnd] != '#')
      ++authorityEnd;
  }
  bool sawHash = false;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A '%' must be followed by two hex digits inside the text; "a:%4" fails.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
    } else if (c == '#') {
      if (sawHash) return std::nullopt;
      sawHash = true;
    } else if (c == '[' || c == ']') {
      // Brackets are accepted only inside the authority, never in the path, query or fragment.
      if (i >= authorityEnd) return std::nullopt;
    } else if (!isPlainURIChar(c)) {
      return std::nullopt;
    }
  }

  Url url;
  url.text_ = std::string(text);
  url.scheme_ = std::string(text.substr(0, colon));
  url.pathBegin_ = authorityEnd;
  url.pathEnd_ = url.text_.find_first_of("?#", authorityEnd);
  if (url.pathEnd_ == std::string::npos) url.pathEnd_ = url.text_.size();
  // A URL such as "mailto:x@y" has no authority and no leading '/', so it is not hierarchical and
  // path() gives nullopt.
  url.hierarchical_ = authorityEnd > pos || (pos < text.size() && text[pos] == '/');
  return url;
}

Url Url::fileURLWithPath(std::string_view path, std::string_view cwd) {
  Url url;
  url.scheme_ = "file";
  url.text_ = "file://" + percentEncodePath(absolutePath(path, cwd));
  url.pathBegin_ = 7;
  url.pathEnd_ = url.text_.size();
  url.hierarchical_ = true;
  return url;
}

bool Url::isFileURL() const {
  // The scheme is compared without regard to case, so "FILE" and "File" also count.
  if (scheme_.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((scheme_[i] | 0x20) != "file"[i]) return false;
  return true;
}

std::optional<std::string> Url::path() const {
  if (!hierarchical_) return std::nullopt;
  std::string decoded = percentDecode(std::string_view(text_).substr(pathBegin_, pathEnd_ - pathBegin_));
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::string Url::pathExtension() const {
  std::string p = path().value_or(std::string());
  while (!p.empty() && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  const std::string component = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only the last dot of the last component counts: "a.tar.gz" gives "gz", "/x/.rc" gives "rc",
  // and "/x/rc" gives "".
  const std::size_t dot = component.rfind('.');
  if (dot == std::string::npos) return std::string();
  return component.substr(dot + 1);
}

std::string absolutePath(std::string_view path, std::string_view cwd) {
  // Example: "a b" in cwd "/tmp" gives "/tmp/a b"; an empty cwd gives "/a b", and an empty path
  // gives "/tmp/".
  if (!path.empty() && path[0] == '/') return std::string(path);
  std::string joined(cwd);
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(path);
  return joined;
}

std::string percentEncodePath(std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (keepsInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is rather than rejected.
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace platform
