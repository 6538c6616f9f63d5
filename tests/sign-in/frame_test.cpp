// The runner frame on its own: start-up order, the presentation anchor, finish and the result line.
#include <gtest/gtest.h>

#include "platform/scripted/scripted_sign_in.h"
#include "sign-in/frame/runner_frame.h"
#include "sign_in_test_support.h"

namespace {

using platform::Json;
using platform::scripted::ScriptedSignInPlatform;
using signin::Result;
using signintest::count;
using signintest::inOrder;

// The public using-declaration lets the tests call finish directly; the inherited constructor
// takes the platform.
class TestRunner : public signin::RunnerFrame {
 public:
  using RunnerFrame::finish;
  using RunnerFrame::RunnerFrame;
};

// A const char* would convert to bool by a standard conversion, ahead of the user-defined
// conversion to std::string; this checks that Result's value type holds the literal as a string.
TEST(ResultValue, TextLiteralsStayText) {
  // A string literal must never turn into the boolean true on the result line.
  const Result result{{"error", "web_auth_failed"}, {"success", false}};
  EXPECT_TRUE(std::holds_alternative<std::string>(result.at("error")));
  EXPECT_TRUE(std::holds_alternative<bool>(result.at("success")));
}

// The factory runs once, after the activation policy is set and before activation, while the start
// callback runs only after dispatchAsyncMain has queued it and run has begun.
TEST(RunnerFrame, StartUpOrder) {
  ScriptedSignInPlatform platform({});
  int created = 0;
  const int answer = signin::runSignInApp(
      platform, [&] {
        platform.log("createRunner");
        ++created;
      }, [&] { platform.log("start"); });
  EXPECT_EQ(answer, 0);  // the scripted loop returns once its queue is empty
  EXPECT_EQ(created, 1);
  EXPECT_EQ(platform.calls(), (std::vector<std::string>{"sharedApplication", "setActivationPolicy(1)", "createRunner",
                                                       "activate(true)", "dispatchAsyncMain", "run", "start"}));
}

// Only the first finish counts: its result is written and its status 3 is the sole exit status,
// and write, flush, terminate and exit each appear once, so the two later calls do nothing.
TEST(RunnerFrame, FinishWritesOnceFlushesTerminatesAndExits) {
  ScriptedSignInPlatform platform({});
  TestRunner runner(platform);
  runner.finish({{"success", false}, {"error", "first"}}, 3);
  runner.finish({{"success", true}}, 0);
  runner.finish({{"success", false}, {"error", "third"}}, 4);
  EXPECT_EQ(Json::parse(platform.standardOutput()), Json::parse(R"({"success":false,"error":"first"})"));
  EXPECT_EQ(platform.exitStatuses(), std::vector<int>{3});
  EXPECT_EQ(platform.calls(),
            (std::vector<std::string>{"write", "flush", "sharedApplication", "terminate", "exit(3)"}));
}

// Without a status argument, finish exits with 0.
TEST(RunnerFrame, FinishWithoutStatusExitsWithZero) {
  ScriptedSignInPlatform platform({});
  TestRunner runner(platform);
  runner.finish({{"success", true}, {"callbackUrl", "myapp://x"}});
  EXPECT_EQ(platform.exitStatuses(), std::vector<int>{0});
}

// The lone byte 0xFF is not valid UTF-8, so the result cannot be serialized; the write step is
// skipped, but flush, terminate and exit with status 4 still happen.
TEST(RunnerFrame, UnwritableResultWritesNothingButStillFlushesAndExits) {
  ScriptedSignInPlatform platform({});
  TestRunner runner(platform);
  runner.finish({{"success", false}, {"message", std::string("bad \xFF bytes")}}, 4);
  EXPECT_EQ(platform.standardOutput(), "");
  EXPECT_EQ(platform.calls(), (std::vector<std::string>{"flush", "sharedApplication", "terminate", "exit(4)"}));
  // And that was the one finish: a later, writable result is not written either.
  runner.finish({{"success", true}}, 0);
  EXPECT_EQ(platform.standardOutput(), "");
  EXPECT_EQ(platform.exitStatuses(), std::vector<int>{4});
}

TEST(RunnerFrame, ResultLineIsCompactJSONWithUnquotedBooleansAndOneLineFeed) {
  ScriptedSignInPlatform platform({});
  TestRunner runner(platform);
  runner.finish({{"success", false}, {"error", "web_auth_failed"}, {"message", "a/b \"q\"\n\u00e9"}}, 4);
  const std::string& out = platform.standardOutput();
  ASSERT_FALSE(out.empty());
  // The only line feed is the last byte, so the one inside the message must have been escaped.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  EXPECT_NE(out.find("\"success\":false"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("message":"a\/b \"q\"\n)" "\xC3\xA9\""), std::string::npos) << out;
  const Json parsed = Json::parse(out);
  EXPECT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed["message"], "a/b \"q\"\n\u00e9");
}

// With no windows, presentationAnchor creates a 1×1 borderless, buffered, non-deferred window and
// orders it front after listing windows; a second call returns that same window without creating
// another.
TEST(RunnerFrame, AnchorIsANewOneByOneBorderlessWindowWhenThereIsNone) {
  ScriptedSignInPlatform platform({});
  TestRunner runner(platform);
  platform::Window* anchor = runner.presentationAnchor();
  ASSERT_NE(anchor, nullptr);
  ASSERT_EQ(platform.createdWindows().size(), 1u);
  platform::WindowSpec expected;
  expected.contentRect = {0, 0, 1, 1};
  expected.styleMask = platform::kBorderlessWindowStyle;
  expected.backing = platform::BackingStore::buffered;
  expected.defer = false;
  EXPECT_EQ(platform.createdWindows()[0], expected);
  EXPECT_TRUE(inOrder(platform.calls(), {"windows", "createWindow", "orderFrontRegardless(new window)"}));
  // Asked again, the window made the first time is now the application's first window.
  EXPECT_EQ(runner.presentationAnchor(), anchor);
  EXPECT_EQ(platform.createdWindows().size(), 1u);
  EXPECT_EQ(count(platform.calls(), "orderFrontRegardless(new window)"), 1u);
}

TEST(RunnerFrame, AnchorIsTheFirstExistingWindowUntouched) {
  // With one and with three existing windows the anchor is the first one added, and no window is
  // created or ordered front.
  for (int existing : {1, 3}) {
    ScriptedSignInPlatform platform({});
    platform::Window* first = platform.addExistingWindow();
    for (int i = 1; i < existing; ++i) platform.addExistingWindow();
    TestRunner runner(platform);
    EXPECT_EQ(runner.presentationAnchor(), first);
    EXPECT_TRUE(platform.createdWindows().empty());
    EXPECT_EQ(count(platform.calls(), "createWindow"), 0u);
    EXPECT_EQ(count(platform.calls(), "orderFrontRegardless(new window)") +
                  count(platform.calls(), "orderFrontRegardless(other window)"),
              0u);
  }
}

}  // namespace
