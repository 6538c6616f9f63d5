// Runs every scenario under scenarios/ through the same code as glidewatch-sim and compares the
// records with the .expected file beside it (one JSON record per line, compared as parsed JSON).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "drag-monitor/sim_runner.h"
#include "platform/json.h"

namespace {

namespace fs = std::filesystem;

// Blank lines are skipped, so a trailing line feed or an empty file yields no records.
std::vector<platform::Json> parseLines(const std::string& text) {
  std::vector<platform::Json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(platform::Json::parse(line));
  return lines;
}

std::string readFile(const fs::path& path) {
  // Binary mode keeps bytes unchanged; a file that cannot be opened reads as an empty string,
  // which parses to no records.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DragScenario : public testing::TestWithParam<std::string> {};

TEST_P(DragScenario, WritesTheExpectedRecords) {
  const fs::path scenario = fs::path(DRAG_SCENARIO_DIR) / (GetParam() + ".json");
  platform::StringLineOutput out;
  std::string error;
  // 0 is the success status; on failure, the runner's message is shown with the assertion.
  ASSERT_EQ(dragmonitor::runDragScenario(scenario.string(), out, error), 0) << error;
  // Every record is one compact line that ends with a line feed.
  ASSERT_TRUE(out.data.empty() || out.data.back() == '\n');
  // Compact output has no ": " separators, so any pretty-printed record would fail here.
  EXPECT_EQ(out.data.find(": "), std::string::npos);
  const auto actual = parseLines(out.data);
  const auto expected = parseLines(readFile(fs::path(DRAG_SCENARIO_DIR) / (GetParam() + ".expected")));
  // Comparing parsed values means spacing in the .expected file does not matter.
  EXPECT_EQ(actual, expected) << out.data;
}

std::vector<std::string> scenarioNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DRAG_SCENARIO_DIR))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  // directory_iterator gives no fixed order, so sorting keeps the list of instances the same from
  // run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Test names may hold only letters, digits and '_', so every other character becomes '_'; for
// example "drop-file.v2" becomes "drop_file_v2".
INSTANTIATE_TEST_SUITE_P(Recorded, DragScenario, testing::ValuesIn(scenarioNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Each malformed scenario must exit with 65, give a one-line message naming the offending key
// path, and write no records.
TEST(DragScenarioErrors, NameTheKeyOrEventAtFault) {
  struct Row {
    const char* scenario;
    const char* message;
  } rows[] = {
      {"not json", "not JSON"},
      {"[]", "expected an object"},
      {"{}", "until: required"},
      {R"({"until": "4"})", "until: expected a number"},
      {R"({"until": 1, "colck": "x"})", "colck: unknown key"},
      {R"({"until": 1, "clock": "yesterday"})", "clock: expected a date"},
      {R"({"until": 1, "start": {"pasteboard": {"types": []}}})", "start.pasteboard.changeCount: required"},
      {R"({"until": 1, "events": [{"at": 0.5, "leftDown": true}, {"at": 0.2, "leftDown": false}]})",
       "events[1].at: events out of order"},
      {R"({"until": 1, "events": [{"at": 0, "leftDown": true}]})", "events[0].at: expected seconds above 0"},
      {R"({"until": 1, "events": [{"at": 0.5, "wheel": {"deltaY": 1, "precise": "no"}}]})",
       "events[0].wheel.precise: expected a boolean"},
      {R"({"until": 1, "events": [{"at": 0.5, "pasteboard": {"changeCount": 1, "urls": ["not a url"]}}]})",
       "events[0].pasteboard.urls[0]: not a URL"},
      {R"({"until": 1, "events": [{"at": 0.5, "pasteboard": {"changeCount": 1.5}}]})",
       "events[0].pasteboard.changeCount: expected an integer"},
      {R"({"until": 1, "events": [{"at": 0.5, "pasteboard": {"changeCount": 1, "propertyLists": {"x": {"$nope": 1}}}}]})",
       "events[0].pasteboard.propertyLists.x.$nope: unknown tag"},
      {R"({"until": 1, "events": [{"at": 0.5}]})", "events[0]: an event needs"},
  };
  for (const auto& row : rows) {
    // Every row reuses one temporary file and overwrites the previous row's scenario.
    const fs::path file = fs::temp_directory_path() / "deskhand-bad-scenario.json";
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the runner opens the file.
    std::ofstream(file) << row.scenario;
    platform::StringLineOutput out;
    std::string error;
    EXPECT_EQ(dragmonitor::runDragScenario(file.string(), out, error), 65) << row.scenario;
    EXPECT_NE(error.find(row.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // A rejected scenario must write nothing to the output.
    EXPECT_TRUE(out.data.empty());
  }
}

}  // namespace
