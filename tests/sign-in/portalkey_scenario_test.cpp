// portalkey's command line and outcomes, one row per case, run through the same code as
// portalkey-sim.
#include <gtest/gtest.h>

#include "sign-in/web-auth/web_auth_session_runner.h"
#include "sign_in_test_support.h"

namespace {

using platform::Json;
using signintest::inOrder;
using signintest::lines;
using signintest::runPortalkey;

// The fixed line for unusable arguments; with its trailing line feed it is 50 bytes long, the
// length the command-line test also checks.
const std::string kInvalidLine = "{\"success\":false,\"error\":\"web_auth_invalid_args\"}\n";

using Row = signintest::OutcomeRow;
using signintest::expectOutcome;
using signintest::outcomeRowName;

// Each row gives a name, a scenario, the expected result line (empty when none is written) and the
// exit status. A callback URL gives success and 0 and comes back exactly as given, escapes and
// fragment included; a refused start gives web_auth_start_failed and 6, and no completion is
// delivered; a completion with neither URL nor error, nulls counting as absent, gives
// web_auth_callback_missing and 5; code 1 gives web_auth_cancelled and 3, any other code, 0 and -1
// included, web_auth_failed and 4; an error outranks a URL in the same completion; only the first
// completion counts.
const Row kRows[] = {
    {"callback_url", R"({"start": true, "completions": [{"url": "myapp://done?code=abc"}]})",
     R"({"success": true, "callbackUrl": "myapp://done?code=abc"})", 0},
    {"callback_url_kept_as_given",
     R"({"completions": [{"url": "myapp://cb/path%20x?code=a%2Fb&state=xyz#frag"}]})",
     R"({"success": true, "callbackUrl": "myapp://cb/path%20x?code=a%2Fb&state=xyz#frag"})", 0},
    {"start_refused", R"({"start": false})", R"({"success": false, "error": "web_auth_start_failed"})", 6},
    {"start_refused_makes_no_completion", R"({"start": false, "completions": [{"url": "myapp://x"}]})",
     R"({"success": false, "error": "web_auth_start_failed"})", 6},
    {"neither_url_nor_error", R"({"completions": [{}]})",
     R"({"success": false, "error": "web_auth_callback_missing"})", 5},
    {"nulls_are_neither", R"({"completions": [{"url": null, "error": null}]})",
     R"({"success": false, "error": "web_auth_callback_missing"})", 5},
    {"cancelled", R"({"completions": [{"error": {"code": 1, "message": "The user canceled login."}}]})",
     R"({"success": false, "error": "web_auth_cancelled", "message": "The user canceled login."})", 3},
    {"cancelled_without_message", R"({"completions": [{"error": {"code": 1}}]})",
     R"({"success": false, "error": "web_auth_cancelled", "message": ""})", 3},
    {"other_error", R"({"completions": [{"error": {"code": 2, "message": "No window"}}]})",
     R"({"success": false, "error": "web_auth_failed", "message": "No window"})", 4},
    {"zero_code", R"({"completions": [{"error": {"code": 0, "message": "m"}}]})",
     R"({"success": false, "error": "web_auth_failed", "message": "m"})", 4},
    {"negative_code", R"({"completions": [{"error": {"code": -1, "message": "m"}}]})",
     R"({"success": false, "error": "web_auth_failed", "message": "m"})", 4},
    {"cancel_with_url_is_an_error",
     R"({"completions": [{"url": "myapp://done?code=abc", "error": {"code": 1, "message": "gone"}}]})",
     R"({"success": false, "error": "web_auth_cancelled", "message": "gone"})", 3},
    {"failure_with_url_is_an_error",
     R"({"completions": [{"url": "myapp://done?code=abc", "error": {"code": 3, "message": "bad"}}]})",
     R"({"success": false, "error": "web_auth_failed", "message": "bad"})", 4},
    {"never_completes", R"({"completions": []})", "", 0},
    {"empty_scenario", R"({})", "", 0},
    {"url_then_error", R"({"completions": [{"url": "myapp://one"}, {"error": {"code": 1, "message": "late"}}]})",
     R"({"success": true, "callbackUrl": "myapp://one"})", 0},
    {"error_then_url", R"({"completions": [{"error": {"code": 9, "message": "first"}}, {"url": "myapp://two"}]})",
     R"({"success": false, "error": "web_auth_failed", "message": "first"})", 4},
    {"missing_then_url", R"({"completions": [{}, {"url": "myapp://two"}]})",
     R"({"success": false, "error": "web_auth_callback_missing"})", 5},
};

class PortalkeyOutcome : public testing::TestWithParam<Row> {};

// runPortalkey runs the row's scenario with a usable default command line, and expectOutcome holds
// the run to the row's line and status.
TEST_P(PortalkeyOutcome, WritesOneResultLineAndEndsWithItsStatus) {
  const Row& row = GetParam();
  expectOutcome(runPortalkey(row.scenario), row);
}

INSTANTIATE_TEST_SUITE_P(Table, PortalkeyOutcome, testing::ValuesIn(kRows), outcomeRowName);

// Each row lacks a URL or scheme argument, or has a URL the parser refuses (empty, no scheme, a
// space, a line feed, a second #); the last row shows that an extra argument does not rescue a
// refused URL.
TEST(PortalkeyCommandLine, UnusableOnesGetTheFixedLineBeforeAnyApplicationSetUp) {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"portalkey"},
      {"portalkey", "https://auth.example/a"},
      {"portalkey", "", "myapp"},
      {"portalkey", "auth.example/a", "myapp"},
      {"portalkey", "https://auth.example/a b", "myapp"},
      {"portalkey", "https://auth.example/\n", "myapp"},
      {"portalkey", "https://auth.example/a#b#c", "myapp", "extra"},
  };
  for (const auto& args : rows) {
    const auto run = runPortalkey(R"({"completions": [{"url": "myapp://x"}]})", args);
    const std::string shown = testing::PrintToString(args);
    // Status 2 comes straight back as the run's status, with no exit call.
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out(), kInvalidLine) << shown;
    // The length is pinned at 50 bytes independently of the kInvalidLine comparison.
    EXPECT_EQ(run.out().size(), 50u) << shown;
    // The line is all there is: no application object, no loop, no session, no exit call.
    EXPECT_EQ(run.platform->calls(), std::vector<std::string>{"write"}) << shown;
  }
}

// Arguments after the third are ignored, and the scheme reaches the session unchanged, even when
// empty or containing a space and punctuation.
TEST(PortalkeyCommandLine, ExtraArgumentsAreIgnoredAndTheSchemeIsPassedUnchanged) {
  struct Row {
    std::vector<std::string> args;
    std::string url;
    std::string scheme;
  } rows[] = {
      {{"portalkey", "https://auth.example/authorize?x=1", "myapp"}, "https://auth.example/authorize?x=1", "myapp"},
      {{"portalkey", "https://auth.example/a", "myapp", "--extra", ""}, "https://auth.example/a", "myapp"},
      {{"portalkey", "https://auth.example/a", ""}, "https://auth.example/a", ""},
      {{"portalkey", "http://127.0.0.1:8080/login", "My App!"}, "http://127.0.0.1:8080/login", "My App!"},
  };
  for (const auto& row : rows) {
    const auto run = runPortalkey(R"({"completions": [{"url": "myapp://done"}]})", row.args);
    const std::string shown = testing::PrintToString(row.args);
    EXPECT_EQ(run.status, 0) << shown;
    ASSERT_EQ(run.platform->sessions().size(), 1u) << shown;
    const auto& session = run.platform->sessions()[0];
    EXPECT_EQ(session.url, row.url) << shown;
    EXPECT_EQ(session.callbackScheme, row.scheme) << shown;
    // The session is always asked for a non-ephemeral browser session, and it must have a
    // presentation provider.
    EXPECT_EQ(session.prefersEphemeral, std::optional<bool>(false)) << shown;
    EXPECT_TRUE(session.hasProvider) << shown;
  }
}

// The rows show what the parser accepts: a scheme and a colon with nothing after required (myapp:,
// urn:...), uppercase kept as written, an IPv6 host and valid percent escapes; it refuses empty
// text, whitespace anywhere, control and DEL bytes, non-ASCII, the escape %zz, a second #, and the
// characters " < and >.
TEST(PortalkeyCommandLine, UrlParserDecidesWhatIsUsable) {
  // portalkey's first argument is usable exactly when the URL-from-string parser accepts it.
  struct Row {
    const char* text;
    bool usable;
  } rows[] = {
      {"https://host/path?query#fragment", true},
      {"myapp://cb", true},
      {"HTTPS://HOST.example:8443/a/b/", true},
      {"http://[::1]:8080/login", true},
      {"https://host/a%20b?q=%C3%A9", true},
      {"urn:example:thing", true},
      {"myapp:", true},
      {"", false},
      {" https://host/", false},
      {"https://host/ ", false},
      {"https://host/a b", false},
      {"https://host/\t", false},
      {"https://host/\x7f", false},
      {"https://host/\x01", false},
      {"host/path", false},
      {"//host/path", false},
      {"/path", false},
      {"://host", false},
      {"1https://host", false},
      {"https://hôst/", false},
      {"https://host/%zz", false},
      {"https://host/#a#b", false},
      {"https://host/a\"b", false},
      {"https://host/a<b>", false},
  };
  for (const auto& row : rows) {
    // Both the parser and parsePortalkeyArguments are checked on every text, so the two must agree
    // on each row.
    EXPECT_EQ(platform::Url::fromString(row.text).has_value(), row.usable) << row.text;
    const auto parsed = signin::parsePortalkeyArguments({"portalkey", row.text, "myapp"});
    EXPECT_EQ(parsed.has_value(), row.usable) << row.text;
    if (parsed) {
      EXPECT_EQ(parsed->authURL.absoluteString(), row.text);
    }
  }
}

// The session is created only inside the running loop, after run, and its provider and
// non-ephemeral setting are set before start; the result is then written and flushed before
// terminate and exit(0).
TEST(PortalkeyFlow, StartsTheSessionFromTheLoopNonEphemeralWithTheRunnerAsProvider) {
  const auto run = runPortalkey(R"({"completions": [{"url": "myapp://done"}]})");
  EXPECT_TRUE(inOrder(run.platform->calls(),
                      {"sharedApplication", "setActivationPolicy(1)", "activate(true)", "dispatchAsyncMain", "run",
                       "createSession", "session.setPresentationContextProvider",
                       "session.setPrefersEphemeralWebBrowserSession(false)", "session.start", "write", "flush",
                       "terminate", "exit(0)"}))
      << testing::PrintToString(run.platform->calls());
  // Presenting the session creates exactly one window for the anchor.
  ASSERT_EQ(run.platform->createdWindows().size(), 1u);
}

// With start refused, neither queued completion adds a line; the single exit status is 6, and exit
// is the last call recorded.
TEST(PortalkeyFlow, RefusedStartWritesOnceAndNothingAfterwards) {
  const auto run = runPortalkey(R"({"start": false, "completions": [{"url": "myapp://x"}, {}]})");
  EXPECT_EQ(lines(run.out()).size(), 1u);
  EXPECT_EQ(run.platform->exitStatuses(), std::vector<int>{6});
  EXPECT_EQ(run.platform->calls().back(), "exit(6)");
}

// The runner is built directly so the test can drop its only strong reference after start; the two
// queued completions are delivered only by the later run.
TEST(PortalkeyFlow, CompletionHoldsTheRunnerWeakly) {
  platform::scripted::ScriptedSignInPlatform platform(platform::scripted::parsePortalkeyScenario(
      Json::parse(R"({"completions": [{"url": "myapp://done"}, {"error": {"code": 1}}]})")));
  auto runner = std::make_shared<signin::WebAuthSessionRunner>(platform, platform);
  std::weak_ptr<signin::WebAuthSessionRunner> weak = runner;
  runner->start(*platform::Url::fromString("https://auth.example/a"), "myapp");
  // The session the runner holds keeps its completion handler, and that must not keep the runner.
  runner.reset();
  EXPECT_TRUE(weak.expired());
  // Draining the queue delivers both completions after the runner has expired, and neither may
  // write a line or call exit.
  platform.run();
  EXPECT_EQ(platform.standardOutput(), "");
  EXPECT_TRUE(platform.exitStatuses().empty());
}

}  // namespace
