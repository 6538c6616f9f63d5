// The drag monitor's logic on a scripted desktop that misbehaves: a pasteboard that answers
// nothing, change counts that go backwards or jump, huge type lists and texts, wheel deltas that
// are not finite, clocks that step backwards, an output whose reader is gone.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drag-monitor/monitor.h"
#include "drag-monitor/payload.h"
#include "platform/json.h"
#include "platform/scripted/scripted_drag_monitor.h"

namespace {

using platform::Json;
using platform::PropertyList;
using platform::scripted::DragEvent;
using platform::scripted::DragScenario;
using platform::scripted::PasteboardContents;
using platform::scripted::ScriptedDragMonitorPlatform;

constexpr std::int64_t kSecond = 1'000'000;

std::shared_ptr<const PasteboardContents> board(std::int64_t changeCount, std::optional<std::vector<std::string>> types,
                                                std::map<std::string, std::string> strings = {},
                                                std::map<std::string, PropertyList> propertyLists = {}) {
  auto contents = std::make_shared<PasteboardContents>();
  contents->changeCount = changeCount;
  contents->types = std::move(types);
  contents->strings = std::move(strings);
  contents->propertyLists = std::move(propertyLists);
  return contents;
}

DragEvent event(double seconds) {
  DragEvent e;
  e.at = std::llround(seconds * kSecond);
  return e;
}
DragEvent press(double seconds, bool down) {
  DragEvent e = event(seconds);
  e.leftDown = down;
  return e;
}
DragEvent change(double seconds, std::shared_ptr<const PasteboardContents> contents) {
  DragEvent e = event(seconds);
  e.pasteboard = std::move(contents);
  return e;
}
DragEvent wheel(double seconds, double deltaY, bool precise) {
  DragEvent e = event(seconds);
  e.wheel = platform::ScrollWheelEvent{precise, deltaY};
  return e;
}

DragScenario scenario(double until, std::vector<DragEvent> events) {
  DragScenario s;
  s.until = std::llround(until * kSecond);
  s.pasteboard = board(1, std::vector<std::string>{});
  s.events = std::move(events);
  return s;
}

std::vector<Json> parseLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(Json::parse(line));
  return lines;
}

std::vector<Json> run(ScriptedDragMonitorPlatform& desktop, platform::StringLineOutput& out) {
  dragmonitor::DragMonitor monitor(desktop);
  monitor.run();
  EXPECT_TRUE(out.data.empty() || out.data.back() == '\n');
  return parseLines(out.data);
}

std::vector<Json> run(DragScenario s) {
  platform::StringLineOutput out;
  ScriptedDragMonitorPlatform desktop(std::move(s), out);
  return run(desktop, out);
}

std::vector<Json> payloads(const std::vector<Json>& records) {
  std::vector<Json> out;
  for (const auto& r : records)
    if (r.contains("payload")) out.push_back(r["payload"]);
  return out;
}

std::vector<Json> phases(const std::vector<Json>& records) {
  std::vector<Json> out;
  for (const auto& r : records)
    if (r.contains("phase")) out.push_back(r);
  return out;
}

const Json kActivePress = {{"phase", "active"}, {"reason", "left-button-pasteboard"}};
const Json kInactive = {{"phase", "inactive"}, {"reason", "inactive"}};

// --- A pasteboard that answers nothing --------------------------------------------------------

// Passes the change count (and, if asked, the type names) of the scripted pasteboard through and
// answers nothing to every other read, counting them.
class SilentPasteboard : public platform::ReadOnlyPasteboard {
 public:
  SilentPasteboard(platform::Pasteboard& source, bool typesToo) : source_(source), typesToo_(typesToo) {}
  std::int64_t changeCount() override { return source_.changeCount(); }
  std::optional<std::vector<std::string>> types() override {
    ++reads;
    return typesToo_ ? std::nullopt : source_.types();
  }
  std::optional<std::vector<platform::PasteboardObject>> readURLs(bool) override {
    ++reads;
    return std::nullopt;
  }
  std::optional<std::string> stringForType(const std::string&) override {
    ++reads;
    return std::nullopt;
  }
  std::optional<PropertyList> propertyListForType(const std::string&) override {
    ++reads;
    return std::nullopt;
  }
  int reads = 0;

 private:
  platform::Pasteboard& source_;
  bool typesToo_;
};

class SilentDesktop : public ScriptedDragMonitorPlatform {
 public:
  SilentDesktop(DragScenario s, platform::LineOutput& out, bool typesToo)
      : ScriptedDragMonitorPlatform(std::move(s), out), silent(ScriptedDragMonitorPlatform::dragPasteboard(), typesToo) {}
  platform::Pasteboard& dragPasteboard() override { return silent; }
  SilentPasteboard silent;
};

DragScenario pressWithChanges(const std::vector<std::string>& types) {
  return scenario(1.0, {press(0.1, true), change(0.2, board(2, types)), change(0.4, board(3, types)),
                        press(0.6, false)});
}

TEST(SilentPasteboard, NoTypesAtAllMeansOnlyTheButtonIsReported) {
  platform::StringLineOutput out;
  SilentDesktop desktop(pressWithChanges({"public.png"}), out, /*typesToo=*/true);
  const auto records = run(desktop, out);
  EXPECT_EQ(records, (std::vector<Json>{{{"mouseLeftDown", true}}, {{"mouseLeftDown", false}}}));
  EXPECT_GT(desktop.silent.reads, 0);
}

TEST(SilentPasteboard, NamesWithoutContentsGivePayloadsWithEmptyLists) {
  for (const bool visualName : {true, false}) {
    SCOPED_TRACE(visualName);
    const std::vector<std::string> types =
        visualName ? std::vector<std::string>{"public.png", "public.utf8-plain-text", "public.file-url", "NSFilenamesPboardType"}
                   : std::vector<std::string>{"public.utf8-plain-text", "com.example.private"};
    platform::StringLineOutput out;
    SilentDesktop desktop(pressWithChanges(types), out, /*typesToo=*/false);
    const auto records = run(desktop, out);
    const auto found = payloads(records);
    ASSERT_EQ(found.size(), 2u);
    for (const auto& payload : found) {
      EXPECT_EQ(payload.size(), 8u);
      EXPECT_EQ(payload["types"], Json(types));
      for (const char* key : {"urls", "filePaths", "html", "text", "dataUrls"}) EXPECT_EQ(payload[key], Json::array()) << key;
    }
    EXPECT_EQ(found[0]["changeCount"], 2);
    EXPECT_EQ(found[1]["changeCount"], 3);
    // Visual by its name alone, or not visual because nothing came back to look at.
    EXPECT_EQ(phases(records), (visualName ? std::vector<Json>{kActivePress, kInactive} : std::vector<Json>{}));
    EXPECT_GT(desktop.silent.reads, 0);
  }
}

// --- Contents fixed per change count ------------------------------------------------------------

// Passes every read of the scripted pasteboard through, counting the text reads, and declares (or
// not) that its contents cannot change under one count, as the X11 backend does.
class CountingPasteboard : public platform::ReadOnlyPasteboard {
 public:
  CountingPasteboard(platform::Pasteboard& source, bool fixed) : source_(source), fixed_(fixed) {}
  bool contentsFixedPerChangeCount() const override { return fixed_; }
  std::int64_t changeCount() override { return source_.changeCount(); }
  std::optional<std::vector<std::string>> types() override { return source_.types(); }
  std::optional<std::vector<platform::PasteboardObject>> readURLs(bool fileURLsOnly) override {
    return source_.readURLs(fileURLsOnly);
  }
  std::optional<std::string> stringForType(const std::string& type) override {
    ++stringReads;
    return source_.stringForType(type);
  }
  std::optional<PropertyList> propertyListForType(const std::string& type) override {
    return source_.propertyListForType(type);
  }
  int stringReads = 0;

 private:
  platform::Pasteboard& source_;
  bool fixed_;
};

class CountingDesktop : public ScriptedDragMonitorPlatform {
 public:
  CountingDesktop(DragScenario s, platform::LineOutput& out, bool fixed)
      : ScriptedDragMonitorPlatform(std::move(s), out), counting(ScriptedDragMonitorPlatform::dragPasteboard(), fixed) {}
  platform::Pasteboard& dragPasteboard() override { return counting; }
  CountingPasteboard counting;
};

TEST(FixedContents, AHeldDragIsJudgedOncePerCountWithTheSameRecords) {
  const std::string bigText(3'000'000, 'w');
  const std::vector<std::string> text{"public.utf8-plain-text"};
  const std::vector<std::string> png{"public.png"};
  const std::string address = "https://example.com/cat.png";
  // A held drag of a large text that is not visual, then visual text, then an image (the session
  // goes on), then the large text again under a new count (the session ends after its grace);
  // released, then a drop without the button that lapses after 2.4 s.
  const DragScenario held = scenario(
      7.0, {press(0.1, true), change(0.2, board(2, text, {{text[0], bigText}})),
            change(1.5, board(3, text, {{text[0], address}})), change(2.5, board(4, png)),
            change(3.0, board(5, text, {{text[0], bigText}})), press(3.5, false),
            change(4.0, board(6, text, {{text[0], address}}))});
  std::vector<std::vector<Json>> records;
  std::vector<int> reads;
  for (const bool fixed : {false, true}) {
    platform::StringLineOutput out;
    CountingDesktop desktop(held, out, fixed);
    records.push_back(run(desktop, out));
    reads.push_back(desktop.counting.stringReads);
  }
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(phases(records[1]), (std::vector<Json>{kActivePress, kInactive,
                                                   {{"phase", "active"}, {"reason", "pointerless-pasteboard"}},
                                                   kInactive}));
  // Read on every fast tick (some 100 while the button is held) ...
  EXPECT_GT(reads[0], 100);
  // ... or once per count by the classifier and once by the payload: four text counts.
  EXPECT_EQ(reads[1], 8);
}

// --- Change counts ----------------------------------------------------------------------------

TEST(ChangeCounts, AnyDifferenceIsANewDragBackwardsAndAcrossTheWholeRange) {
  const std::vector<std::string> png{"public.png"};
  const auto records = run(scenario(1.2, {press(0.1, true), change(0.2, board(-5, png)), change(0.3, board(-5, png)),
                                          change(0.4, board(INT64_MAX, png)), change(0.5, board(INT64_MIN, png)),
                                          change(0.6, board(-1, png)), change(0.7, board(0, png)),
                                          change(0.8, board(1, png)), press(1.0, false)}));
  std::vector<Json> counts;
  for (const auto& payload : payloads(records)) counts.push_back(payload["changeCount"]);
  // The same count twice in a row is no change, whatever the contents; every other step is one.
  EXPECT_EQ(counts, (std::vector<Json>{-5, INT64_MAX, INT64_MIN, -1, 0, 1}));
  EXPECT_EQ(phases(records), (std::vector<Json>{kActivePress, kInactive}));
}

TEST(ChangeCounts, ExtremeCountsAreWrittenExactly) {
  platform::StringLineOutput out;
  ScriptedDragMonitorPlatform desktop(
      scenario(1.0, {change(0.2, board(INT64_MIN, std::vector<std::string>{"com.example.a"})),
                     change(0.5, board(INT64_MAX, std::vector<std::string>{"com.example.b"}))}),
      out);
  run(desktop, out);
  EXPECT_NE(out.data.find("\"changeCount\":-9223372036854775808"), std::string::npos) << out.data;
  EXPECT_NE(out.data.find("\"changeCount\":9223372036854775807"), std::string::npos) << out.data;
}

// --- Long type lists --------------------------------------------------------------------------

TEST(LongTypeLists, TenThousandNamesAreEchoedWhileEveryListKeepsItsCap) {
  std::vector<std::string> types;
  std::map<std::string, std::string> strings;
  std::map<std::string, PropertyList> lists;
  for (int i = 0; i < 2500; ++i) {
    const std::string n = std::to_string(i);
    types.push_back("com.example.text." + n);
    strings[types.back()] = "text " + n;
    types.push_back("com.example.url." + n);
    strings[types.back()] = "https://example.com/" + n;
    types.push_back("com.example.html." + n);
    strings[types.back()] = "<p>" + n + "</p>";
    types.push_back("com.example.filename." + n);
    lists[types.back()] = PropertyList::string("/files/" + n);
  }
  ASSERT_EQ(types.size(), 10000u);
  const auto records = run(scenario(1.0, {press(0.1, true), change(0.2, board(2, types, strings, lists)), press(0.5, false)}));
  const auto found = payloads(records);
  ASSERT_EQ(found.size(), 1u);
  const Json& payload = found[0];
  EXPECT_EQ(payload["types"], Json(types));
  ASSERT_EQ(payload["text"].size(), dragmonitor::textLimit);
  ASSERT_EQ(payload["html"].size(), dragmonitor::htmlLimit);
  // Addresses: the URL types' texts come first, in type order; the property-list strings are paths.
  ASSERT_EQ(payload["urls"].size(), dragmonitor::defaultAppendLimit);
  ASSERT_EQ(payload["filePaths"].size(), dragmonitor::defaultAppendLimit);
  EXPECT_EQ(payload["text"][19], "text 19");
  EXPECT_EQ(payload["html"][11], "<p>11</p>");
  EXPECT_EQ(payload["urls"][39], "https://example.com/39");
  EXPECT_EQ(payload["filePaths"][39], "/files/39");
  // Names holding "url" or "html" make the drag visual.
  EXPECT_EQ(phases(records), (std::vector<Json>{kActivePress, kInactive}));
}

// --- Huge texts -------------------------------------------------------------------------------

constexpr std::size_t k50MB = 50u << 20;

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + piece.size() <= bytes) out += piece;
  return out;
}

TEST(HugeTexts, FiftyMegabyteTextsAreCutAtTheCharacterCap) {
  // Plain letters, a two-byte letter and a four-byte emoji: 200000 characters of each survive.
  std::map<std::string, std::string> strings;
  strings["public.utf8-plain-text"] = repeated("a", k50MB);
  strings["public.html"] = repeated("\xc3\xa9", k50MB);
  strings["public.url"] = repeated("\xf0\x9f\x91\x8d", k50MB);
  std::vector<std::string> types;
  for (const auto& [type, text] : strings) types.push_back(type);
  platform::StringLineOutput out;
  ScriptedDragMonitorPlatform desktop(
      scenario(0.5, {press(0.1, true), change(0.2, board(2, types, std::move(strings))), press(0.3, false)}), out);
  const auto records = run(desktop, out);
  const auto found = payloads(records);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["text"], Json({repeated("a", 200000)}));
  EXPECT_EQ(found[0]["html"], Json({repeated("\xc3\xa9", 400000)}));
  EXPECT_EQ(found[0]["urls"], Json({repeated("\xf0\x9f\x91\x8d", 800000)}));
  // The whole output: three cut texts and a little framing, not 150 MB.
  EXPECT_LT(out.data.size(), 1'400'000u + 2'000u);
}

TEST(HugeTexts, TheClassifierSearchesTheWholeTextThePayloadKeepsItsCap) {
  const std::string text = repeated("x", k50MB) + " https://example.com/cat.png";
  const std::vector<std::string> types{"public.utf8-plain-text"};
  const auto records = run(scenario(
      0.5, {press(0.1, true), change(0.2, board(2, types, {{"public.utf8-plain-text", text}})), press(0.3, false)}));
  // The address at the very end makes the drag visual ...
  EXPECT_EQ(phases(records), (std::vector<Json>{kActivePress, kInactive}));
  // ... but the record holds only the first 200000 characters, without it.
  const auto found = payloads(records);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["text"], Json({repeated("x", 200000)}));
}

TEST(HugeTexts, TheCapCountsCharactersSoOneLongCharacterStaysWhole) {
  // A letter with a million combining accents is one user-perceived character; the cap is in
  // characters and never splits one, so the whole 2 MB stays.
  const std::string text = std::string("e") + repeated("\xcc\x81", 2'000'000);
  const std::vector<std::string> types{"public.utf8-plain-text"};
  const auto records = run(scenario(
      0.5, {press(0.1, true), change(0.2, board(2, types, {{"public.utf8-plain-text", text}})), press(0.3, false)}));
  const auto found = payloads(records);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["text"], Json({text}));
}

// --- Wheel deltas -----------------------------------------------------------------------------

TEST(WheelDeltas, NonFiniteDeltasWriteNoRecordAndTheStreamGoesOn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  platform::StringLineOutput out;
  ScriptedDragMonitorPlatform desktop(
      scenario(1.0, {press(0.1, true), change(0.15, board(2, std::vector<std::string>{"public.png"})),
                     wheel(0.30, nan, false), wheel(0.31, nan, true), wheel(0.32, inf, false), wheel(0.33, -inf, true),
                     wheel(0.34, DBL_MAX, false),   // finite, but times 40 it is not
                     wheel(0.35, -DBL_MAX, false),
                     wheel(0.36, DBL_MAX, true),    // finite and written as it is, sign inverted
                     wheel(0.37, 1e-300, true),     // too small to count
                     wheel(0.38, 1.0, false), press(0.6, false)}),
      out);
  const auto records = run(desktop, out);
  std::vector<Json> wheels;
  for (const auto& r : records)
    if (r.contains("wheelDeltaY")) wheels.push_back(r["wheelDeltaY"]);
  EXPECT_EQ(wheels, (std::vector<Json>{-DBL_MAX, -40.0}));
  for (const char* word : {"null", "nan", "NaN", "inf", "Infinity"}) EXPECT_EQ(out.data.find(word), std::string::npos) << word;
  EXPECT_EQ(phases(records), (std::vector<Json>{kActivePress, kInactive}));
}

// --- Clocks that step backwards ----------------------------------------------------------------

// Records each line with the simulated time (not the monitor's clock) at which it was written.
class TimedOutput : public platform::LineOutput {
 public:
  void writeLine(std::string_view text) override { lines.emplace_back(time(), Json::parse(text)); }
  std::function<std::int64_t()> time;
  std::vector<std::pair<std::int64_t, Json>> lines;
};

// The scripted desktop whose monitor clock jumps by `step` microseconds once simulated time
// reaches `stepAt`.
class SteppingClockDesktop : public ScriptedDragMonitorPlatform {
 public:
  SteppingClockDesktop(DragScenario s, TimedOutput& out, std::int64_t stepAt, std::int64_t step)
      : ScriptedDragMonitorPlatform(std::move(s), out), stepAt_(stepAt), step_(step) {
    out.time = [this] { return simulatedTime(); };
  }
  std::int64_t simulatedTime() { return ScriptedDragMonitorPlatform::now().microseconds; }
  platform::Instant now() override {
    const std::int64_t t = simulatedTime();
    return {t >= stepAt_ ? t + step_ : t};
  }

 private:
  std::int64_t stepAt_;
  std::int64_t step_;
};

std::int64_t inactiveAt(std::int64_t stepAt, std::int64_t step) {
  // A drop without the button (a pointerless drag) at 1.0 s: active while the change is recent,
  // that is for 2.4 s on the monitor's clock.
  TimedOutput out;
  SteppingClockDesktop desktop(scenario(20.0, {change(1.0, board(2, std::vector<std::string>{"public.png"}))}), out,
                               stepAt, step);
  dragmonitor::DragMonitor monitor(desktop);
  monitor.run();
  std::vector<Json> phaseRecords;
  std::int64_t at = -1;
  for (const auto& [time, record] : out.lines) {
    if (!record.contains("phase")) continue;
    phaseRecords.push_back(record);
    if (record["phase"] == "inactive") at = time;
  }
  EXPECT_EQ(phaseRecords, (std::vector<Json>{{{"phase", "active"}, {"reason", "pointerless-pasteboard"}}, kInactive}));
  return at;
}

TEST(ClockSteppingBack, ANegativeAgeCountsAsRecentUntilTimeCatchesUp) {
  // As a reference, a steady clock: inactive at the first tick after 1.0 + 2.4 s.
  const std::int64_t steady = inactiveAt(INT64_MAX, 0);
  EXPECT_GT(steady, 3'400'000);
  EXPECT_LE(steady, 3'500'000);
  // The clock steps 10 s back at 1.5 s: the change now lies in the monitor's future, its age is
  // negative, and the session stays active until the clock has caught up with 1.0 + 2.4 s again.
  const std::int64_t stepped = inactiveAt(1'500'000, -10 * kSecond);
  EXPECT_GT(stepped, 13'400'000);
  EXPECT_LE(stepped, 13'500'000);
  // Forward steps simply age everything at once.
  const std::int64_t jumped = inactiveAt(1'500'000, 10 * kSecond);
  EXPECT_GT(jumped, 1'500'000);
  EXPECT_LE(jumped, 1'600'000);
}

// A monitor clock that answers the most extreme readings in turn.
class WildClockDesktop : public ScriptedDragMonitorPlatform {
 public:
  using ScriptedDragMonitorPlatform::ScriptedDragMonitorPlatform;
  platform::Instant now() override {
    static constexpr std::int64_t readings[] = {INT64_MAX, INT64_MIN + 1, 0, -1, INT64_MAX - 1, INT64_MIN + 2};
    return {readings[calls_++ % std::size(readings)]};
  }
  // And a calendar clock that goes back ten years halfway through.
  std::int64_t currentUnixTime() override {
    return ScriptedDragMonitorPlatform::currentUnixTime() - (ScriptedDragMonitorPlatform::now().microseconds > 500'000 ? 315'360'000 : 0);
  }

 private:
  std::size_t calls_ = 0;
};

TEST(ClockSteppingBack, ExtremeReadingsNeitherCrashNorStopTheStream) {
  DragScenario s = scenario(1.0, {press(0.1, true), change(0.2, board(2, std::vector<std::string>{"public.png"})),
                                  event(0.3), event(0.4), press(0.45, false),
                                  change(0.6, board(3, std::vector<std::string>{"public.jpeg"})), event(0.7)});
  s.events[2].pointer = platform::Point{100, 100};
  s.events[3].pointer = platform::Point{200, 200};
  s.events[6].pointer = platform::Point{300, 300};
  s.clock = 1796488660;  // 2026-12-05T16:37:40Z
  platform::StringLineOutput out;
  WildClockDesktop desktop(std::move(s), out);
  const auto records = run(desktop, out);
  // The run reached its end, and the button and both drags were reported, in order.
  EXPECT_GT(desktop.ScriptedDragMonitorPlatform::now().microseconds, 900'000);
  const auto found = payloads(records);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["capturedAt"], "2026-12-05T16:37:40Z");
  EXPECT_EQ(found[1]["capturedAt"], "2016-12-07T16:37:40Z");
  std::vector<Json> buttons;
  for (const auto& r : records)
    if (r.contains("mouseLeftDown")) buttons.push_back(r);
  EXPECT_EQ(buttons, (std::vector<Json>{{{"mouseLeftDown", true}}, {{"mouseLeftDown", false}}}));
  // Phases, whatever the clock made of them, alternate and start with an active one.
  const auto p = phases(records);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i]["phase"], i % 2 == 0 ? "active" : "inactive");
}

// --- Output whose reader is gone ---------------------------------------------------------------

// Accepts the first line, then reports the output closed, as a pipe whose reader went away does.
class ClosingOutput : public platform::LineOutput {
 public:
  void writeLine(std::string_view) override { ++writes; }
  bool closed() const override { return writes > 0; }
  int writes = 0;
};

TEST(ReaderGone, TheMonitorStopsAtTheFirstTickAfterAFailedWrite) {
  // A scenario that would run for a million simulated seconds, writing on every press.
  std::vector<DragEvent> events;
  for (int i = 1; i < 1000; ++i) events.push_back(press(i * 0.5, i % 2 == 1));
  ClosingOutput out;
  ScriptedDragMonitorPlatform desktop(scenario(1e6, std::move(events)), out);
  dragmonitor::DragMonitor monitor(desktop);
  monitor.run();
  EXPECT_EQ(out.writes, 1);
  // Stopped at the tick that wrote, 0.5 s in (plus at most one poll interval), not at the end.
  EXPECT_GE(desktop.now().microseconds, 500'000);
  EXPECT_LT(desktop.now().microseconds, 700'000);
}

}  // namespace
