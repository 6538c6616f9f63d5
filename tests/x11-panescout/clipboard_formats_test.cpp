// The texts the X11 clipboard carries file lists in, and which URIs count as local files.
#include <gtest/gtest.h>

#include "platform/x11/x11_clipboard_formats.h"

namespace {

using platform::Url;
using namespace platform::x11;

// Turns each object into its URL text, or "<other>" when it holds no URL, so a whole list can be
// checked with one comparison and a stray non-URL object shows up by name.
std::vector<std::string> texts(const std::vector<platform::PasteboardObject>& objects) {
  std::vector<std::string> out;
  for (const auto& object : objects) out.push_back(object.url ? object.url->absoluteString() : "<other>");
  return out;
}

// CR LF ends every line, the last one included; no URIs gives empty text, not a lone line break.
TEST(ClipboardFormats, UriListEndsEveryLineWithCRLF) {
  EXPECT_EQ(uriListText({"file:///a", "file:///b%20c"}), "file:///a\r\nfile:///b%20c\r\n");
  EXPECT_EQ(uriListText({}), "");
}

// Lines are joined with a bare line feed and the text ends on the last URI, unlike the URI list
// above.
TEST(ClipboardFormats, GnomeCopiedFilesIsCopyThenOneUriALineWithoutFinalLineFeed) {
  EXPECT_EQ(gnomeCopiedFilesText({"file:///a", "file:///b"}), "copy\nfile:///a\nfile:///b");
  EXPECT_EQ(gnomeCopiedFilesText({"file:///a"}), "copy\nfile:///a");
}

// The first line must be exactly "copy" or "cut". CR LF endings and a trailing line break are
// tolerated, and a header alone gives an empty list.
TEST(ClipboardFormats, GnomeCopiedFilesEntriesFollowCopyOrCut) {
  EXPECT_EQ(gnomeCopiedFilesEntries("copy\nfile:///a\nfile:///b"),
            (std::vector<std::string>{"file:///a", "file:///b"}));
  EXPECT_EQ(gnomeCopiedFilesEntries("cut\r\nfile:///a\r\n"), (std::vector<std::string>{"file:///a"}));
  EXPECT_EQ(gnomeCopiedFilesEntries("copy"), (std::vector<std::string>{}));
  // Anything else on the first line is not this format.
  EXPECT_EQ(gnomeCopiedFilesEntries("file:///a\nfile:///b"), std::nullopt);
  EXPECT_EQ(gnomeCopiedFilesEntries("Copy\nfile:///a"), std::nullopt);
  EXPECT_EQ(gnomeCopiedFilesEntries(""), std::nullopt);
}

// Round trip with percent escapes kept as written: text built by one function must parse back to
// the same URIs through both readers.
TEST(ClipboardFormats, WrittenListsReadBackThroughTheSharedParsers) {
  const std::vector<std::string> uris = {"file:///home/u/a%20b.txt", "file:///home/u/%C3%A9t%C3%A9%23.png"};
  EXPECT_EQ(gnomeCopiedFilesEntries(gnomeCopiedFilesText(uris)), uris);
  EXPECT_EQ(texts(urlObjects(uris, true)), uris);
}

// Scheme and the name localhost match in any case, and an empty or absent authority is local. Any
// other host, a loopback address or a longer name starting with localhost included, is not.
TEST(ClipboardFormats, LocalFileURLsHaveNoHostOrLocalhost) {
  struct Row {
    const char* text;
    bool local;
  } rows[] = {
      {"file:///tmp/a", true},
      {"file://localhost/tmp/a", true},
      {"file://LocalHost/tmp/a", true},
      {"file:/tmp/a", true},
      {"FILE:///tmp/a", true},
      {"file://otherhost/tmp/a", false},
      {"file://localhost.example/tmp/a", false},
      {"file://127.0.0.1/tmp/a", false},
      {"https://example.org/a.png", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto url = Url::fromString(row.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(isLocalFileURL(*url), row.local);
  }
}

// Order is kept and duplicates stay. Text that does not parse as a URL is dropped, and a file URL
// on another host is dropped even without the file-only restriction.
TEST(ClipboardFormats, UrlObjectsKeepOrderAndDropWhatIsNotALocalFile) {
  const std::vector<std::string> uris = {"file:///b", "not a uri", "https://example.org/x", "file://elsewhere/c",
                                         "file://localhost/a%20b", "file:///b"};
  EXPECT_EQ(texts(urlObjects(uris, true)),
            (std::vector<std::string>{"file:///b", "file://localhost/a%20b", "file:///b"}));
  // Without the file-only restriction other URLs stay, but remote files still do not.
  EXPECT_EQ(texts(urlObjects(uris, false)),
            (std::vector<std::string>{"file:///b", "https://example.org/x", "file://localhost/a%20b", "file:///b"}));
  const auto objects = urlObjects({"file://localhost/tmp/a%20b%FF"}, true);
  ASSERT_EQ(objects.size(), 1u);
  // path() percent-decodes to raw bytes, so an escape that is not valid UTF-8 still comes back as
  // that byte.
  EXPECT_EQ(objects[0].url->path(), std::string("/tmp/a b\xFF"));  // decoded bytes, whatever they are
}

TEST(ClipboardFormats, FileURLTextsTakeEachItemsFirstFileURL) {
  using platform::PasteboardItem;
  // Only each item's first file-URL entry counts; items with none, or with no entries at all, add
  // nothing to the result.
  const std::vector<PasteboardItem> items = {
      {{{"public.utf8-plain-text", "words"},
        {platform::kFileURLType, "file:///a"},
        {platform::kFileURLType, "file:///x"}}},
      {{{"public.utf8-plain-text", "no file"}}},
      {},
      {{{platform::kFileURLType, "file:///b%20c"}}},
  };
  EXPECT_EQ(fileURLTexts(items), (std::vector<std::string>{"file:///a", "file:///b%20c"}));
  EXPECT_EQ(fileURLTexts({}), (std::vector<std::string>{}));
}

}  // namespace
