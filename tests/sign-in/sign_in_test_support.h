#pragma once
// Runs the sign-in tools on the scripted platform from inline scenario text, the way the sims do.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/scripted/scripted_sign_in.h"
#include "sign-in/apple-id/idgate_sim.h"
#include "sign-in/web-auth/portalkey_sim.h"

namespace signintest {

struct Run {
  std::unique_ptr<platform::scripted::ScriptedSignInPlatform> platform;
  int status = -1;
  const std::string& out() const { return platform->standardOutput(); }
};

inline Run runIdgate(const std::string& scenario) {
  Run run;
  run.platform = std::make_unique<platform::scripted::ScriptedSignInPlatform>(
      platform::scripted::parseIdgateScenario(platform::Json::parse(scenario)));
  run.status = signin::runIdgateScripted(*run.platform);
  return run;
}

inline const std::vector<std::string> kGoodPortalkeyArgs{"portalkey", "https://auth.example/authorize?client=1",
                                                         "myapp"};

inline Run runPortalkey(const std::string& scenario, const std::vector<std::string>& args = kGoodPortalkeyArgs) {
  Run run;
  run.platform = std::make_unique<platform::scripted::ScriptedSignInPlatform>(
      platform::scripted::parsePortalkeyScenario(platform::Json::parse(scenario)));
  run.status = signin::runPortalkeyScripted(*run.platform, args);
  return run;
}

// The lines of the output; every one must have ended with a line feed.
inline std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

// A row of an outcome table: a scenario and what the flow must end with.
struct OutcomeRow {
  const char* name;
  const char* scenario;
  const char* expected;  // the one result line as JSON, or "" for no output at all
  int status;
};

inline void PrintTo(const OutcomeRow& row, std::ostream* os) { *os << row.name; }
inline std::string outcomeRowName(const testing::TestParamInfo<OutcomeRow>& info) { return info.param.name; }

// A finished flow wrote exactly one line, ended by a line feed, equal as JSON to the expected one,
// and the process ended once, however many callbacks came. A flow that never finished wrote
// nothing and never ended the process.
inline void expectOutcome(const Run& run, const OutcomeRow& row) {
  EXPECT_EQ(run.status, row.status);
  if (std::string(row.expected).empty()) {
    EXPECT_EQ(run.out(), "");
    EXPECT_TRUE(run.platform->exitStatuses().empty());
    return;
  }
  const auto written = lines(run.out());
  ASSERT_EQ(written.size(), 1u) << run.out();
  ASSERT_EQ(run.out().back(), '\n');
  EXPECT_EQ(platform::Json::parse(written[0]), platform::Json::parse(row.expected)) << written[0];
  EXPECT_EQ(run.platform->exitStatuses(), std::vector<int>{row.status});
}

// Whether `needles` occur in `calls` in this order (other calls may come between).
inline bool inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& needles) {
  std::size_t next = 0;
  for (const auto& call : calls)
    if (next < needles.size() && call == needles[next]) ++next;
  return next == needles.size();
}

inline std::size_t count(const std::vector<std::string>& calls, const std::string& call) {
  std::size_t n = 0;
  for (const auto& c : calls) n += c == call;
  return n;
}

}  // namespace signintest
