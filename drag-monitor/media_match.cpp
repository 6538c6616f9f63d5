#include "drag-monitor/media_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

// The answer is the one the pattern gives on the lowercased text, found without backtracking and
// without building the lowercased copy. A match of the address pattern exists exactly when, inside
// one run of characters that are neither White_Space nor quotes nor angle brackets, a scheme
// "http://", "https://" or "file://" is followed (after at least one more character) by a dot and
// one of the extensions. So the search jumps from colon to colon (memchr), checks the scheme
// before it, and scans the rest of that run once; a run that fails is never scanned again, which
// keeps the whole search linear.
//
// Lowercasing matters only where letters are compared. Two non-ASCII characters lowercase into
// ASCII: U+0130 (to "i" and a combining dot, so it can only end a literal, as in "avi") and U+212A
// KELVIN SIGN (to "k"). The pattern's case-insensitive flag lets two more stand in for letters:
// U+017F LONG S for "s" (in "https" and "svg") and U+FB01 LIGATURE FI for the "fi" of "file".
// Everything else outside ASCII matters only as White_Space or not. In UTF-8 no byte of a
// multi-byte character is ASCII, so dots, colons and delimiters can be found byte by byte.
namespace dragmonitor {
namespace {

constexpr unsigned char kOther = 0x80;  // a character that matches no letter of the pattern
constexpr unsigned char kLongS = 0x82;

// Byte classes inside a run.
enum : unsigned char { kPlain = 0, kDot = 1, kBreak = 2, kMaybeSpace = 3 };

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses makeByteClasses() {
  ByteClasses t{};
  for (int c : {9, 10, 11, 12, 13, 32, 34, 39, 60, 62}) t.of[c] = kBreak;  // and " ' < >
  t.of[static_cast<unsigned char>('.')] = kDot;
  // Lead bytes of the White_Space characters outside ASCII: U+0085, U+00A0 (C2), U+1680 (E1),
  // U+2000..U+205F (E2), U+3000 (E3).
  for (int c : {0xC2, 0xE1, 0xE2, 0xE3}) t.of[c] = kMaybeSpace;
  return t;
}
constexpr ByteClasses kClasses = makeByteClasses();

// Length of the White_Space character at s[i], or 0.
std::size_t spaceAt(const unsigned char* s, std::size_t n, std::size_t i) {
  const std::size_t left = n - i;
  switch (s[i]) {
    case 0xC2:
      return left >= 2 && (s[i + 1] == 0x85 || s[i + 1] == 0xA0) ? 2 : 0;
    case 0xE1:
      return left >= 3 && s[i + 1] == 0x9A && s[i + 2] == 0x80 ? 3 : 0;
    case 0xE2:
      if (left < 3) return 0;
      if (s[i + 1] == 0x80 && ((s[i + 2] >= 0x80 && s[i + 2] <= 0x8A) || s[i + 2] == 0xA8 || s[i + 2] == 0xA9 ||
                               s[i + 2] == 0xAF))
        return 3;
      return s[i + 1] == 0x81 && s[i + 2] == 0x9F ? 3 : 0;
    case 0xE3:
      return left >= 3 && s[i + 1] == 0x80 && s[i + 2] == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

unsigned char lowerASCII(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The lowercased symbol at s[i] for comparing with letters of the pattern; advances i.
unsigned char letterAt(const unsigned char* s, std::size_t n, std::size_t& i, bool& endsLiteral) {
  const unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return lowerASCII(c);
  }
  if (n - i >= 3 && c == 0xE2 && s[i + 1] == 0x84 && s[i + 2] == 0xAA) {  // KELVIN SIGN
    i += 3;
    return 'k';
  }
  if (n - i >= 2 && c == 0xC5 && s[i + 1] == 0xBF) {  // LONG S
    i += 2;
    return kLongS;
  }
  if (n - i >= 2 && c == 0xC4 && s[i + 1] == 0xB0) {  // lowercases to "i" and a combining dot
    i += 2;
    endsLiteral = true;
    return 'i';
  }
  return kOther;
}

constexpr uint32_t pack(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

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

// Does one of the extensions start at s[i] (just after a dot)?
bool extensionAt(const unsigned char* s, std::size_t n, std::size_t i) {
  uint32_t packed = 0;
  bool endsLiteral = false;
  for (int length = 1; length <= 4 && i < n; ++length) {
    const unsigned char letter = letterAt(s, n, i, endsLiteral);
    if (letter == kOther) return false;
    packed = (packed << 8) | letter;
    if (length >= 3 && isExtension(packed, length)) return true;
    if (endsLiteral) return false;
  }
  return false;
}

bool matchesBefore(const unsigned char* s, std::size_t end, std::string_view word) {
  if (end < word.size()) return false;
  const std::size_t start = end - word.size();
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lowerASCII(s[start + k]) != static_cast<unsigned char>(word[k])) return false;
  return true;
}

// Is s[colon] the colon of "http:", "https:" or "file:" (case and the stand-ins above allowed)?
bool schemeBefore(const unsigned char* s, std::size_t colon) {
  if (matchesBefore(s, colon, "http") || matchesBefore(s, colon, "file")) return true;
  if (colon >= 1 && lowerASCII(s[colon - 1]) == 's' && matchesBefore(s, colon - 1, "http")) return true;
  if (colon >= 2 && s[colon - 2] == 0xC5 && s[colon - 1] == 0xBF && matchesBefore(s, colon - 2, "http")) return true;
  return colon >= 5 && s[colon - 5] == 0xEF && s[colon - 4] == 0xAC && s[colon - 3] == 0x81 &&
         matchesBefore(s, colon, "le");
}

bool isASCIIBreak(unsigned char c) { return kClasses.of[c] == kBreak; }
bool isLetterOrNonASCII(unsigned char c) { return c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// The first position at or after i that can end the run (an ASCII delimiter, a control byte, any
// non-ASCII byte: it may be White_Space) or is a dot that can begin an extension (followed by a
// letter or a non-ASCII byte); n when there is none. Sixteen bytes a step where SSE2 is there.
std::size_t nextRunEvent(const unsigned char* s, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  const __m128i dot = _mm_set1_epi8('.');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i aboveSpace = _mm_set1_epi8(0x21);
  const __m128i caseBit = _mm_set1_epi8(0x20);
  const __m128i beforeA = _mm_set1_epi8('a' - 1);
  const __m128i afterZ = _mm_set1_epi8('z' + 1);
  const __m128i zero = _mm_setzero_si128();
  while (i + 17 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    // Signed compare: bytes from 0x80 up are negative, so this flags controls, space and non-ASCII.
    __m128i events = _mm_or_si128(_mm_cmplt_epi8(x, aboveSpace),
                                  _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, apostrophe)),
                                               _mm_or_si128(_mm_cmpeq_epi8(x, less), _mm_cmpeq_epi8(x, greater))));
    const __m128i folded = _mm_or_si128(next, caseBit);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, beforeA), _mm_cmplt_epi8(folded, afterZ));
    const __m128i extensionStart = _mm_or_si128(letter, _mm_cmplt_epi8(next, zero));
    events = _mm_or_si128(events, _mm_and_si128(_mm_cmpeq_epi8(x, dot), extensionStart));
    if (const int mask = _mm_movemask_epi8(events)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = s[i];
    if (c <= 0x20 || c >= 0x80 || isASCIIBreak(c)) return i;
    if (c == '.' && i + 1 < n && isLetterOrNonASCII(s[i + 1])) return i;
  }
  return n;
}

// Scans the run that starts at `host` (just after "://"): a dot after at least one character,
// followed by an extension. Returns true on a match; otherwise sets `runEnd` to where the run ends.
bool hostRunMatches(const unsigned char* s, std::size_t n, std::size_t host, std::size_t& runEnd) {
  for (std::size_t i = host;;) {
    i = nextRunEvent(s, n, i);
    if (i == n) break;
    const unsigned char c = s[i];
    if (c == '.') {
      if (i > host && extensionAt(s, n, i + 1)) return true;
    } else if (isASCIIBreak(c) || (c >= 0x80 && spaceAt(s, n, i))) {
      runEnd = i;
      return false;
    }
    ++i;
  }
  runEnd = n;
  return false;
}

bool addressMatches(const unsigned char* s, std::size_t n) {
  std::size_t from = 0;
  while (from + 3 <= n) {
    const void* hit = std::memchr(s + from, ':', n - from);
    if (!hit) return false;
    const std::size_t colon = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - s);
    if (colon + 2 < n && s[colon + 1] == '/' && s[colon + 2] == '/' && schemeBefore(s, colon)) {
      std::size_t runEnd;
      if (hostRunMatches(s, n, colon + 3, runEnd)) return true;
      from = runEnd + 1;  // a later scheme in the same run can only see less of it
    } else {
      from = colon + 1;
    }
  }
  return false;
}

bool followedBy(const unsigned char* s, std::size_t n, std::size_t at, std::string_view word) {
  if (n - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lowerASCII(s[at + k]) != static_cast<unsigned char>(word[k])) return false;
  return true;
}

// The first "<", "d" or "D" at or after i; n when there is none.
std::size_t nextMarkerAnchor(const unsigned char* s, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  const __m128i less = _mm_set1_epi8('<');
  const __m128i d = _mm_set1_epi8('d');
  const __m128i caseBit = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(x, less), _mm_cmpeq_epi8(_mm_or_si128(x, caseBit), d));
    if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '<' || (s[i] | 0x20) == 'd') return i;
  return n;
}

// "<img", "<video", "<source", "data:image/", "data:video/", ASCII letters in any case (no other
// character lowercases into these letters in a way that could complete them).
bool markerMatches(const unsigned char* s, std::size_t n) {
  for (std::size_t i = nextMarkerAnchor(s, n, 0); i < n; i = nextMarkerAnchor(s, n, i + 1)) {
    if (s[i] == '<') {
      if (followedBy(s, n, i + 1, "img") || followedBy(s, n, i + 1, "video") || followedBy(s, n, i + 1, "source"))
        return true;
    } else if (followedBy(s, n, i + 1, "ata:") &&
               (followedBy(s, n, i + 5, "image/") || followedBy(s, n, i + 5, "video/"))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool stringLooksLikeVisualMediaReference(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return false;
  return addressMatches(s, n) || markerMatches(s, n);
}

bool urlLooksLikeVisualMedia(const platform::Url& url) {
  const std::string extension = platform::lowercase(url.pathExtension());
  if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) != imageExtensions.end() ||
      std::find(videoExtensions.begin(), videoExtensions.end(), extension) != videoExtensions.end())
    return true;
  return stringLooksLikeVisualMediaReference(url.absoluteString());
}

}  // namespace dragmonitor
