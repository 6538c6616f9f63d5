// The idgate-sim and portalkey-sim scenario readers refuse what the formats do not allow, and say
// where.
#include <gtest/gtest.h>

#include "platform/scripted/scenario_json.h"
#include "platform/scripted/scripted_sign_in.h"

namespace {

using platform::Json;
using platform::scripted::ScenarioError;

// A scenario that must be refused, and a part of the error text that must appear.
struct Row {
  const char* scenario;
  const char* message;  // what the error text must contain
};

// Parses the text as JSON, then hands it to the given scenario reader; an accepted scenario fails
// the test. Only ScenarioError is caught, so any other exception reaches gtest as an error.
void expectRefused(platform::scripted::SignInScript (*parse)(const Json&), const Row& row) {
  try {
    parse(Json::parse(row.scenario));
    ADD_FAILURE() << "accepted: " << row.scenario;
  } catch (const ScenarioError& e) {
    // A substring match, so the text may go on after the field path and the problem.
    EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << row.scenario << " -> " << e.what();
  }
}

// The messages take the form "path: problem", where the path names keys and array indexes down to
// the failing field, such as outcomes[0].credential.fullName.firstName.
TEST(IdgateScenarioFormat, RefusesWhatTheFormatDoesNotAllow) {
  const Row rows[] = {
      {"[]", "expected an object"},
      {R"({"outcome": []})", "outcome: unknown key"},
      {R"({"outcomes": {}})", "outcomes: expected an array"},
      {R"({"outcomes": [1]})", "outcomes[0]: expected an object"},
      {R"({"outcomes": [{}]})", "outcomes[0]: expected exactly one of credential and error"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u"}, "error": {"code": 1}}]})",
       "outcomes[0]: expected exactly one of credential and error"},
      {R"({"outcomes": [{"credential": {"user": "u"}}]})", "outcomes[0].credential.kind: required"},
      {R"({"outcomes": [{"credential": {"kind": "appleID"}}]})", "outcomes[0].credential.user: required"},
      {R"({"outcomes": [{"credential": {"kind": 1, "user": "u"}}]})", "outcomes[0].credential.kind: expected a string"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "mail": "x"}}]})",
       "outcomes[0].credential.mail: unknown key"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "identityToken": "!!"}}]})",
       "outcomes[0].credential.identityToken: not base64"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "authorizationCode": 5}}]})",
       "outcomes[0].credential.authorizationCode: expected a string"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "fullName": "Ada"}}]})",
       "outcomes[0].credential.fullName: expected an object"},
      {R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "fullName": {"firstName": "A"}}}]})",
       "outcomes[0].credential.fullName.firstName: unknown key"},
      {R"({"outcomes": [{"credential": {"kind": "other", "email": 3}}]})", "outcomes[0].credential.email"},
      {R"({"outcomes": [{"error": {}}]})", "outcomes[0].error.code: required"},
      {R"({"outcomes": [{"error": {"code": 1.5}}]})", "outcomes[0].error.code: expected an integer"},
      {R"({"outcomes": [{"error": {"code": "1001"}}]})", "outcomes[0].error.code: expected an integer"},
      {R"({"outcomes": [{"error": {"code": 1, "reason": "x"}}]})", "outcomes[0].error.reason: unknown key"},
      {R"({"outcomes": [{"error": {"code": 1}}, {"error": {"code": 1, "message": false}}]})",
       "outcomes[1].error.message: expected a string"},
  };
  for (const auto& row : rows) expectRefused(platform::scripted::parseIdgateScenario, row);
}

// Here too a number written in exponent form (1e3) is refused as an integer, even though its value
// is whole.
TEST(PortalkeyScenarioFormat, RefusesWhatTheFormatDoesNotAllow) {
  const Row rows[] = {
      {"\"x\"", "expected an object"},
      {R"({"start": "yes"})", "start: expected a boolean"},
      {R"({"completion": []})", "completion: unknown key"},
      {R"({"completions": {"url": "myapp://x"}})", "completions: expected an array"},
      {R"({"completions": ["myapp://x"]})", "completions[0]: expected an object"},
      {R"({"completions": [{"url": 5}]})", "completions[0].url: expected a string"},
      {R"({"completions": [{"url": "not a url"}]})", "completions[0].url: not a URL"},
      {R"({"completions": [{"callbackUrl": "myapp://x"}]})", "completions[0].callbackUrl: unknown key"},
      {R"({"completions": [{}, {"error": {"message": "m"}}]})", "completions[1].error.code: required"},
      {R"({"completions": [{"error": {"code": 1, "domain": "d"}}]})", "completions[0].error.domain: unknown key"},
      {R"({"completions": [{"error": {"code": 1e3}}]})", "completions[0].error.code: expected an integer"},
  };
  for (const auto& row : rows) expectRefused(platform::scripted::parsePortalkeyScenario, row);
}

// Omitted fields take defaults: the two text fields of an error are empty, a credential of kind
// "other" needs no user, the session starts, and a completion with only an error has no URL.
TEST(SignInScenarioFormat, DefaultsForWhatIsLeftOut) {
  const auto idgate = platform::scripted::parseIdgateScenario(
      Json::parse(R"({"outcomes": [{"error": {"code": 42}}, {"credential": {"kind": "other"}}]})"));
  ASSERT_EQ(idgate.outcomes.size(), 2u);
  EXPECT_EQ(idgate.outcomes[0].error, (platform::PlatformError{42, "", ""}));
  EXPECT_EQ(idgate.outcomes[1].credential->kind, "other");

  const auto portalkey = platform::scripted::parsePortalkeyScenario(Json::parse(R"({"completions": [{"error": {"code": 1}}]})"));
  EXPECT_TRUE(portalkey.sessionStarts);
  ASSERT_EQ(portalkey.completions.size(), 1u);
  EXPECT_FALSE(portalkey.completions[0].url);
  EXPECT_EQ(portalkey.completions[0].error, (platform::PlatformError{1, "", ""}));
}

}  // namespace
