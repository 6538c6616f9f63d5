/*
 * Tests the drag-classification predicates against FakePasteboard. It checks both the answers and
 * the pasteboard reads each answer costs. Type names alone settle most cases, and an unrecognised
 * name leads to one URL read. Only text-like names are then read as strings, in list order,
 * stopping at the first match.
 */
#include <gtest/gtest.h>

#include "drag-monitor/classify.h"
#include "fake_pasteboard.h"

namespace {

using namespace dragmonitor;
using Types = std::vector<std::string>;

// An empty list must answer false from all three predicates without touching the pasteboard.
TEST(Classify, EmptyListIsNothingAndReadsNothing) {
  FakePasteboard pb;
  EXPECT_FALSE(isLikelyVisualMediaDragPayload(pb, {}));
  EXPECT_FALSE(isUnsupportedCreativeAppInternalDrag({}));
  EXPECT_FALSE(isMacScreenshotThumbnailPromise({}));
  EXPECT_EQ(pb.urlReads, 0);
  EXPECT_TRUE(pb.stringReads.empty());
}

// Per the rows: an image type name plus a file-promise marker is a screenshot promise. An image
// name alone is not, and neither is a name that only begins with an image name.
TEST(Classify, ScreenshotPromiseNeedsAPromiseAndAnExactImageName) {
  struct Row {
    Types types;
    bool expected;
  } rows[] = {
      {{"Apple PNG pasteboard type", "com.apple.NSFilePromiseItemMetaData"}, true},
      {{"com.apple.pasteboard.promised-file-url", "public.tiff"}, true},
      {{"public.png"}, false},
      {{"public.png.extra", "NSFilePromiseID"}, false},
      {{"NEXT TIFF v4.0 pasteboard type", "x-promised-file-name"}, true},
  };
  for (const auto& row : rows) EXPECT_EQ(isMacScreenshotThumbnailPromise(row.types), row.expected) << row.types[0];
}

// A creative-app layer type overrides an image type listed beside it.
TEST(Classify, CreativeAppDragsAreNeverVisual) {
  FakePasteboard pb;
  const Types types = {"public.jpeg", "com.adobe.CEP.dnd.layer"};
  EXPECT_TRUE(isUnsupportedCreativeAppInternalDrag(types));
  EXPECT_FALSE(isLikelyVisualMediaDragPayload(pb, types));
}

// One name from each list, whatever its case, answers true with no URL or string read.
TEST(Classify, NamesDecideBeforeAnyRead) {
  for (const Types& types : {Types{"public.png"}, Types{"public.url"}, Types{"x-removable-item"},
                             Types{"text/HTML"}, Types{"com.apple.webarchive"}, Types{"IMAGE/Webp"}}) {
    FakePasteboard pb;
    EXPECT_TRUE(isLikelyVisualMediaDragPayload(pb, types)) << types[0];
    EXPECT_EQ(pb.urlReads, 0);
    EXPECT_TRUE(pb.stringReads.empty());
  }
}

TEST(Classify, UnknownNamesReadURLsOnceAndNoText) {
  FakePasteboard pb;
  // An unrecognised name costs exactly one readURLs. With no URLs and no text-like names, the
  // answer is false.
  EXPECT_FALSE(isLikelyVisualMediaDragPayload(pb, {"dyn.ah62d4rv4gu8y"}));
  EXPECT_EQ(pb.urlReads, 1);
  EXPECT_TRUE(pb.stringReads.empty());
}

TEST(Classify, URLObjectsAndTextsDecideWhenNamesDoNot) {
  FakePasteboard byURL;
  byURL.addURL("file:///tmp/clip.mkv");
  // A file URL with a video extension decides the answer even though the type name says nothing.
  EXPECT_TRUE(isLikelyVisualMediaDragPayload(byURL, {"dyn.x"}));

  FakePasteboard byText;
  byText.strings["public.utf8-plain-text"] = "look at https://example.com/Photo.JPG";
  EXPECT_TRUE(isLikelyVisualMediaDragPayload(byText, {"public.utf8-plain-text"}));
  EXPECT_EQ(byText.stringReads, (std::vector<std::string>{"public.utf8-plain-text"}));

  FakePasteboard sentence;
  sentence.strings["public.utf8-plain-text"] = "just a sentence";
  sentence.strings["NSStringPboardType"] = "<img src=x>";
  // Only names holding "text" or "utf" are read, in list order, under the name as listed.
  EXPECT_FALSE(isLikelyVisualMediaDragPayload(sentence, {"public.utf8-plain-text", "NSStringPboardType"}));
  // "NSStringPboardType" holds neither "text" nor "utf", so its image tag is never read.
  EXPECT_EQ(sentence.stringReads, (std::vector<std::string>{"public.utf8-plain-text"}));
}

TEST(Classify, StopsAtTheFirstMatchingText) {
  FakePasteboard pb;
  pb.strings["Text-A"] = "data:image/png;base64,AAAA";
  pb.strings["UTF-B"] = "https://x/y.png";
  EXPECT_TRUE(isLikelyVisualMediaDragPayload(pb, {"Text-A", "UTF-B"}));
  // The names match "text" and "utf" whatever their case. Reading stops at Text-A, whose data URL
  // already matches, so UTF-B is never read.
  EXPECT_EQ(pb.stringReads, (std::vector<std::string>{"Text-A"}));
}

}  // namespace
