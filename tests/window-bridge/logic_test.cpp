// panescout's shared procedures and rules, on the scripted desktop built in code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_window_bridge.h"
#include "platform/url.h"
#include "window-bridge/panescout.h"

namespace {

using platform::Json;
using platform::scripted::ScriptedWindowBridgePlatform;
using platform::scripted::WindowBridgeScenario;

// Tests panescout's procedures inside this process against ScriptedWindowBridgePlatform, which
// serves a WindowBridgeScenario built in code and writes into a StringLineOutput and an
// ostringstream. Desktop holds the platform together with those two streams. out and err are
// declared before platform, so they are constructed before it takes references to them. Each test
// builds a scenario, calls one windowbridge function, and compares the status, the output lines
// and the error text. OrderRecordingPlatform records the order of clipboard events, and
// TimedDesktop fakes the clipboard owner's answer time while recording the time given to the file
// tests.
struct Desktop {
  explicit Desktop(WindowBridgeScenario scenario) : platform(std::move(scenario), out, err) {}
  platform::StringLineOutput out;
  std::ostringstream err;
  ScriptedWindowBridgePlatform platform;
};

// Only the window list is set; every other scenario field keeps its default.
WindowBridgeScenario withWindows(Json windows) {
  WindowBridgeScenario scenario;
  scenario.windows = std::move(windows);
  return scenario;
}

// The layer must be the JSON integer 0. 0.0, "0", false, null, other integers and a missing layer
// all drop the window. Width must exceed 100 and height 50, strictly: 100 by 300 and 300 by 50 are
// dropped, while 101 by 51 and 100.0001 by 50.0001 are kept. A missing bound, or one that is not a
// number, drops the window too.
TEST(ListWindowBounds, KeepsOnlyLayerZeroWindowsLargerThan100By50) {
  const Json bounds = {{"X", 1}, {"Y", 2}, {"Width", 800}, {"Height", 600}};
  struct Row {
    const char* what;
    Json description;
    bool listed;
  } rows[] = {
      {"integer layer 0", {{"kCGWindowLayer", 0}, {"kCGWindowBounds", bounds}}, true},
      {"negative integer 0", Json::parse(R"({"kCGWindowLayer": -0, "kCGWindowBounds": {"X": 1, "Y": 2, "Width": 800, "Height": 600}})"), true},
      {"layer 0.0", {{"kCGWindowLayer", 0.0}, {"kCGWindowBounds", bounds}}, false},
      {"layer 2.0", {{"kCGWindowLayer", 2.0}, {"kCGWindowBounds", bounds}}, false},
      {"layer \"0\"", {{"kCGWindowLayer", "0"}, {"kCGWindowBounds", bounds}}, false},
      {"layer false", {{"kCGWindowLayer", false}, {"kCGWindowBounds", bounds}}, false},
      {"layer 1", {{"kCGWindowLayer", 1}, {"kCGWindowBounds", bounds}}, false},
      {"layer -20", {{"kCGWindowLayer", -20}, {"kCGWindowBounds", bounds}}, false},
      {"layer missing", {{"kCGWindowBounds", bounds}}, false},
      {"layer null", {{"kCGWindowLayer", nullptr}, {"kCGWindowBounds", bounds}}, false},
      {"bounds missing", {{"kCGWindowLayer", 0}}, false},
      {"bounds a list", {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {1, 2, 800, 600}}}, false},
      {"bounds without Y",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Width", 800}, {"Height", 600}}}}, false},
      {"Height a string",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 800}, {"Height", "600"}}}}, false},
      {"X a boolean",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", true}, {"Y", 2}, {"Width", 800}, {"Height", 600}}}}, false},
      {"101 by 51",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 101}, {"Height", 51}}}}, true},
      {"100 by 300",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 100}, {"Height", 300}}}}, false},
      {"300 by 50",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 300}, {"Height", 50}}}}, false},
      {"100.0001 by 50.0001",
       {{"kCGWindowLayer", 0}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 100.0001}, {"Height", 50.0001}}}},
       true},
      {"extra keys kept out",
       {{"kCGWindowLayer", 0}, {"kCGWindowName", "x"}, {"kCGWindowBounds", {{"X", 1}, {"Y", 2}, {"Width", 800}, {"Height", 600}, {"Z", 9}}}},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row is a desktop holding only that one window description.
    Desktop desktop(withWindows(Json::array({row.description})));
    // The status is 0 whether or not the window is listed.
    EXPECT_EQ(windowbridge::listWindowBounds(desktop.platform), 0);
    const Json listed = Json::parse(desktop.out.data);
    ASSERT_EQ(listed.size(), row.listed ? 1u : 0u);
    if (row.listed) {
      const Json& b = row.description["kCGWindowBounds"];
      // A listed record carries exactly the four bounds, renamed to x, y, w and h. Extra keys such
      // as Z or kCGWindowName must not appear.
      EXPECT_EQ(listed[0], (Json{{"x", b["X"]}, {"y", b["Y"]}, {"w", b["Width"]}, {"h", b["Height"]}}));
    }
  }
}

TEST(ListWindowBounds, CopiesValuesUnchangedAsDoubles) {
  // Values are copied exactly, with no rounding or clamping: -0.1, 1e-7, a fraction and 1e300 all
  // come back equal as doubles.
  const Json description = {{"kCGWindowLayer", 0},
                            {"kCGWindowBounds", {{"X", -0.1}, {"Y", 1e-7}, {"Width", 123456.789}, {"Height", 1e300}}}};
  Desktop desktop(withWindows(Json::array({description})));
  windowbridge::listWindowBounds(desktop.platform);
  const Json record = Json::parse(desktop.out.data).at(0);
  // The record has exactly four members.
  EXPECT_EQ(record.size(), 4u);
  EXPECT_EQ(record["x"].get<double>(), -0.1);
  EXPECT_EQ(record["y"].get<double>(), 1e-7);
  EXPECT_EQ(record["w"].get<double>(), 123456.789);
  EXPECT_EQ(record["h"].get<double>(), 1e300);
}

// With no arguments, runPanescout lists windows through exactly one copyWindowInfo query, and the
// test fixes that query's two arguments at 17 and 0.
TEST(ListWindowBounds, AsksForOnScreenWindowsWithoutDesktopElements) {
  Desktop desktop(withWindows(Json::array()));
  windowbridge::runPanescout(desktop.platform, {});
  ASSERT_EQ(desktop.platform.windowQueries.size(), 1u);
  EXPECT_EQ(desktop.platform.windowQueries[0].first, 17u);
  EXPECT_EQ(desktop.platform.windowQueries[0].second, 0u);
}

TEST(ListWindowBounds, UnwritableRecordMeansNoLineButStatusZero) {
  // A window server may hand out a size that JSON cannot carry.
  for (double odd : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const Json description = {{"kCGWindowLayer", 0},
                              {"kCGWindowBounds", {{"X", odd}, {"Y", 0}, {"Width", 800}, {"Height", 600}}}};
    Desktop desktop(withWindows(Json::array({description})));
    // A record holding infinity or NaN cannot be written as JSON. Nothing is printed and nothing
    // goes to standard error, yet the status is still 0.
    EXPECT_EQ(windowbridge::runPanescout(desktop.platform, {"--anything"}), 0);
    EXPECT_EQ(desktop.out.data, "");
    EXPECT_EQ(desktop.err.str(), "");
  }
}

// writeJSONLine either writes one compact line ending in "\n" and returns true, or writes nothing
// and returns false. "/" is escaped as "\/" and a line feed inside a string as "\n". Text that is
// not UTF-8, null and NaN are refused.
TEST(WriteJSONLine, WritesOneCompactLineOrNothing) {
  struct Row {
    const char* what;
    Json value;
    const char* line;  // nullptr: refused
  } rows[] = {
      {"paths", Json::array({"/a b/c", "d"}), "[\"\\/a b\\/c\",\"d\"]\n"},
      {"line feed inside", Json::array({"a\nb"}), "[\"a\\nb\"]\n"},
      {"empty array", Json::array(), "[]\n"},
      {"outcome", Json{{"ok", true}}, "{\"ok\":true}\n"},
      {"non-UTF-8 text", Json::array({std::string("a\xFF")}), nullptr},
      {"null", Json::array({nullptr}), nullptr},
      {"NaN", Json::array({std::nan("")}), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Desktop desktop{WindowBridgeScenario{}};
    EXPECT_EQ(windowbridge::writeJSONLine(desktop.platform, row.value), row.line != nullptr);
    // A refused value must leave the output empty, so no partial line is written.
    EXPECT_EQ(desktop.out.data, row.line ? row.line : "");
  }
}

// Relative paths are taken against cwd, so "a.png" is found. Directories, a path with a trailing
// slash and missing paths are refused, and "/both", listed both as a file and as a directory,
// counts as a file.
TEST(IsExistingFile, PassesExistingNonDirectoriesOnly) {
  WindowBridgeScenario scenario;
  scenario.cwd = "/home/user";
  scenario.files = {"/home/user/a.png", "/home/user/x", std::string("/home/user/x\0y", 14), "/both"};
  scenario.directories = {"/home/user", "/home/user/folder", "/both"};
  Desktop desktop(std::move(scenario));
  struct Row {
    std::string path;
    bool existing;
  } rows[] = {
      {"/home/user/a.png", true},
      {"a.png", true},
      {"folder", false},
      {"/home/user/folder", false},
      {"/home/user", false},
      {"/home/user/missing", false},
      {"/home/user/a.png/", false},
      {"/both", true},
      // Never truncated at a NUL, even when the bytes before it or the whole path are listed.
      {std::string("/home/user/x\0y", 14), false},
      {std::string("/home/user/a.png\0z", 18), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(windowbridge::isExistingFile(desktop.platform, row.path), row.existing);
  }
}

// Records the order of the clipboard write, the outcome line and the pause.
class OrderRecordingPlatform : public platform::WindowBridgePlatform {
 public:
  // Writes each output line into the shared event list, prefixed with "line ".
  class Log : public platform::LineOutput {
   public:
    explicit Log(std::vector<std::string>& events) : events_(events) {}
    void writeLine(std::string_view text) override { events_.push_back("line " + std::string(text)); }

   private:
    std::vector<std::string>& events_;
  };
  // Only clearContents and writeObjects leave events. setDataForType always succeeds and stores
  // the data on the item, while every read returns nothing.
  class Clipboard : public platform::ReadOnlyPasteboard {
   public:
    explicit Clipboard(std::vector<std::string>& events) : events_(events) {}
    std::int64_t changeCount() override { return 0; }
    std::optional<std::vector<std::string>> types() override { return std::nullopt; }
    std::optional<std::vector<platform::PasteboardObject>> readURLs(bool) override { return std::nullopt; }
    std::optional<std::string> stringForType(const std::string&) override { return std::nullopt; }
    std::optional<platform::PropertyList> propertyListForType(const std::string&) override { return std::nullopt; }
    bool setDataForType(platform::PasteboardItem& item, const std::string& data, const std::string& type) override {
      item.representations.emplace_back(type, data);
      return true;
    }
    void clearContents() override { events_.push_back("clear"); }
    bool writeObjects(const std::vector<platform::PasteboardItem>& items) override {
      events_.push_back("write " + std::to_string(items.size()));
      return accept;
    }
    // writeObjects returns this, so a test can make the clipboard refuse a write.
    bool accept = true;

   private:
    std::vector<std::string>& events_;
  };

  // Every path counts as an existing file, so each operand is kept as given.
  bool fileExistsAtPath(const std::string&, bool& isDirectory) override {
    isDirectory = false;
    return true;
  }
  std::optional<std::string> currentDirectoryPath() override { return "/w"; }
  platform::Pasteboard& generalPasteboard() override { return clipboard; }
  std::optional<Json> copyWindowInfo(std::uint32_t, std::uint32_t) override { return std::nullopt; }
  // std::to_string prints six decimals, so a 0.1-second pause is recorded as "pause 0.100000".
  void sleepForTimeInterval(double seconds) override { events.push_back("pause " + std::to_string(seconds)); }
  platform::LineOutput& standardOutput() override { return log; }
  void writeStandardError(std::string_view text) override { events.push_back("stderr " + std::string(text)); }

  // events must come before log and clipboard, because members are built in declaration order and
  // both take a reference to it.
  std::vector<std::string> events;
  Log log{events};
  Clipboard clipboard{events};
};

// Copying clears the clipboard, writes, prints the outcome, and pauses 0.1 seconds only for two or
// more files. The printed JSON has its keys in sorted order. A refused write prints ok false,
// returns 3 and does not pause. With no operands only the diagnostic is written, the status is 2,
// and the clipboard is never touched.
TEST(CopyFilesToClipboard, ClearsWritesPrintsThenPauses) {
  struct Row {
    std::vector<std::string> operands;
    bool accept;
    int status;
    std::vector<std::string> events;
  } rows[] = {
      {{"a", "b"}, true, 0, {"clear", "write 2", "line {\"count\":2,\"ok\":true}", "pause 0.100000"}},
      {{"a"}, true, 0, {"clear", "write 1", "line {\"count\":1,\"ok\":true}"}},
      {{"a", "b", "c"}, false, 3, {"clear", "write 3", "line {\"count\":3,\"ok\":false}"}},
      {{}, true, 2, {"stderr clipboard-file-list-empty\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operands.size());
    OrderRecordingPlatform platform;
    platform.clipboard.accept = row.accept;
    EXPECT_EQ(windowbridge::copyFilesToClipboard(platform, row.operands), row.status);
    EXPECT_EQ(platform.events, row.events);
  }
}

// A scripted desktop whose clock says how long the owner of the clipboard took to answer, and
// which notes the time given to the file tests.
class TimedDesktop : public ScriptedWindowBridgePlatform {
 public:
  TimedDesktop(WindowBridgeScenario scenario, double ownerSeconds)
      : ScriptedWindowBridgePlatform(std::move(scenario), out, err), ownerSeconds_(ownerSeconds) {}
  // The first call returns 100 and each later call 100 plus ownerSeconds. A procedure that reads
  // the clock before and after asking the clipboard therefore sees ownerSeconds elapse.
  double monotonicSeconds() override { return 100.0 + (reads_++ ? ownerSeconds_ : 0.0); }
  // Records the time given and the number of paths, then leaves the answer to the scripted checks.
  std::vector<platform::FileCheck> checkFiles(const std::vector<std::string>& paths, double seconds) override {
    checkSeconds.push_back(seconds);
    checked = paths.size();
    return ScriptedWindowBridgePlatform::checkFiles(paths, seconds);
  }
  platform::StringLineOutput out;
  std::ostringstream err;
  std::vector<double> checkSeconds;
  std::size_t checked = 0;

 private:
  double ownerSeconds_;
  int reads_ = 0;
};

WindowBridgeScenario clipboardOf(const std::vector<std::string>& paths) {
  WindowBridgeScenario scenario;
  // urls is emplaced even for an empty list, so the clipboard holds a file list rather than no
  // list.
  auto contents = std::make_shared<platform::scripted::PasteboardContents>();
  contents->urls.emplace();
  // Each path becomes a file URL built against "/".
  for (const auto& path : paths) contents->urls->push_back({platform::Url::fileURLWithPath(path, "/")});
  scenario.clipboard = std::move(contents);
  return scenario;
}

TEST(ReadClipboardFiles, FileTestsShareTheReadsBudget) {
  struct Row {
    double ownerSeconds;
    double testSeconds;
  } rows[] = {
      {0.0, windowbridge::kClipboardReadBudget},
      {0.4, windowbridge::kClipboardReadBudget - 0.4},
      // A slow owner does not starve the tests of an ordinary list.
      {0.9, windowbridge::kMinFileCheckTime},
      {5.0, windowbridge::kMinFileCheckTime},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ownerSeconds);
    auto scenario = clipboardOf({"/a"});
    scenario.files = {"/a"};
    TimedDesktop desktop(std::move(scenario), row.ownerSeconds);
    EXPECT_EQ(windowbridge::readClipboardFiles(desktop), 0);
    ASSERT_EQ(desktop.checkSeconds.size(), 1u);
    EXPECT_NEAR(desktop.checkSeconds[0], row.testSeconds, 1e-9);
    EXPECT_EQ(Json::parse(desktop.out.data), Json::parse(R"(["/a"])"));
  }
}

// Hung paths are left out while the others are listed in clipboard order. A repeated path is
// tested and listed once, so five entries naming /a and /b give two tests. A hung first occurrence
// drops its repeats as well. Folders and missing paths are tested but not listed.
TEST(ReadClipboardFiles, UnfinishedTestsAreLeftOutAndEachPathIsTestedOnce) {
  struct Row {
    const char* what;
    std::vector<std::string> clipboard;
    std::set<std::string> hung;
    Json listed;
    std::size_t tested;
  } rows[] = {
      {"a hung test holds up only its own path", {"/a", "/net/x", "/b", "/net/y", "/c"}, {"/net/x", "/net/y"},
       Json::array({"/a", "/b", "/c"}), 5},
      {"a path named many times is tested once and listed once", {"/a", "/b", "/a", "/a", "/b"}, {},
       Json::array({"/a", "/b"}), 2},
      {"a hung first occurrence hides its repeats", {"/net/x", "/a", "/net/x"}, {"/net/x"}, Json::array({"/a"}), 2},
      {"folders and missing paths", {"/dir", "/missing", "/a"}, {}, Json::array({"/a"}), 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto scenario = clipboardOf(row.clipboard);
    scenario.files = {"/a", "/b", "/c", "/net/x", "/net/y"};
    scenario.directories = {"/dir"};
    scenario.hungPaths = row.hung;
    TimedDesktop desktop(std::move(scenario), 0);
    EXPECT_EQ(windowbridge::readClipboardFiles(desktop), 0);
    EXPECT_EQ(Json::parse(desktop.out.data), row.listed);
    EXPECT_EQ(desktop.checked, row.tested);
  }
}

// Only the first kMaxClipboardFiles paths are tested and listed, and the last one listed is the
// path at index kMaxClipboardFiles minus 1.
TEST(ReadClipboardFiles, TestsNoMoreThanTheFirstPaths) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < windowbridge::kMaxClipboardFiles + 10; ++i) paths.push_back("/f" + std::to_string(i));
  auto scenario = clipboardOf(paths);
  scenario.files.insert(paths.begin(), paths.end());
  TimedDesktop desktop(std::move(scenario), 0);
  EXPECT_EQ(windowbridge::readClipboardFiles(desktop), 0);
  EXPECT_EQ(desktop.checked, windowbridge::kMaxClipboardFiles);
  const Json listed = Json::parse(desktop.out.data);
  ASSERT_EQ(listed.size(), windowbridge::kMaxClipboardFiles);
  EXPECT_EQ(listed.back(), paths[windowbridge::kMaxClipboardFiles - 1]);
}

// With the working folder marked removed, "a.png" and "./a.png" resolve to nothing, although both
// /home/user/a.png and /a.png exist, so neither the old folder nor "/" is used. Absolute operands
// still work, and copying with only relative operands reports an empty list.
TEST(RelativeOperands, UnresolvedWithoutAWorkingDirectory) {
  struct Row {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int status;
  } rows[] = {
      {{"--resolve-file-refs", "a.png", "./a.png"}, "", "clipboard-file-reference-unresolved\n", 2},
      {{"--resolve-file-refs", "a.png", "/home/user/a.png"}, R"(["/home/user/a.png"])", "", 0},
      {{"--copy-files", "a.png"}, "", "clipboard-file-list-empty\n", 2},
      {{"--copy-files", "a.png", "/home/user/a.png"}, R"({"ok": true, "count": 1})", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    WindowBridgeScenario scenario;
    // What the working directory was: its files must not be found through a relative operand.
    scenario.cwd = "/home/user";
    scenario.cwdRemoved = true;
    scenario.files = {"/home/user/a.png", "/a.png"};
    Desktop desktop(std::move(scenario));
    EXPECT_EQ(windowbridge::runPanescout(desktop.platform, row.args), row.status);
    EXPECT_EQ(desktop.err.str(), row.err);
    if (*row.out) {
      EXPECT_EQ(Json::parse(desktop.out.data), Json::parse(row.out));
    } else {
      EXPECT_EQ(desktop.out.data, "");
    }
  }
}

// Each error names the path to the offending value, with dots for keys and brackets for indexes,
// e.g. "clipboard.fileURLs[1]". The test checks only that this text appears somewhere in the
// message.
TEST(WindowBridgeScenarioErrors, NameTheKeyAtFault) {
  struct Row {
    const char* scenario;
    const char* message;
  } rows[] = {
      {"[]", "expected an object"},
      {R"({"cdw": "/"})", "cdw: unknown key"},
      {R"({"cwd": 5})", "cwd: expected a string"},
      {R"({"cwd": "home/user"})", "cwd: expected an absolute path"},
      {R"({"files": "/a"})", "files: expected an array of strings"},
      {R"({"files": ["/a", 3]})", "files[1]: expected a string"},
      {R"({"filesPercentEncoded": [true]})", "filesPercentEncoded[0]: expected a string"},
      {R"({"directories": {"/a": true}})", "directories: expected an array of strings"},
      {R"({"clipboard": []})", "clipboard: expected an object"},
      {R"({"clipboard": {"urls": []}})", "clipboard.urls: unknown key"},
      {R"({"clipboard": {"fileURLs": "file:///a"}})", "clipboard.fileURLs: expected an array"},
      {R"({"clipboard": {"fileURLs": ["https://example.com/a.png"]}})", "clipboard.fileURLs[0]: not a file URL"},
      {R"({"clipboard": {"fileURLs": ["file:///a", "/plain/path"]}})", "clipboard.fileURLs[1]: not a URL"},
      {R"({"clipboard": {"fileURLs": [{"$url": "file:///a"}]}})", "clipboard.fileURLs[0]: expected a file URL string"},
      {R"({"clipboard": {"fileURLs": [{"$other": 1}]}})", "clipboard.fileURLs[0].$other: expected a string"},
      {R"({"clipboard": {"fileURLs": [7]}})", "clipboard.fileURLs[0]: expected a string"},
      {R"({"clipboard": {"refuseWrite": "yes"}})", "clipboard.refuseWrite: expected a boolean"},
      {R"({"clipboard": {"refuseItemData": "file:///a"}})", "clipboard.refuseItemData: expected an array of strings"},
      {R"({"cwdRemoved": "yes"})", "cwdRemoved: expected a boolean"},
      {R"({"hungPaths": "/a"})", "hungPaths: expected an array of strings"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    try {
      platform::scripted::parseWindowBridgeScenario(Json::parse(row.scenario));
      ADD_FAILURE() << "accepted";
    } catch (const platform::scripted::ScenarioError& e) {
      // The message must contain the expected text; any text before or after it is allowed.
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
}

TEST(WindowBridgeScenario, AcceptsAnyWindowValueAndNullAsNothing) {
  const auto scenario = platform::scripted::parseWindowBridgeScenario(
      Json::parse(R"({"cwd": null, "files": null, "clipboard": null, "windows": "not a list"})"));
  EXPECT_EQ(scenario.cwd, "/");
  EXPECT_TRUE(scenario.files.empty());
  EXPECT_FALSE(scenario.clipboard->urls.has_value());
  EXPECT_EQ(scenario.windows, Json("not a list"));
  EXPECT_FALSE(platform::scripted::parseWindowBridgeScenario(Json::parse("{}")).windows.has_value());
}

}  // namespace
