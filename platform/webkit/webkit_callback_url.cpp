/*
 * Classifies URL text by its scheme and rewrites callback text so that the Url parser accepts it.
 * schemeOf finds the scheme by scanning up to the first colon. isCallback, isWebURL,
 * isRefusedCallbackScheme and mayNavigate compare that scheme without regard to ASCII case.
 * callbackURL passes the output of encodeRefusedCharacters to Url::fromString.
 */
#include "platform/webkit/webkit_callback_url.h"

#include "platform/url.h"

namespace platform::webkit {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only A to Z are folded, by adding 32, the distance from 'A' to 'a'. Every other byte, non-ASCII
// ones included, must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Writes c as a percent sign and two uppercase hex digits, high nibble first, so '{' (0x7B)
// becomes %7B.
void appendEscaped(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 15]);
}

}  // namespace

// A scheme is a letter followed by letters, digits, '+', '-' or '.', and ended by ':'. Any other
// character before the first colon, or no colon at all, gives an empty view, so "my app:x" and
// "localhost" have no scheme. The view points into urlText and is valid only while urlText is.
std::string_view schemeOf(std::string_view urlText) {
  if (urlText.empty() || !isAlpha(urlText[0])) return {};
  for (std::size_t i = 1; i < urlText.size(); ++i) {
    const char c = urlText[i];
    if (c == ':') return urlText.substr(0, i);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool isCallback(std::string_view urlText, std::string_view callbackScheme) {
  const std::string_view scheme = schemeOf(urlText);
  // The emptiness check keeps an empty callbackScheme from matching a text with no scheme, since
  // both would compare equal as empty views.
  return !scheme.empty() && equalsIgnoringASCIICase(scheme, callbackScheme);
}

bool isWebURL(std::string_view urlText) {
  const std::string_view scheme = schemeOf(urlText);
  return equalsIgnoringASCIICase(scheme, "http") || equalsIgnoringASCIICase(scheme, "https");
}

bool isRefusedCallbackScheme(std::string_view callbackScheme) {
  return equalsIgnoringASCIICase(callbackScheme, "http") || equalsIgnoringASCIICase(callbackScheme, "https");
}

bool mayNavigate(std::string_view urlText) {
  // The two about: documents are compared byte for byte, so "ABOUT:BLANK" or "about:blank#x" is
  // refused.
  return isWebURL(urlText) || urlText == "about:blank" || urlText == "about:srcdoc";
}

std::string encodeRefusedCharacters(std::string_view urlText) {
  const std::string_view scheme = schemeOf(urlText);
  // Text without a scheme comes back unchanged.
  if (scheme.empty()) return std::string(urlText);
  std::string out(scheme);
  out.push_back(':');
  std::size_t pos = scheme.size() + 1;
  // Square brackets belong in the authority (an IPv6 host) and nowhere else.
  std::size_t authorityEnd = pos;
  // Only a "//" right after the colon opens an authority, which ends at the next '/', '?' or '#',
  // or at the end of the text. Without one, authorityEnd stays equal to pos and no bracket passes
  // the bracket branch.
  if (urlText.substr(pos, 2) == "//") {
    authorityEnd = urlText.find_first_of("/?#", pos + 2);
    if (authorityEnd == std::string_view::npos) authorityEnd = urlText.size();
  }
  bool sawHash = false;
  for (std::size_t i = pos; i < urlText.size(); ++i) {
    const char c = urlText[i];
    // An existing escape is copied whole when two hex digits follow it, so it is not escaped a
    // second time.
    if (c == '%' && i + 2 < urlText.size() && isHex(urlText[i + 1]) && isHex(urlText[i + 2])) {
      out.append(urlText.substr(i, 3));
      i += 2;
    } else if (c == '#' && !sawHash) {
      sawHash = true;
      out.push_back(c);
    } else if ((c == '[' || c == ']') && i < authorityEnd) {
      out.push_back(c);
    } else if (isPlainURIChar(c)) {
      out.push_back(c);
    } else {
      // Each remaining byte is escaped on its own, so a two-byte UTF-8 character becomes two
      // escapes.
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::optional<Url> callbackURL(std::string_view urlText) { return Url::fromString(encodeRefusedCharacters(urlText)); }

}  // namespace platform::webkit
