// idgate's outcomes, one row per case, run through the same code as idgate-sim.
#include <gtest/gtest.h>

#include "sign-in/apple-id/apple_sign_in_runner.h"
#include "sign_in_test_support.h"

namespace {

using platform::Json;
using signintest::count;
using signintest::inOrder;
using signintest::lines;
using signintest::runIdgate;

using Row = signintest::OutcomeRow;
using signintest::expectOutcome;
using signintest::outcomeRowName;

// Each row gives a name, a scenario of scripted outcomes, the expected result line as JSON (empty
// when none is written) and the exit status. An appleID credential gives success and 0, with
// absent or null fields as empty strings and token or code bytes that are not valid UTF-8 as
// empty; a credential of another kind gives apple_credential_missing and 2; error code 1001 gives
// apple_login_cancelled and 3 whatever its domain; any other code, 1000, -1 or the largest 64-bit
// value included, gives apple_login_failed and 4; only the first outcome counts.
const Row kRows[] = {
    {"full_credential",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "001234.abcd", "email": "a@example.com",
         "fullName": {"givenName": "Ada", "familyName": "Lovelace"},
         "identityToken": "ZXlKaGJHY2lPaUpTVXpJMU5pSjk=", "authorizationCode": "YzEyMy5hYmM="}}]})",
     R"({"success": true, "user": "001234.abcd", "email": "a@example.com", "fullName": "Ada Lovelace",
         "identityToken": "eyJhbGciOiJSUzI1NiJ9", "authorizationCode": "c123.abc"})",
     0},
    {"only_user_every_optional_field_empty",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1"}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"nulls_count_as_absent",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "email": null, "fullName": null,
         "identityToken": null, "authorizationCode": null}, "error": null}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"token_not_utf8",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "email": "e@x",
         "fullName": {"givenName": "Ada"}, "identityToken": "//5B", "authorizationCode": "YzEyMy5hYmM="}}]})",
     R"({"success": true, "user": "u1", "email": "e@x", "fullName": "Ada", "identityToken": "",
         "authorizationCode": "c123.abc"})",
     0},
    {"code_truncated_utf8_and_token_surrogate",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "identityToken": "7aCA",
         "authorizationCode": "ww=="}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"empty_token_bytes",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "identityToken": ""}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"name_with_every_component",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "fullName": {"namePrefix": "Lady",
         "givenName": "Ada", "middleName": "Augusta", "familyName": "King", "nameSuffix": "II", "nickname": "A"}}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "Ada Augusta King", "identityToken": "",
         "authorizationCode": ""})",
     0},
    {"name_components_all_absent",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1", "fullName": {}}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"credential_of_another_kind",
     R"({"outcomes": [{"credential": {"kind": "password", "user": "someone"}}]})",
     R"({"success": false, "error": "apple_credential_missing"})", 2},
    {"cancelled",
     R"({"outcomes": [{"error": {"code": 1001, "domain": "com.apple.AuthenticationServices.AuthorizationError",
         "message": "The operation couldn't be completed."}}]})",
     R"({"success": false, "error": "apple_login_cancelled", "message": "The operation couldn't be completed."})", 3},
    {"cancel_code_from_another_domain",
     R"({"outcomes": [{"error": {"code": 1001, "domain": "org.example.OtherErrors", "message": "Stopped"}}]})",
     R"({"success": false, "error": "apple_login_cancelled", "message": "Stopped"})", 3},
    {"cancel_code_without_domain_or_message",
     R"({"outcomes": [{"error": {"code": 1001}}]})",
     R"({"success": false, "error": "apple_login_cancelled", "message": ""})", 3},
    {"other_code_in_the_authorization_domain",
     R"({"outcomes": [{"error": {"code": 1000, "domain": "com.apple.AuthenticationServices.AuthorizationError",
         "message": "Unknown"}}]})",
     R"({"success": false, "error": "apple_login_failed", "message": "Unknown"})", 4},
    {"negative_code",
     R"({"outcomes": [{"error": {"code": -1, "message": "Nope"}}]})",
     R"({"success": false, "error": "apple_login_failed", "message": "Nope"})", 4},
    {"huge_code",
     R"({"outcomes": [{"error": {"code": 9223372036854775807, "message": "Big"}}]})",
     R"({"success": false, "error": "apple_login_failed", "message": "Big"})", 4},
    {"no_outcome_never_calls_back", R"({"outcomes": []})", "", 0},
    {"outcomes_absent", R"({})", "", 0},
    {"outcomes_null", R"({"outcomes": null})", "", 0},
    {"success_then_error",
     R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u1"}},
                      {"error": {"code": 1001, "message": "late"}}]})",
     R"({"success": true, "user": "u1", "email": "", "fullName": "", "identityToken": "", "authorizationCode": ""})",
     0},
    {"error_then_success",
     R"({"outcomes": [{"error": {"code": 7, "message": "first"}}, {"credential": {"kind": "appleID", "user": "u1"}}]})",
     R"({"success": false, "error": "apple_login_failed", "message": "first"})", 4},
    {"two_errors_first_stands",
     R"({"outcomes": [{"error": {"code": 1001, "message": "first"}}, {"error": {"code": 5, "message": "second"}}]})",
     R"({"success": false, "error": "apple_login_cancelled", "message": "first"})", 3},
    {"other_kind_then_credential",
     R"({"outcomes": [{"credential": {"kind": "x"}}, {"credential": {"kind": "appleID", "user": "u1"}}]})",
     R"({"success": false, "error": "apple_credential_missing"})", 2},
};

// Each kRows entry becomes one case of this fixture; the name rows show that only the given,
// middle and family names reach fullName, joined by single spaces, while prefix, suffix and
// nickname are dropped.
class IdgateOutcome : public testing::TestWithParam<Row> {};

// runIdgate runs the row's scenario on a scripted platform, and expectOutcome holds the run to the
// row's result line and exit status.
TEST_P(IdgateOutcome, WritesOneResultLineAndEndsWithItsStatus) {
  const Row& row = GetParam();
  expectOutcome(runIdgate(row.scenario), row);
}

// ValuesIn makes one case per row of kRows, and outcomeRowName supplies the case names.
INSTANTIATE_TEST_SUITE_P(Table, IdgateOutcome, testing::ValuesIn(kRows), outcomeRowName);

// The scenario's single error outcome ends the run once the request has been made, so the recorded
// requests are exactly those made before any outcome.
TEST(IdgateFlow, AsksForFullNameThenEmailInOneRequestOfOneController) {
  const auto run = runIdgate(R"({"outcomes": [{"error": {"code": 1}}]})");
  // authorizationRequests is indexed by controller first and by request second, so one controller
  // with one request gives sizes 1 and 1.
  const auto& controllers = run.platform->authorizationRequests();
  ASSERT_EQ(controllers.size(), 1u);
  ASSERT_EQ(controllers[0].size(), 1u);
  using platform::AuthorizationScope;
  // The order matters: fullName comes first, then email.
  EXPECT_EQ(controllers[0][0].requestedScopes,
            (std::vector<AuthorizationScope>{AuthorizationScope::fullName, AuthorizationScope::email}));
  // The request is made from inside the running loop, with the runner as delegate and provider.
  EXPECT_TRUE(inOrder(run.platform->calls(),
                      {"setActivationPolicy(1)", "activate(true)", "dispatchAsyncMain", "run",
                       "createAuthorizationController(fullName,email)", "controller.setDelegate",
                       "controller.setPresentationContextProvider", "controller.performRequests"}))
      << testing::PrintToString(run.platform->calls());
}

// Only calls that begin with credential. are kept, so other platform calls between the reads do
// not disturb the comparison of the read order.
TEST(IdgateFlow, ReadsTheCredentialFieldsInAFixedOrder) {
  const auto run = runIdgate(R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u"}}]})");
  std::vector<std::string> reads;
  for (const auto& call : run.platform->calls())
    if (call.rfind("credential.", 0) == 0) reads.push_back(call);
  EXPECT_EQ(reads, (std::vector<std::string>{"credential.identityToken", "credential.authorizationCode",
                                             "credential.fullName", "credential.user", "credential.email"}));
}

// With no existing window the presentation anchor is a new 1×1 window, ordered front exactly once.
TEST(IdgateFlow, PresentsOnANewOneByOneWindowWhenTheToolHasNone) {
  const auto run = runIdgate(R"({"outcomes": [{"error": {"code": 1001}}]})");
  ASSERT_EQ(run.platform->createdWindows().size(), 1u);
  EXPECT_EQ(run.platform->createdWindows()[0].contentRect, (platform::Rect{0, 0, 1, 1}));
  EXPECT_EQ(count(run.platform->calls(), "orderFrontRegardless(new window)"), 1u);
}

// A solidus in a value comes out as \/, and ë stays as the raw UTF-8 bytes C3 AB.
TEST(IdgateFlow, ResultLineIsCompactWithEscapedSolidusAndRawUTF8) {
  const auto run = runIdgate(
      R"({"outcomes": [{"credential": {"kind": "appleID", "user": "a/b", "fullName": {"givenName": "Zoë"}}}]})");
  const std::string& out = run.out();
  EXPECT_NE(out.find(R"("user":"a\/b")"), std::string::npos) << out;
  EXPECT_NE(out.find("\"fullName\":\"Zo\xC3\xAB\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"success\":true"), std::string::npos) << out;
  // None of the values here contains a space, so any space would have to come from the separators.
  EXPECT_EQ(out.find(' '), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

// The runner is built directly so the test can drop its only strong reference right after start;
// the queued outcome is delivered only afterwards, by run.
TEST(IdgateFlow, DelegateIsHeldWeakly) {
  // A runner that is gone gets no callbacks and leaves nothing behind.
  platform::scripted::ScriptedSignInPlatform platform(
      platform::scripted::parseIdgateScenario(Json::parse(R"({"outcomes": [{"error": {"code": 1001}}]})")));
  // The one scripted platform is passed for both constructor parameters.
  auto runner = std::make_shared<signin::AppleSignInRunner>(platform, platform);
  std::weak_ptr<signin::AppleSignInRunner> weak = runner;
  runner->start();
  runner.reset();
  // Expiry here shows that nothing started by start still owns the runner.
  EXPECT_TRUE(weak.expired());
  // Draining the queue delivers the error outcome after the runner is gone, which must produce no
  // line and no exit call.
  platform.run();
  EXPECT_EQ(platform.standardOutput(), "");
  EXPECT_TRUE(platform.exitStatuses().empty());
}

}  // namespace
