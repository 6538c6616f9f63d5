// How the X11 pasteboards decode converted targets and answer the pasteboard reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/x11_selection_contents.h"

namespace x11 = platform::x11;
using namespace std::string_literals;

namespace {

// Builds a SelectionValue from its fields in the order type, format, bytes, so callers pass the
// bytes first and the type defaults to UTF8_STRING with format 8.
x11::SelectionValue value(std::string bytes, std::string type = "UTF8_STRING", int format = 8) {
  return {std::move(type), format, std::move(bytes)};
}

// Writes each UTF-16 code unit low byte first, with no byte-order mark; u"hi" becomes "h\0i\0",
// and a character outside the BMP is already two code units, so it takes four bytes.
std::string utf16le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The types list is engaged even for an empty initializer, names keep the order given, and each
// value carries its own target name as its type.
x11::SelectionContents contentsWith(std::initializer_list<std::pair<std::string, std::string>> values) {
  x11::SelectionContents contents;
  contents.types.emplace();
  for (const auto& [name, bytes] : values) {
    contents.types->push_back(name);
    contents.values[name] = value(bytes, name);
  }
  return contents;
}

// value() throws on nullopt, so a read that answers nothing fails the test instead of comparing as
// an empty list; objects without a url are skipped.
std::vector<std::string> urlStrings(const std::optional<std::vector<platform::PasteboardObject>>& objects) {
  std::vector<std::string> out;
  for (const auto& object : objects.value())
    if (object.url) out.push_back(object.url->absoluteString());
  return out;
}

}  // namespace

// A lone E9 is not valid UTF-8, and a text/plain target without a charset gets no fallback, so it
// yields nullopt; a leading UTF-8 byte-order mark (EF BB BF) is dropped.
TEST(X11TargetText, Utf8IsTheDefaultAndInvalidUtf8DecodesToNothing) {
  EXPECT_EQ(x11::decodeTargetText("text/plain", value("caf\xC3\xA9")), "caf\xC3\xA9");
  EXPECT_EQ(x11::decodeTargetText("text/plain", value("caf\xE9", "text/plain")), std::nullopt);
  EXPECT_EQ(x11::decodeTargetText("text/plain", value("\xEF\xBB\xBFhi")), "hi");
}

// Each byte is one Latin-1 character, so E9 becomes C3 A9 in UTF-8.
TEST(X11TargetText, StringIsLatin1) {
  EXPECT_EQ(x11::decodeTargetText("STRING", value("caf\xE9", "STRING")), "caf\xC3\xA9");
  EXPECT_EQ(x11::decodeTargetText("COMPOUND_TEXT", value("caf\xE9", "COMPOUND_TEXT")), "caf\xC3\xA9");
  // Escape sequences switch compound text to other character sets, which are not followed.
  EXPECT_EQ(x11::decodeTargetText("COMPOUND_TEXT", value("\x1b$)A\xB0\xA1", "COMPOUND_TEXT")), std::nullopt);
}

// FF FE selects little-endian and FE FF big-endian, so 00 68 00 69 decodes to "hi"; the surrogate
// pair for U+1F600 becomes the four bytes F0 9F 98 80, while a high surrogate with nothing after
// it fails.
TEST(X11TargetText, Utf16ByteOrderMarksAreHonoured) {
  const std::string html = "\xFF\xFE"s + utf16le(u"<b>\u00e9\U0001F600</b>");
  EXPECT_EQ(x11::decodeTargetText("text/html", value(html, "text/html")), "<b>\xC3\xA9\xF0\x9F\x98\x80</b>");
  EXPECT_EQ(x11::decodeTargetText("text/html", value("\xFE\xFF\x00h\x00i"s, "text/html")), "hi");
  // An unpaired surrogate is not text.
  EXPECT_EQ(x11::decodeTargetText("text/html", value("\xFF\xFE"s + utf16le(u"a") + "\x00\xD8"s, "text/html")),
            std::nullopt);
}

// The charset parameter wins over the value's type "x": it may be quoted or follow a space,
// windows-1252 maps 0x80 to the euro sign (E2 82 AC), us-ascii rejects a byte above 0x7F, and an
// unknown charset gives nullopt rather than a guess.
TEST(X11TargetText, TheTargetsCharsetDecides) {
  EXPECT_EQ(x11::decodeTargetText("text/plain;charset=utf-16", value(utf16le(u"hi"), "text/plain;charset=utf-16")),
            "hi");
  EXPECT_EQ(x11::decodeTargetText("text/plain;charset=ISO-8859-1", value("\xE9", "x")), "\xC3\xA9");
  EXPECT_EQ(x11::decodeTargetText("text/plain; charset=\"windows-1252\"", value("\x80", "x")), "\xE2\x82\xAC");
  EXPECT_EQ(x11::decodeTargetText("text/plain;charset=us-ascii", value("\xE9", "x")), std::nullopt);
  EXPECT_EQ(x11::decodeTargetText("text/plain;charset=no-such-charset", value("abc", "x")), std::nullopt);
}

TEST(X11TargetText, Utf16WithoutMarkAndTrailingNulsAreRecognised) {
  // Firefox's text/x-moz-url: UTF-16 without a byte-order mark, "url\ntitle".
  const std::string moz = utf16le(u"https://example.org/a.png\nA picture");
  EXPECT_EQ(x11::decodeTargetText("text/x-moz-url", value(moz, "text/x-moz-url")),
            "https://example.org/a.png\nA picture");
  // The trailing NUL is removed, not kept as part of the text.
  EXPECT_EQ(x11::decodeTargetText("UTF8_STRING", value("hello\0"s)), "hello");
}

// A name that is entirely valid UTF-8 passes unchanged; if any byte breaks UTF-8, every byte is
// read as Latin-1, so C3 A9 E9 turns into C3 83 C2 A9 C3 A9, and an encoded surrogate (ED A0 80)
// counts as broken.
TEST(X11AtomNames, UTF8NamesStayAndOtherBytesAreLatin1) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"text/uri-list", "text/uri-list"},
      {"text/plain;charset=utf-8", "text/plain;charset=utf-8"},
      {"image/caf\xC3\xA9", "image/caf\xC3\xA9"},                  // UTF-8 already
      {"image/caf\xE9", "image/caf\xC3\xA9"},                       // Latin-1 e acute
      {"x-\xFF\xFE\x80", "x-\xC3\xBF\xC3\xBE\xC2\x80"},          // bytes no UTF-8 text can hold
      {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},              // one bad byte: the whole name is Latin-1
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // an emoji name
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate is not UTF-8
      {"", ""},
  };
  // Streaming the input bytes names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(x11::atomNameText(c.bytes), c.text) << c.bytes;
}

// DELETE, MULTIPLE and XdndDirectSave0 must never be converted, and none of them counts as text.
TEST(X11Targets, MetaTargetsAreNotTypesAndSideEffectsAreNeverAskedFor) {
  for (const char* meta : {"TARGETS", "TIMESTAMP", "MULTIPLE", "DELETE", "SAVE_TARGETS", "INSERT_SELECTION",
                           "INSERT_PROPERTY"})
    EXPECT_TRUE(x11::isMetaTarget(meta)) << meta;
  EXPECT_FALSE(x11::isMetaTarget("text/plain"));
  EXPECT_TRUE(x11::mustNeverConvert("DELETE"));
  EXPECT_TRUE(x11::mustNeverConvert("MULTIPLE"));
  EXPECT_TRUE(x11::mustNeverConvert("XdndDirectSave0"));
  EXPECT_FALSE(x11::isTextTarget("XdndDirectSave0"));
  EXPECT_FALSE(x11::isTextTarget("DELETE"));
}

// URL and file-name targets count as text; image, octet-stream and other binary types do not.
TEST(X11Targets, OnlyTextTargetsAreRead) {
  for (const char* text : {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/html", "text/uri-list", "_NETSCAPE_URL",
                           "text/x-moz-url", "application/x-kde-suggestedfilename"})
    EXPECT_TRUE(x11::isTextTarget(text)) << text;
  for (const char* binary : {"image/png", "image/jpeg", "application/octet-stream", "chromium/x-renderer-taint"})
    EXPECT_FALSE(x11::isTextTarget(binary)) << binary;
}

// Lines starting with # and blank lines are dropped, surrounding spaces are trimmed, and a last
// line without CRLF still counts.
TEST(X11UriList, LinesCommentsAndBlanks) {
  EXPECT_EQ(x11::uriListEntries("# a comment\r\nfile:///tmp/a%20b.png\r\n\r\n  https://example.org/c.jpg  \r\n"),
            (std::vector<std::string>{"file:///tmp/a%20b.png", "https://example.org/c.jpg"}));
  EXPECT_EQ(x11::uriListEntries("https://example.org/no-line-end"),
            (std::vector<std::string>{"https://example.org/no-line-end"}));
  EXPECT_TRUE(x11::uriListEntries("# only a comment\r\n").empty());
}

TEST(X11Reads, UrlsComeFromTheUriListFirst) {
  const auto contents = contentsWith({{"_NETSCAPE_URL", "https://example.org/other.png\nTitle"},
                                      {"text/uri-list", "file:///tmp/a.png\r\nnot a url\r\nhttps://example.org/b.gif\r\n"}});
  EXPECT_EQ(urlStrings(x11::readURLs(contents, false)),
            (std::vector<std::string>{"file:///tmp/a.png", "https://example.org/b.gif"}));
  EXPECT_EQ(urlStrings(x11::readURLs(contents, true)), (std::vector<std::string>{"file:///tmp/a.png"}));
  // A pasteboard answers a type's string for its first item only.
  EXPECT_EQ(x11::stringForType(contents, "text/uri-list"), "file:///tmp/a.png");
  EXPECT_EQ(x11::stringForType(contents, "_NETSCAPE_URL"), "https://example.org/other.png");
}

// Without a uri-list, the URL comes from the first line of _NETSCAPE_URL or of the UTF-16
// text/x-moz-url; a URL held only in UTF8_STRING gives nullopt, not an empty list.
TEST(X11Reads, WithoutAUriListTheFirstLineOfANetscapeOrMozillaUrl) {
  EXPECT_EQ(urlStrings(x11::readURLs(contentsWith({{"_NETSCAPE_URL", "https://example.org/n.png\nTitle"}}), false)),
            (std::vector<std::string>{"https://example.org/n.png"}));
  const auto moz = contentsWith({{"text/x-moz-url", utf16le(u"https://example.org/m.webp\ntitle")}});
  EXPECT_EQ(urlStrings(x11::readURLs(moz, false)), (std::vector<std::string>{"https://example.org/m.webp"}));
  EXPECT_EQ(x11::readURLs(contentsWith({{"UTF8_STRING", "https://example.org/t.png"}}), false), std::nullopt);
}

// An absent type gives nullopt from both stringForType and propertyListForType, and text held in a
// present target comes back as a String property list.
TEST(X11Reads, TextsAndPropertyListsOfOtherTargets) {
  const auto contents = contentsWith({{"UTF8_STRING", "some text"}, {"text/html", "<img src=\"a.png\">"}});
  EXPECT_EQ(x11::stringForType(contents, "UTF8_STRING"), "some text");
  EXPECT_EQ(x11::stringForType(contents, "text/html"), "<img src=\"a.png\">");
  EXPECT_EQ(x11::stringForType(contents, "image/png"), std::nullopt);
  auto list = x11::propertyListForType(contents, "UTF8_STRING");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->kind, platform::PropertyList::Kind::String);
  EXPECT_EQ(list->text, "some text");
  EXPECT_EQ(x11::propertyListForType(contents, "text/plain"), std::nullopt);
}
