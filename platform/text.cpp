/*
 * Text helpers over UTF-8 byte strings: a strict validity check, plus lowercasing, trimming,
 * grapheme truncation and NFC normalization built on ICU. Each transform returns its input
 * unchanged when ICU reports a failure. lowercase takes a byte-only fast path when every byte is
 * below 0x80.
 */
#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace platform {
namespace {

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

// Walks one sequence at a time. Lead bytes 0xC0, 0xC1 and 0xF5 and above are rejected outright,
// since they can only start overlong or out-of-range sequences. Example: ED A0 80 decodes to
// 0xD800, a surrogate, so it fails the three-byte check.
bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid rather than read past the buffer.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

std::string lowercase(std::string_view text) {
  // Only A to Z change on this path, so the result has the same length as the input.
  if (isASCII(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string trimWhitespace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0;
  const auto length = static_cast<int32_t>(text.size());
  int32_t end = length;
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    // U8_NEXT yields a negative code point for an ill-formed sequence, which stops trimming like
    // any other non-space. So "\xFF " keeps its trailing space only because the backward loop
    // trims it separately.
    U8_NEXT(s, next, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string truncateGraphemes(std::string_view text, std::size_t maxCharacters) {
  // Each cluster takes at least one byte, so a short text cannot exceed the limit.
  if (text.size() <= maxCharacters) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // ICU calls that start with a failed status do nothing, so a single check after both opens
  // covers either failure.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(ut);
    return std::string(text);
  }
  it->setText(ut, status);
  int32_t boundary = 0;
  std::size_t clusters = 0;
  while (clusters < maxCharacters) {
    int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) break;
    boundary = next;
    ++clusters;
  }
  // Reaching the limit is not enough to truncate; a further boundary must exist. Example: "abc"
  // with limit 2 gives boundaries 1 and 2, then 3, so "ab" is returned.
  const bool more = clusters == maxCharacters && it->next() != icu::BreakIterator::DONE;
  // The iterator still refers to the UText, so it is destroyed before the UText is closed.
  it.reset();
  utext_close(ut);
  if (!more) return std::string(text);
  return std::string(text.substr(0, static_cast<size_t>(boundary)));
}

std::string normalizeNFC(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfc->normalize(u, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace platform
