// The outcome table and the edge cases of panescout, as scenario cases run through the same code
// as panescout-sim: standard output (compared as parsed JSON), standard error (byte for byte),
// exit status, and what was done to the clipboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "window-bridge/sim_runner.h"

namespace {

using platform::Json;

// The record expected when a run never touches the clipboard: not cleared, nothing written, no
// pauses. It is the default for Case::clipboard, so only the copy rows spell out a clipboard
// record.
constexpr const char* kUntouched = R"({"cleared": false, "items": [], "pauses": []})";
// Standard error is compared byte for byte, so both failure texts include their single trailing
// line feed.
constexpr const char* kUnresolved = "clipboard-file-reference-unresolved\n";
constexpr const char* kListEmpty = "clipboard-file-list-empty\n";
// The listing desktop.json yields. Every row whose first argument is not exactly a mode name
// expects it. Its fractional and negative numbers show coordinates pass through unrounded.
constexpr const char* kDesktopWindows =
    R"([{"x": 500, "y": 40, "w": 640, "h": 480}, {"x": 10.5, "y": -20, "w": 300.25, "h": 200}])";

// One row of the outcome table, run through runPanescoutScenario and checked on all four channels.
struct Case {
  const char* name;
  const char* scenario;
  // Arguments after the program name; only the first selects what panescout does, as the dispatch
  // rows show.
  std::vector<std::string> args;
  const char* stdoutJSON;  // nullptr: nothing on standard output
  // Compared byte for byte; an empty string means standard error must stay empty.
  const char* stderrText;
  // Per the table: 0 on success and for every window listing, 2 when nothing usable is left to
  // resolve or copy, 3 when the clipboard refused the write.
  int status;
  // JSON record of what the run did to the simulated clipboard: whether it was cleared, the items
  // written in order, and the pauses taken in seconds.
  const char* clipboard = kUntouched;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Each row becomes its own test named after its name field, so names must stay unique and made
// only of letters, digits and underscores.
const Case kCases[] = {
    // Dispatch: only the first argument, whole text, case-sensitive.
    {"NoArgumentsListsWindows", "desktop.json", {}, kDesktopWindows, "", 0},
    {"OptionInCapitalsListsWindows", "desktop.json", {"--READ-CLIPBOARD-FILES"}, kDesktopWindows, "", 0},
    {"OptionWithValueListsWindows", "desktop.json", {"--copy-files=a.png"}, kDesktopWindows, "", 0},
    {"PathFirstListsWindows", "desktop.json", {"/home/user/a.png", "--copy-files"}, kDesktopWindows, "", 0},
    {"EmptyFirstArgumentListsWindows", "desktop.json", {"", "--read-clipboard-files"}, kDesktopWindows, "", 0},
    {"ArgumentsAfterReadAreIgnored", "desktop.json", {"--read-clipboard-files", "--copy-files", "a.png"},
     R"(["/home/user/a.png", "/home/user/b c.png"])", "", 0},
    {"OptionTextLaterIsAnOperand", "desktop.json", {"--resolve-file-refs", "--copy-files"},
     R"(["/home/user/--copy-files"])", "", 0},

    // Reading the clipboard: files only, once each, in clipboard order; never an error.
    {"ReadKeepsFilesDropsFoldersMissingAndOthers", "desktop.json", {"--read-clipboard-files"},
     R"(["/home/user/a.png", "/home/user/b c.png"])", "", 0},
    {"ReadNothingOnClipboard", "nothing.json", {"--read-clipboard-files"}, "[]", "", 0},
    {"ReadNullClipboard", "clipboard-null.json", {"--read-clipboard-files"}, "[]", "", 0},
    {"ReadEmptyClipboard", "clipboard-empty-list.json", {"--read-clipboard-files"}, "[]", "", 0},
    {"ReadTextOnlyClipboard", "clipboard-text-only.json", {"--read-clipboard-files"}, "[]", "", 0},
    {"ReadDeduplicatesUpToNormalization", "clipboard-normalization.json", {"--read-clipboard-files"},
     R"(["/n/cafe\u0301.png", "/n/only-e\u0301.txt"])", "", 0},
    {"ReadSkipsNonUTF8Names", "clipboard-non-utf8.json", {"--read-clipboard-files"},
     R"(["/home/user/a.png", "/home/user/z.png"])", "", 0},
    {"ReadOddURLsAndNulBytes", "clipboard-odd-urls.json", {"--read-clipboard-files"},
     R"(["/home/user/a.png", "/home/user/a"])", "", 0},

    // Resolving references: converted path tested and reported, no de-duplication.
    {"ResolveRelativeAndMissing", "desktop.json", {"--resolve-file-refs", "a.png", "/home/user/missing.png"},
     R"(["/home/user/a.png"])", "", 0},
    {"ResolveNestedRelative", "desktop.json", {"--resolve-file-refs", "docs/report.pdf", "b c.png"},
     R"(["/home/user/docs/report.pdf", "/home/user/b c.png"])", "", 0},
    {"ResolveTrailingSolidusDropped", "desktop.json", {"--resolve-file-refs", "a.png/", "/home/user/b c.png/"},
     R"(["/home/user/a.png", "/home/user/b c.png"])", "", 0},
    {"ResolveSameFileTwice", "desktop.json", {"--resolve-file-refs", "a.png", "/home/user/a.png"},
     R"(["/home/user/a.png", "/home/user/a.png"])", "", 0},
    {"ResolveNonUTF8SkippedOthersKept", "clipboard-non-utf8.json", {"--resolve-file-refs", "bad\xFF.png", "z.png"},
     R"(["/home/user/z.png"])", "", 0},
    {"ResolveOnlyNonUTF8IsUnresolved", "clipboard-non-utf8.json", {"--resolve-file-refs", "bad\xFF.png"}, nullptr,
     kUnresolved, 2},
    {"ResolveOnlyFolders", "desktop.json", {"--resolve-file-refs", "folder", "/home/user/docs", "/"}, nullptr,
     kUnresolved, 2},
    {"ResolveOnlyMissing", "desktop.json", {"--resolve-file-refs", "gone.png"}, nullptr, kUnresolved, 2},
    {"ResolveOnlyEmptyStrings", "desktop.json", {"--resolve-file-refs", "", ""}, nullptr, kUnresolved, 2},
    {"ResolveNoOperands", "desktop.json", {"--resolve-file-refs"}, nullptr, kUnresolved, 2},

    // Copying: clear, write, outcome line, pause only after a successful write of several items.
    {"CopyOneFileNoPause", "desktop.json", {"--copy-files", "a.png"}, R"({"ok": true, "count": 1})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"}], "pauses": []})"},
    {"CopyThreeFilesPausesOnce", "desktop.json", {"--copy-files", "a.png", "/home/user/b c.png", "docs/report.pdf"},
     R"({"ok": true, "count": 3})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"},
                                    {"public.file-url": "file:///home/user/b%20c.png"},
                                    {"public.file-url": "file:///home/user/docs/report.pdf"}],
         "pauses": [0.1]})"},
    {"CopySkipsFolderAndEmpty", "desktop.json", {"--copy-files", "", "folder", "a.png", "gone.png"},
     R"({"ok": true, "count": 1})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"}], "pauses": []})"},
    {"CopySameFileTwice", "desktop.json", {"--copy-files", "a.png", "a.png"}, R"({"ok": true, "count": 2})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"},
                                    {"public.file-url": "file:///home/user/a.png"}], "pauses": [0.1]})"},
    {"CopyNonASCIIPercentEncoded", "desktop.json", {"--copy-files", "caf\xC3\xA9.png"}, R"({"ok": true, "count": 1})",
     "", 0, R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/caf%C3%A9.png"}], "pauses": []})"},
    {"CopyNonUTF8NameNeedsNoSkip", "clipboard-non-utf8.json", {"--copy-files", "bad\xFF.png"},
     R"({"ok": true, "count": 1})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/bad%FF.png"}], "pauses": []})"},
    {"CopyTrailingSolidusIsNoFile", "desktop.json", {"--copy-files", "a.png/"}, nullptr, kListEmpty, 2},
    {"CopyNoOperands", "desktop.json", {"--copy-files"}, nullptr, kListEmpty, 2},
    {"CopyOnlyMissing", "desktop.json", {"--copy-files", "gone.png", "/nowhere/x"}, nullptr, kListEmpty, 2},
    {"CopyOnlyFolders", "desktop.json", {"--copy-files", "folder", "/home/user/docs"}, nullptr, kListEmpty, 2},
    {"CopyOnlyEmptyStrings", "desktop.json", {"--copy-files", "", ""}, nullptr, kListEmpty, 2},
    {"CopyWriteRefusedTwoItems", "desktop-refusing-write.json", {"--copy-files", "a.png", "b c.png"},
     R"({"ok": false, "count": 2})", "", 3,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"},
                                    {"public.file-url": "file:///home/user/b%20c.png"}], "pauses": []})"},
    {"CopyWriteRefusedOneItem", "desktop-refusing-write.json", {"--copy-files", "a.png"},
     R"({"ok": false, "count": 1})", "", 3,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/a.png"}], "pauses": []})"},
    {"CopyItemDataRefusedForOne", "desktop-refusing-item.json", {"--copy-files", "a.png", "b c.png"},
     R"({"ok": true, "count": 1})", "", 0,
     R"({"cleared": true, "items": [{"public.file-url": "file:///home/user/b%20c.png"}], "pauses": []})"},
    {"CopyItemDataRefusedForAll", "desktop-refusing-item.json", {"--copy-files", "a.png"}, nullptr, kListEmpty, 2},

    // Window listing: always status 0.
    {"WindowsFilteredInOrder", "windows-rules.json", {},
     R"([{"x": 900, "y": 5, "w": 101, "h": 51}, {"x": -1280.5, "y": -0.25, "w": 100.5, "h": 50.125},
         {"x": 1, "y": 2, "w": 1000, "h": 750}])",
     "", 0},
    {"WindowsNoListAtAll", "nothing.json", {"--list-windows"}, "[]", "", 0},
    {"WindowsNullList", "clipboard-null.json", {}, "[]", "", 0},
    {"WindowsEmptyList", "clipboard-empty-list.json", {}, "[]", "", 0},
    {"WindowsOneOddElementEmptiesTheList", "windows-one-odd-element.json", {}, "[]", "", 0},
    {"WindowsNotAList", "windows-not-a-list.json", {}, "[]", "", 0},
};

// Empty fixture that only binds the Case parameter to the test below.
class PanescoutScenario : public testing::TestWithParam<Case> {};

TEST_P(PanescoutScenario, WritesAndAnswersAsPanescout) {
  const Case& c = GetParam();
  // Scenario files are looked up under the directory named by WINDOW_BRIDGE_SCENARIO_DIR.
  const auto path = std::filesystem::path(WINDOW_BRIDGE_SCENARIO_DIR) / c.scenario;
  platform::StringLineOutput out;
  std::ostringstream err;
  Json clipboard;
  std::string error;
  // A non-empty error means the scenario itself could not be used (the test at the end expects
  // status 65 then). Asserting stops the other checks from judging a run that never happened.
  const int status = windowbridge::runPanescoutScenario(path.string(), c.args, out, err, &clipboard, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(err.str(), c.stderrText);
  // Parsed comparison ignores key order and the line breaks in the table's multi-line records; the
  // dump shows the actual record when they differ.
  EXPECT_EQ(clipboard, Json::parse(c.clipboard)) << clipboard.dump();

  // Rows with no expected JSON demand a completely empty standard output, not even a bare line
  // feed.
  if (!c.stdoutJSON) {
    EXPECT_EQ(out.data, "");
    return;
  }
  // One compact line, one line feed, every solidus escaped.
  ASSERT_FALSE(out.data.empty());
  // The first line feed must be the last byte, so there is exactly one line. For "[]\n", size 3,
  // the line feed sits at index 2.
  EXPECT_EQ(out.data.find('\n'), out.data.size() - 1) << out.data;
  // Compact output puts no space after a colon. The expected texts above do have spaces, which is
  // why equality is checked only after parsing.
  EXPECT_EQ(out.data.find(": "), std::string::npos) << out.data;
  // Every solidus must follow a backslash, as in "\/home\/user\/a.png"; the i > 0 test keeps a
  // solidus at the start from reading before the string.
  for (std::size_t i = out.data.find('/'); i != std::string::npos; i = out.data.find('/', i + 1))
    EXPECT_TRUE(i > 0 && out.data[i - 1] == '\\') << "unescaped solidus at " << i << " in " << out.data;
  // Parsing turns "\/" back into "/", so the escaping checked above does not upset the comparison.
  const Json actual = Json::parse(out.data);
  const Json expected = Json::parse(c.stdoutJSON);
  EXPECT_EQ(actual, expected) << out.data;
  // For the copy outcome line, equality alone is backed by type checks: count must be an integer,
  // ok a boolean, and no key beyond these two may appear.
  if (expected.is_object() && expected.contains("count")) {
    EXPECT_TRUE(actual["count"].is_number_integer());
    EXPECT_TRUE(actual["ok"].is_boolean());
    EXPECT_EQ(actual.size(), 2u);
  }
}

// The generator names each instance after the row's name field instead of its index.
INSTANTIATE_TEST_SUITE_P(Outcomes, PanescoutScenario, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Three ways a scenario file can be unusable (a key it does not know, text that is not JSON, no
// file at all). Each must give status 65, explain itself through error, and write nothing to
// either stream.
TEST(PanescoutScenarioFiles, UnusableScenarioRunsNothing) {
  struct Row {
    const char* file;
    const char* message;
  } rows[] = {
      {"bad-unknown-key.json", "clipboard.refuseWirte: unknown key"},
      {"bad-not-json.json", "not JSON"},
      {"no-such-scenario.json", "cannot read scenario file"},
  };
  for (const auto& row : rows) {
    // Labels any failure with the file of the row being checked.
    SCOPED_TRACE(row.file);
    const auto path = std::filesystem::path(WINDOW_BRIDGE_SCENARIO_DIR) / row.file;
    platform::StringLineOutput out;
    std::ostringstream err;
    Json clipboard;
    std::string error;
    // A copy request that would otherwise clear and write the clipboard; empty output and error
    // text show that nothing of it ran.
    EXPECT_EQ(windowbridge::runPanescoutScenario(path.string(), {"--copy-files", "a.png"}, out, err, &clipboard, error),
              65);
    // A substring match, so the message may carry more text such as the path.
    EXPECT_NE(error.find(row.message), std::string::npos) << error;
    EXPECT_EQ(out.data, "");
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
