/*
 * Tests how the drag monitor gathers a payload and the JSON lines it writes. Covered are
 * appendUnique's trimming, duplicate and size rules, truncation by whole characters, the
 * property-list walk, and full payloads built from a FakePasteboard. The record tests fix the
 * exact bytes of each line and the wheel filter.
 */
#include <gtest/gtest.h>

#include "drag-monitor/payload.h"
#include "drag-monitor/records.h"
#include "fake_pasteboard.h"
#include "platform/json.h"

namespace {

using namespace dragmonitor;
using platform::PropertyList;
using Strings = std::vector<std::string>;

// Builds an Array property list from items, for nesting in the tests.
PropertyList array(std::vector<PropertyList> items) {
  PropertyList p(PropertyList::Kind::Array);
  p.items = std::move(items);
  return p;
}

TEST(AppendUnique, TrimsSkipsBlanksDuplicatesAndFullLists) {
  Strings list;
  // Per this sequence: nullopt and all-whitespace strings, Unicode separators included, are
  // skipped. No-break spaces are trimmed, the repeated "a" is dropped, and the cap of 2 turns "c"
  // away. The string with invalid UTF-8 is dropped too.
  appendUnique(std::nullopt, list);
  appendUnique(" \t\u2028\u0085 ", list);
  appendUnique("\u00a0 a \n", list);
  appendUnique("a", list);
  appendUnique("b", list, 2);
  appendUnique("c", list, 2);
  appendUnique("bad \xff name", list);
  EXPECT_EQ(list, (Strings{"a", "b"}));
}

TEST(AppendUnique, KeepsTheFirstFortyInOrder) {
  Strings list;
  // 41 appends under the default cap: the first 40 stay and the last is refused, rather than an
  // older entry being evicted.
  for (int i = 0; i < 41; ++i) appendUnique("https://example.com/" + std::to_string(i), list);
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list.front(), "https://example.com/0");
  EXPECT_EQ(list.back(), "https://example.com/39");
}

TEST(TruncateDragString, CutsAtTwoHundredThousandCharactersWithoutSplittingOne) {
  // For ASCII, characters and bytes coincide, so 200,001 a's lose only the last one.
  EXPECT_EQ(truncateDragString(std::string(200000, 'a')).size(), 200000u);
  EXPECT_EQ(truncateDragString(std::string(200001, 'a')).size(), 200000u);
  // "e" + combining acute is one character of three bytes.
  std::string accented;
  for (int i = 0; i < 200001; ++i) accented += "e\u0301";
  const std::string cut = truncateDragString(accented);
  // 200,000 characters of three bytes each: the cut falls between pairs, never inside one.
  EXPECT_EQ(cut.size(), 200000u * 3);
  std::string flags;
  for (int i = 0; i < 200000; ++i) flags += "\U0001F1EB\U0001F1F7";  // one flag: two code points
  // 200,000 flags are 400,000 code points but 200,000 characters, so nothing is cut.
  EXPECT_EQ(truncateDragString(flags), flags);
}

TEST(CollectPropertyListStrings, WalksNestingInOrderAndSkipsOtherKinds) {
  PropertyList dict(PropertyList::Kind::Dictionary);
  dict.keys = {"k"};
  dict.items = {PropertyList::string("c")};
  PropertyList number(PropertyList::Kind::Integer);
  PropertyList url(PropertyList::Kind::Url);
  url.text = "https://example.com/u";
  // Arrays are walked depth first in item order. A dictionary yields its values but not its keys,
  // numbers are skipped, and a Url item gives its text.
  PropertyList value = array({array({PropertyList::string("/a"), array({PropertyList::string("/b")})}), dict, number, url});
  Strings into;
  collectPropertyListStrings(&value, into);
  EXPECT_EQ(into, (Strings{"/a", "/b", "c", "https://example.com/u"}));
  // A null pointer adds nothing.
  collectPropertyListStrings(nullptr, into);
  EXPECT_EQ(into.size(), 4u);
}

TEST(CollectPropertyListStrings, SurvivesVeryDeepNesting) {
  PropertyList root = PropertyList::string("/deep");
  // 100,000 nested arrays: the walk, the copies below and the destruction at scope end all have to
  // cope with this depth.
  for (int i = 0; i < 100000; ++i) {
    PropertyList wrapper(PropertyList::Kind::Array);
    wrapper.items.push_back(std::move(root));
    root = std::move(wrapper);
  }
  Strings into;
  collectPropertyListStrings(&root, into);
  EXPECT_EQ(into, (Strings{"/deep"}));
  // Copies (a pasteboard hands out values) are made without recursion too.
  PropertyList copy = root;
  // Assigning onto an existing deep value exercises copy assignment as well as the copy
  // constructor.
  copy = root;
  into.clear();
  collectPropertyListStrings(&copy, into);
  EXPECT_EQ(into, (Strings{"/deep"}));
}

TEST(CollectNativeDragPayload, SortsEveryKindOfValueIntoItsList) {
  FakePasteboard pb;
  pb.addURL("https://example.com/cat.png");
  pb.addURL("file:///tmp/My%20Cat.png");
  // An object with no URL, as an unparsable item leaves.
  pb.urls->push_back({std::nullopt});
  pb.strings["public.html"] = " <b>hi</b> ";
  pb.strings["public.url"] = "https://example.com/cat.png";
  pb.strings["public.file-url"] = "file:///tmp/x%20y.png";
  pb.strings["public.utf8-plain-text"] = "hello";
  pb.strings["NSStringPboardType"] = "hello";
  pb.strings["text/x-moz-url-html"] = "<a>";
  // public.file-url is offered both as a string and as a property list with the same URL, yet it
  // appears only once per list.
  pb.propertyLists["public.file-url"] = PropertyList::string("file:///tmp/x%20y.png");
  pb.propertyLists["NSFilenamesPboardType"] =
      array({PropertyList::string("/tmp/a.png"), PropertyList::string("relative"), PropertyList::string("file://%zz")});
  const Strings types = {"public.html", "public.url", "public.file-url", "public.utf8-plain-text",
                         "NSStringPboardType", "text/x-moz-url-html", "NSFilenamesPboardType", "public.png"};
  FixedClock clock;
  const platform::Json payload = collectNativeDragPayload(pb, types, 42, clock);

  EXPECT_EQ(payload["types"], platform::Json(types));
  // The file URL from readURLs shows up only as its decoded path. The public.file-url string
  // appears in urls and, decoded, in filePaths. Absolute names from NSFilenamesPboardType go to
  // filePaths, and the other entries to urls.
  EXPECT_EQ(payload["urls"], platform::Json(Strings{"https://example.com/cat.png", "file:///tmp/x%20y.png",
                                                    "relative", "file://%zz"}));
  EXPECT_EQ(payload["filePaths"], platform::Json(Strings{"/tmp/My Cat.png", "/tmp/x y.png", "/tmp/a.png"}));
  // html is trimmed and gathered from public.html and text/x-moz-url-html. The two plain-text
  // types give one "hello".
  EXPECT_EQ(payload["html"], platform::Json(Strings{"<b>hi</b>", "<a>"}));
  EXPECT_EQ(payload["text"], platform::Json(Strings{"hello"}));
  EXPECT_EQ(payload["dataUrls"], platform::Json::array());
  EXPECT_EQ(payload["changeCount"], 42);
  EXPECT_EQ(payload["capturedAt"], "2026-12-05T16:37:42Z");
  // dataUrls is present even when empty, and the payload has exactly eight keys.
  EXPECT_EQ(payload.size(), 8u);
  // Property lists are read only for the two types that need them, in type-list order.
  EXPECT_EQ(pb.propertyListReads, (Strings{"public.file-url", "NSFilenamesPboardType"}));
}

TEST(CollectNativeDragPayload, EmptyDragStillHasEveryKey) {
  FakePasteboard pb;
  FixedClock clock;
  // With no types and no URLs, every list key is still there as an empty array.
  const platform::Json payload = collectNativeDragPayload(pb, {}, 7, clock);
  for (const char* key : {"urls", "filePaths", "html", "text", "dataUrls", "types"})
    EXPECT_EQ(payload[key], platform::Json::array()) << key;
  EXPECT_EQ(payload["changeCount"], 7);
}

TEST(CollectNativeDragPayload, CapsHtmlAndTextAndTruncatesLongTexts) {
  FakePasteboard pb;
  Strings types;
  // Names containing "html" feed the html list, which keeps 12 of the 15 distinct values.
  for (int i = 0; i < 15; ++i) {
    types.push_back("html-" + std::to_string(i));
    pb.strings[types.back()] = std::string("h") + std::to_string(i);
  }
  for (int i = 0; i < 25; ++i) {
    types.push_back("text-" + std::to_string(i));
    // Each text is 200,001 a's followed by its number, so truncation cuts the number off.
    pb.strings[types.back()] = std::string(200001, 'a') + std::to_string(i);
  }
  FixedClock clock;
  const platform::Json payload = collectNativeDragPayload(pb, types, 1, clock);
  EXPECT_EQ(payload["html"].size(), 12u);
  // Cut to 200,000 characters, the 25 long texts become equal: one entry.
  ASSERT_EQ(payload["text"].size(), 1u);
  EXPECT_EQ(payload["text"][0].get<std::string>().size(), 200000u);
}

TEST(Records, WriteCompactFlushedLines) {
  platform::StringLineOutput out;
  // Each record is one compact JSON line ending in a newline. Keys come out sorted, '/' is escaped
  // as "\/", and emitPhase leaves out reason when none is given.
  emitPhase(out, "inactive", "inactive");
  emitPhase(out, "active");
  emitMouseLeft(out, true);
  // Wheel deltas are doubles, so -40 is written as -40.0.
  emitDragWheel(out, -40);
  emitPayload(out, minimalPayload({"com.adobe.photoshop.layer", "a/b"}, 12, 1796488662));
  // A payload holding invalid UTF-8 writes no line at all.
  emitPayload(out, platform::Json{{"bad", "\xff"}});
  emitPayload(out, platform::Json{{"text", "line\nbreak \"quoted\""}});
  EXPECT_EQ(out.data,
            "{\"phase\":\"inactive\",\"reason\":\"inactive\"}\n"
            "{\"phase\":\"active\"}\n"
            "{\"mouseLeftDown\":true}\n"
            "{\"wheelDeltaY\":-40.0}\n"
            "{\"payload\":{\"capturedAt\":\"2026-12-05T16:37:42Z\",\"changeCount\":12,"
            "\"types\":[\"com.adobe.photoshop.layer\",\"a\\/b\"]}}\n"
            "{\"payload\":{\"text\":\"line\\nbreak \\\"quoted\\\"\"}}\n");
}

TEST(Records, WheelHandlerScalesInvertsAndFilters) {
  struct Row {
    bool active;
    bool precise;
    double delta;
    const char* expected;
  } rows[] = {
      {true, false, 1, "{\"wheelDeltaY\":-40.0}\n"},
      {true, false, -1, "{\"wheelDeltaY\":40.0}\n"},
      {true, true, 0.05, ""},
      {true, true, 0.1, "{\"wheelDeltaY\":-0.1}\n"},
      {false, false, 10, ""},
      {true, true, std::nan(""), ""},
      {true, true, INFINITY, ""},
  };
  for (const auto& row : rows) {
    platform::StringLineOutput out;
    // A non-precise delta is multiplied by -40, while a precise one is only negated. 0.05 is
    // dropped while 0.1 passes. Inactive, NaN and infinite deltas write nothing.
    handleScrollWheel(out, row.active, {row.precise, row.delta});
    EXPECT_EQ(out.data, row.expected) << row.delta;
  }
}

}  // namespace
