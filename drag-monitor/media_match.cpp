#include "drag-monitor/media_match.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "platform/text.h"

// The search is one left-to-right pass over the lowercased text as a stream of symbols, with no
// backtracking. A match of the address pattern exists exactly when, inside one run of characters
// that are neither white space nor quotes nor angle brackets, a scheme "http://", "https://" or
// "file://" is followed (after at least one more character) by a dot and one of the extensions.
//
// Lowercasing is fused into the pass. Only two characters lowercase to ASCII (U+0130 to "i" and a
// combining dot, U+212A KELVIN SIGN to "k"); every other non-ASCII character matters only as white
// space or not. The pattern's case-insensitive flag lets two more stand in for letters of the
// pattern: U+017F LONG S for "s" (in "https" and "svg") and U+FB01 LIGATURE FI for the "fi" that
// begins "file".
namespace dragmonitor {
namespace {

enum Symbol : uint8_t {
  kOther = 0x80,  // any other non-ASCII character
  kSpace = 0x81,  // White_Space
  kLongS = 0x82,
  kLigatureFi = 0x83,
};

struct AsciiSymbols {
  uint8_t symbol[128];
};

constexpr AsciiSymbols makeAsciiSymbols() {
  AsciiSymbols table{};
  for (int c = 0; c < 128; ++c) table.symbol[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (int c : {9, 10, 11, 12, 13, 32}) table.symbol[c] = kSpace;
  return table;
}
constexpr AsciiSymbols kAscii = makeAsciiSymbols();

// The last n symbols as an integer, oldest in the highest byte.
constexpr uint64_t pack(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}
constexpr uint64_t mask(int n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }

bool isExtension(uint32_t packed, int length) {
  // Where one extension begins another ("tif"/"tiff", "avi"/"avif") the shorter one decides.
  if (length == 3) {
    switch (packed) {
      case pack("png"): case pack("jpg"): case pack("gif"): case pack("avi"): case pack("bmp"):
      case pack("tif"): case pack("svg"): case pack("mp4"): case pack("m4v"): case pack("mov"):
      case pack("mkv"): case pack("ogv"): case (uint32_t{kLongS} << 16 | pack("vg")):
        return true;
      default:
        return false;
    }
  }
  switch (packed) {
    case pack("apng"): case pack("jpeg"): case pack("webp"): case pack("heic"): case pack("heif"):
    case pack("webm"):
      return true;
    default:
      return false;
  }
}

class Scanner {
 public:
  // Feeds one symbol; true once a match is certain.
  bool push(uint8_t s) {
    older_ = (older_ << 8) | (recent_ >> 56);
    recent_ = (recent_ << 8) | s;

    if (s == kSpace || s == '"' || s == '\'' || s == '<' || s == '>') {
      armed_ = false;
      extensionLength_ = -1;
      return false;
    }
    if (extensionLength_ >= 0) {
      extension_ = (extension_ << 8) | s;
      ++extensionLength_;
      if (extensionLength_ >= 3 && isExtension(extension_, extensionLength_)) return true;
      if (extensionLength_ == 4) extensionLength_ = -1;
    }
    switch (s) {
      case '/':
        if (markerEndsHere()) return true;
        if ((recent_ & mask(3)) == pack("://") && schemeBeforeColon()) {
          if (!armed_) hostStarted_ = false;
          armed_ = true;
          return false;
        }
        break;
      case 'g': case 'o': case 'e':
        if (markerEndsHere()) return true;
        break;
      case '.':
        if (armed_ && hostStarted_) {
          extensionLength_ = 0;
          extension_ = 0;
        }
        break;
      default:
        break;
    }
    if (armed_) hostStarted_ = true;
    return false;
  }

 private:
  bool markerEndsHere() const {
    if ((recent_ & mask(4)) == pack("<img")) return true;
    if ((recent_ & mask(6)) == pack("<video")) return true;
    if ((recent_ & mask(7)) == pack("<source")) return true;
    return (recent_ == pack("a:image/") || recent_ == pack("a:video/")) && (older_ & mask(3)) == pack("dat");
  }

  bool schemeBeforeColon() const {
    const uint64_t before = recent_ >> 24;
    if ((before & mask(4)) == pack("http") || (before & mask(4)) == pack("file")) return true;
    if ((before & mask(5)) == pack("https")) return true;
    if ((before & mask(5)) == ((pack("http") << 8) | kLongS)) return true;
    return (before & mask(3)) == ((uint64_t{kLigatureFi} << 16) | pack("le"));
  }

  uint64_t recent_ = 0;  // the last 8 symbols
  uint64_t older_ = 0;   // the 8 before them
  bool armed_ = false;        // a scheme stands earlier in the current run
  bool hostStarted_ = false;  // at least one character follows the first such scheme
  int extensionLength_ = -1;  // symbols seen since a candidate dot, or -1
  uint32_t extension_ = 0;
};

uint8_t symbolOf(UChar32 c, bool& combiningDotFollows) {
  switch (c) {
    case 0x130: combiningDotFollows = true; return 'i';
    case 0x212A: return 'k';
    case 0x17F: return kLongS;
    case 0xFB01: return kLigatureFi;
    default: return u_isUWhiteSpace(c) ? kSpace : kOther;
  }
}

// Decodes one UTF-8 sequence at s[i] (non-ASCII lead byte); ill-formed input gives U+FFFD.
UChar32 decode(const unsigned char* s, std::size_t n, std::size_t& i) {
  const unsigned char c = s[i];
  std::size_t length;
  UChar32 cp;
  if (c >= 0xC2 && c <= 0xDF) { length = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { length = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { length = 4; cp = c & 0x07; }
  else { ++i; return 0xFFFD; }
  if (n - i < length) { ++i; return 0xFFFD; }
  for (std::size_t k = 1; k < length; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) { i += k; return 0xFFFD; }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

}  // namespace

bool stringLooksLikeVisualMediaReference(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  Scanner scanner;
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      if (scanner.push(kAscii.symbol[s[i++]])) return true;
      continue;
    }
    bool combiningDotFollows = false;
    const uint8_t symbol = symbolOf(decode(s, n, i), combiningDotFollows);
    if (scanner.push(symbol)) return true;
    if (combiningDotFollows && scanner.push(kOther)) return true;
  }
  return false;
}

bool urlLooksLikeVisualMedia(const platform::Url& url) {
  const std::string extension = platform::lowercase(url.pathExtension());
  if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) != imageExtensions.end() ||
      std::find(videoExtensions.begin(), videoExtensions.end(), extension) != videoExtensions.end())
    return true;
  return stringLooksLikeVisualMediaReference(url.absoluteString());
}

}  // namespace dragmonitor
