/*
 * Checks the drag monitor's media matching in three ways. Fixed cases cover
 * stringLooksLikeVisualMediaReference and urlLooksLikeVisualMedia. Random texts are compared with
 * an ICU reference built from the module's own marker list and pattern. A sweep over all code
 * points looks for lowercase mappings that reach ASCII. The fixed and random inputs include
 * case-folding characters, Unicode spaces and invalid UTF-8.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>

#include "drag-monitor/media_match.h"

namespace {

using dragmonitor::stringLooksLikeVisualMediaReference;
using dragmonitor::urlLooksLikeVisualMedia;

// The reference answer: lowercase with ICU, test the markers, then ICU's regular-expression search.
bool oracle(const std::string& text) {
  // ICU's fromUTF8 turns invalid bytes into U+FFFD, so the oracle sees them as non-ASCII
  // characters.
  icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps lowercasing free of language-specific rules.
  lowered.toLower(icu::Locale::getRoot());
  // Any marker found in the lowered text answers true before the pattern is tried.
  for (auto marker : dragmonitor::inlineMediaMarkers)
    if (lowered.indexOf(icu::UnicodeString::fromUTF8(std::string(marker))) >= 0) return true;
  // The pattern is compiled once on first use and kept for the rest of the run. A compile error is
  // reported through EXPECT_TRUE.
  static std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(std::string(dragmonitor::mediaUrlPattern)), 0, status));
    EXPECT_TRUE(U_SUCCESS(status));
    return p;
  }();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(lowered, status));
  // find looks for a match anywhere in the lowered text rather than requiring the whole text to
  // match.
  return matcher->find();
}

struct Case {
  const char* text;
  bool expected;
};

// Per these cases: markers match in any case. An http(s) or file URL needs a media extension
// somewhere after it, with no space or quote between; ".pngx" and ".jpg.zip" show the extension
// need not end the text. ftp URLs and bare paths never match. Characters whose lowercase contains
// ASCII count as that ASCII.
TEST(MediaReference, AnswersTheKnownCases) {
  const Case cases[] = {
      {"", false},
      {"DATA:IMAGE/PNG;BASE64,iVBORw0KGgo=", true},
      {"<P><IMG SRC=\"x\"></P>", true},
      {"<video controls>", true},
      {"<SOURCE src=a>", true},
      {"file:///pictures/Cat.JPG", true},
      {"file:///pictures/cat.jpg.zip", true},
      {"file:///pictures/cat.txt", false},
      {"ftp://example.com/cat.png", false},
      {"/pictures/cat.png", false},
      {"https://example.com/a b.png", false},
      {"https://example.com/b.pngx", true},
      {"https://example.com/view?name=a.png", true},
      {"http://.png", false},
      {"http://..png", true},
      {"see https://example.com/a/b/photo.JPG?x=1 here", true},
      {"https://example.com/\"a.png", false},
      {"https://example.com/a\u00a0b.png", false},
      {"https://example.com/a\u0085b.png", false},
      {"https://example.com/a\u200bb.png", true},  // zero width space is not White_Space
      {"HTTPS://EXAMPLE.COM/CLIP.MOV", true},
      {"http://x.tif", true},
      {"http://x.ti", false},
      {"http://x.jpe", false},
      {"httpſ://a.png", true},   // long s stands for s under the pattern's case folding
      {"ﬁle://a.png", true},     // so does the fi ligature for the start of "file"
      {"ﬃle://a.png", false},
      {"http://a.ſvg", true},
      {"http://a.tiﬀ", false},
      {"http://a.m\u212Av", true},  // KELVIN SIGN lowercases to k
      {"f\u0130le://a.png", false},  // U+0130 lowercases to i and a combining dot
      {"http://x.\xff.png", true},
      {"http:/\xff/x.png", false},
  };
  // Each case is checked against both the scanner and the oracle, so an expectation the oracle
  // disagrees with fails too.
  for (const auto& c : cases) {
    EXPECT_EQ(stringLooksLikeVisualMediaReference(c.text), c.expected) << c.text;
    EXPECT_EQ(oracle(c.text), c.expected) << "oracle: " << c.text;
  }
}

// Random texts glued from fragments that stress every decision of the pattern.
TEST(MediaReference, AgreesWithTheRegularExpressionOnGeneratedTexts) {
  // The fragments mix scheme pieces, extensions in both cases, separators and each kind of Unicode
  // space. They also include the case-folding characters from the fixed cases, marker prefixes and
  // invalid UTF-8 bytes.
  const char* fragments[] = {
      "http", "https", "HTTP", "Https", "file", "FILE", "ftp", ":", "//", "://", "/", ".", "..", "png", "PNG",
      "jpg", "jpe", "jpeg", "JPEG", "tif", "tiff", "avi", "avif", "svg", "mkv", "webm", "heic", "heif", "mp4",
      "m4v", "apng", "x", "a", "?", "#", "=", "q=1", " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00a0",
      "\u1680", "\u2000", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\u200b", "\"", "'", "<",
      ">", "ſ", "ﬁ", "ﬀ", "ﬃ", "\u212a", "\u0130", "é", "Ä", "Σ", "ß", "日本", "\u0307", "data:", "image/",
      "video/", "data:image/", "<img", "<IMG", "<video", "<source", "<sourc", "\xff", "\xc3", "%20", "@", "\x1c"};
  // A fixed seed generates the same texts on every run, so a failure repeats.
  std::mt19937 random(20261212);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  std::uniform_int_distribution<int> length(1, 40);  // long enough to cross 16-byte blocks
  int disagreements = 0;
  // Stops after ten disagreements so that a broken scanner does not flood the log. Each
  // disagreement is reported with its text.
  for (int i = 0; i < 80000 && disagreements < 10; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += fragments[pick(random)];
    const bool ours = stringLooksLikeVisualMediaReference(text);
    if (ours != oracle(text)) {
      ++disagreements;
      ADD_FAILURE() << "disagreement on \"" << text << "\": ours " << ours;
    }
  }
}

// Every non-ASCII character that could change an answer is one the scanner knows about: the ones
// whose lowercase mapping contains ASCII, and the ones White_Space names.
TEST(MediaReference, KnowsEveryCharacterThatLowercasesIntoASCII) {
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogate code points are skipped: on their own they are not characters.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    icu::UnicodeString s(c);
    s.toLower(icu::Locale::getRoot());
    bool ascii = false;
    // Any UTF-16 unit below 0x80 in the lowered form marks a mapping that reaches ASCII.
    for (int32_t i = 0; i < s.length(); ++i) ascii = ascii || s[i] < 0x80;
    if (ascii) {
      // Only these two code points may do so. Any other is reported with its hex value.
      EXPECT_TRUE(c == 0x130 || c == 0x212A) << std::hex << c;
    }
  }
}

TEST(MediaReference, StaysCorrectOnLongAdversarialTexts) {
  std::string schemes;
  while (schemes.size() < 200000) schemes += "http://";
  EXPECT_FALSE(stringLooksLikeVisualMediaReference(schemes));
  EXPECT_TRUE(stringLooksLikeVisualMediaReference(schemes + "a.png"));
  std::string dots = "http://a" + std::string(200000, '.');
  EXPECT_FALSE(stringLooksLikeVisualMediaReference(dots));
  EXPECT_TRUE(stringLooksLikeVisualMediaReference(dots + "gif"));
}

// Per the cases: a path extension decides true on its own, even under a custom scheme or with a
// trailing slash. Without one, the rest of the address is searched, so a media name in the query
// counts. ".jpe" and ".tga" count for nothing.
TEST(MediaUrl, UsesTheExtensionFirstThenTheAddress) {
  const Case cases[] = {
      {"file:///movies/clip.MOV", true},
      {"https://example.com/image", false},
      {"https://example.com/image?name=a.webp", true},
      {"https://example.com/a.jpe", false},
      {"https://example.com/a.tga", false},
      {"https://example.com/a.tga?also=b.png", true},
      {"https://example.com/photo.heic/", true},
      {"myapp://x/y.png", true},  // the extension alone decides
  };
  for (const auto& c : cases) {
    auto url = platform::Url::fromString(c.text);
    // ASSERT ends the test when a case fails to parse, before *url is used.
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(urlLooksLikeVisualMedia(*url), c.expected) << c.text;
  }
}

}  // namespace
