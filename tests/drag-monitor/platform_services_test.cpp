/*
 * Checks the platform layer's JSON writer, URL parser, Unicode text helpers and ISO 8601
 * conversions against fixed inputs and exact expected outputs. Each test pins one service's
 * observable results, so any change to spacing, escaping, rejection rules or rounding shows up as
 * a failed comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/iso8601.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/url.h"

namespace {

using platform::Json;
using platform::serializeJSON;
using platform::Url;

TEST(JsonWriter, WritesCompactTextWithEscapedSolidus) {
  const Json value = {{"a", Json::array({1, 2.5, true, false, "x/y", "é\u2028"})}, {"b", Json::object()}};
  // Output has no spaces, writes "/" as "\/", and keeps non-ASCII characters and U+2028 as raw
  // text rather than escapes.
  EXPECT_EQ(serializeJSON(value), "{\"a\":[1,2.5,true,false,\"x\\/y\",\"é\u2028\"],\"b\":{}}");
  EXPECT_EQ(serializeJSON(Json("\x01\t\"\\")), "\"\\u0001\\t\\\"\\\\\"");
}

// Every case here expects the writer to return no text at all rather than an altered document.
TEST(JsonWriter, RefusesWhatItCannotWriteFaithfully) {
  EXPECT_FALSE(serializeJSON(Json{{"k", "\xc3"}}));
  EXPECT_FALSE(serializeJSON(Json{{"\xed\xa0\x80", 1}}));  // an encoded surrogate
  EXPECT_FALSE(serializeJSON(Json{{"k", std::numeric_limits<double>::infinity()}}));
  EXPECT_FALSE(serializeJSON(Json{{"k", std::nan("")}}));
  EXPECT_FALSE(serializeJSON(Json{{"k", nullptr}}));
  Json deep = Json::array();
  // Each pass wraps the previous array in another, so the result nests five levels past
  // kMaxJSONDepth.
  for (int i = 0; i < platform::kMaxJSONDepth + 5; ++i) deep = Json::array({deep});
  EXPECT_FALSE(serializeJSON(deep));
  // A top-level array counts as a valid object, but a bare string does not.
  EXPECT_FALSE(platform::isValidJSONObject(Json("top-level string")));
  EXPECT_TRUE(platform::isValidJSONObject(Json::array()));
}

TEST(JsonWriter, DoublesReadBackExactly) {
  // The values span the largest and smallest magnitudes (5e-324 is the smallest positive
  // subnormal), and the comparison is exact equality, not a tolerance.
  for (double d : {0.1, -40.0, 1e300, 5e-324, 123456.789, -0.0}) {
    auto text = serializeJSON(Json::array({d}));
    ASSERT_TRUE(text);
    EXPECT_EQ(Json::parse(*text)[0].get<double>(), d) << *text;
  }
}

TEST(Url, ParserAcceptsURIsAndRejectsTheRest) {
  struct Row {
    const char* text;
    bool accepted;
  } rows[] = {
      {"https://host/path?query#fragment", true},
      {"myapp://cb", true},
      {"file:///tmp/a%20b.png", true},
      {"mailto:someone@example.com", true},
      {"http://[::1]:8080/x", true},
      {"", false},
      {"no scheme", false},
      {"/just/a/path", false},
      {"1http://x", false},
      {"http://a b", false},
      {"http://a\tb", false},
      {"http://é", false},
      {"http://x/%zz", false},
      {"http://x/%2", false},
      {"http://x/a#b#c", false},
      {"http://x/[y]", false},
      {"http://x/a|b", false},
  };
  // Only acceptance is checked; rejected rows cover spaces, tabs, raw non-ASCII, malformed percent
  // escapes, a second '#', brackets outside a host and '|'.
  for (const auto& row : rows) EXPECT_EQ(Url::fromString(row.text).has_value(), row.accepted) << row.text;
}

TEST(Url, Properties) {
  // The scheme matches in any case; path() decodes %20 and drops the trailing slash, and the
  // extension keeps its case.
  auto url = Url::fromString("FILE://localhost/tmp/My%20Pictures/cat.JPG/");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path(), "/tmp/My Pictures/cat.JPG");
  EXPECT_EQ(url->pathExtension(), "JPG");
  EXPECT_EQ(Url::fromString("file:///")->path(), "/");
  // The query and fragment are ignored, and the last path component "c" has no dot, so the
  // extension is empty.
  EXPECT_EQ(Url::fromString("https://x/a.b/c?d.png#e.gif")->pathExtension(), "");
  EXPECT_EQ(Url::fromString("https://x/a.tar.gz")->pathExtension(), "gz");
  EXPECT_FALSE(Url::fromString("https://x/a.png")->isFileURL());
  EXPECT_FALSE(Url::fromString("mailto:a@b")->path());
}

TEST(Url, FileURLsFromPathsRoundTrip) {
  // The relative path is joined to the base, and é is percent-encoded as its UTF-8 bytes.
  const Url relative = Url::fileURLWithPath("b c/é.png", "/home/user");
  EXPECT_EQ(relative.absoluteString(), "file:///home/user/b%20c/%C3%A9.png");
  EXPECT_EQ(Url::fileURLWithPath("x", "/").absoluteString(), "file:///x");
  // Each path holds URL delimiters, a literal '%', a leading double slash or raw bytes, and must
  // come back unchanged from a reparse.
  for (const char* path : {"/a b/#1?.png", "/100%/x", "//server/share", "/\xff\x01/[x]", "/a;b=c@d:e"}) {
    const Url url = Url::fileURLWithPath(path, "/");
    auto reparsed = Url::fromString(url.absoluteString());
    ASSERT_TRUE(reparsed) << url.absoluteString();
    EXPECT_EQ(reparsed->path(), path);
  }
}

TEST(Text, UnicodeServices) {
  EXPECT_EQ(platform::lowercase("ÀB\u0130\u212A"), "àbi\u0307k");
  EXPECT_EQ(platform::trimWhitespace("\u0085\u3000 x y\u2029\n"), "x y");
  // Bytes that are not valid text are kept as they are; only the trailing space is trimmed.
  EXPECT_EQ(platform::trimWhitespace("\xff "), "\xff");
  EXPECT_EQ(platform::normalizeNFC("e\u0301"), "\u00e9");
  EXPECT_TRUE(platform::isValidUTF8("plain é 日本 \U0001F600"));
  for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
    EXPECT_FALSE(platform::isValidUTF8(bad)) << bad;
}

TEST(Iso8601, FormatsAndParses) {
  EXPECT_EQ(platform::formatISO8601(978307200), "2001-01-01T00:00:00Z");
  EXPECT_EQ(platform::parseISO8601("2026-12-05T16:37:42Z"), 1796488662);
  EXPECT_EQ(platform::formatISO8601(1796488662), "2026-12-05T16:37:42Z");
  // February 30 is rejected, and so is a space in place of the 'T' separator.
  EXPECT_FALSE(platform::parseISO8601("2026-02-30T00:00:00Z"));
  EXPECT_FALSE(platform::parseISO8601("2026-12-05 16:37:42Z"));
}

}  // namespace
