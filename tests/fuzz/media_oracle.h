/*
 * Two header-only predicates decide with ICU alone whether text, or a URL, counts as media, as a
 * fuzz target's expected answer. mediaReferenceOracle lowercases the text and returns true on the
 * first inline marker it contains, and otherwise on a search for the URL pattern. mediaUrlOracle
 * accepts a URL whose lowercased path extension is in the image or video lists, and otherwise
 * falls back to mediaReferenceOracle on the full absolute string. Both abort on any ICU error
 * rather than return an answer.
 */
#pragma once
// The reference answers for the media matchers: lowercase with ICU, look for the inline markers,
// then let ICU's regular-expression engine search the lowercased text for the address pattern.
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "drag-monitor/media_match.h"
#include "platform/text.h"
#include "platform/url.h"

namespace fuzz {

inline bool mediaReferenceOracle(const std::string& text) {
  icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps lowercasing free of language-specific rules such as Turkish dotted i, so
  // the answer does not depend on the process's default locale.
  lowered.toLower(icu::Locale::getRoot());
  for (auto marker : dragmonitor::inlineMediaMarkers)
    if (lowered.indexOf(icu::UnicodeString::fromUTF8(std::string(marker))) >= 0) return true;
  // The pattern is compiled once, on the first call, and reused by every later call; a pattern
  // that fails to compile aborts, which a fuzzer records as a crash.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(std::string(dragmonitor::mediaUrlPattern)), 0, status));
    if (U_FAILURE(status)) std::abort();
    return p;
  }();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(lowered, status));
  if (U_FAILURE(status)) std::abort();
  // find looks for a match anywhere in the lowercased text, not a match of the whole string.
  return matcher->find();
}

inline bool mediaUrlOracle(const platform::Url& url) {
  std::string extension;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(url.pathExtension());
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(extension);
  // The sets are compared by exact string equality against the already lowercased extension.
  auto in = [&](const auto& set) { return std::find(set.begin(), set.end(), extension) != set.end(); };
  return in(dragmonitor::imageExtensions) || in(dragmonitor::videoExtensions) ||
         mediaReferenceOracle(url.absoluteString());
}

}  // namespace fuzz
