// The built programs, run as the host application runs them: standard output, standard error and
// exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"

// Declared so that posix_spawn hands each child this process's own environment, which is how the
// unsetenv calls in the display test reach the spawned program.
extern char** environ;

namespace {

using platform::Json;

// What one run produced: status stays -1 when the program could not be started, otherwise it is
// the exit code, or 128 plus the signal number when a signal ended it.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as raw bytes, used both for a child's captured output and for scanning a
// built executable's contents.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A uniquely named file under TMPDIR (or /tmp when that is unset), optionally filled with text and
// removed when the object goes away. It serves as a child's standard input and as the files that
// capture its output, so it must outlive the run that uses it.
class TempFile {
 public:
  explicit TempFile(const std::string& content = "") {
    std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/sign-in-XXXXXX");
    // mkstemp replaces the XXXXXX in place, so the pattern must be a writable buffer; afterwards
    // it holds the real path.
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    // A short write throws rather than leaving the child partial input.
    if (!content.empty() && write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      throw std::runtime_error("write failed");
    // Only the path is kept; the child reopens the file by name.
    close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the program with the arguments (argv[0] is the program), standard input from `input`.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
  // With no input, `in` is an empty file, so the child reads end of file at once instead of
  // waiting on a terminal.
  TempFile in(input), out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions open the three files as descriptors 0, 1 and 2 in the child only. The files
  // already exist, so no O_CREAT is needed.
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
  // The strings live in argvText so that the char pointers in argv stay valid until posix_spawn
  // has copied them.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  // When the program cannot start, the test is marked failed and the default Outcome is returned:
  // status -1 and empty output.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    ADD_FAILURE() << "cannot start " << program;
    return outcome;
  }
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  // The captured files are read only after the child has ended, so they hold its complete output.
  waitpid(pid, &wstatus, 0);
  // Follows the shell convention, for example a child killed by signal 9 gives 137.
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out = readAll(out.path());
  outcome.err = readAll(err.path());
  return outcome;
}

// The exact bytes expected, compact JSON with this key order and a closing line feed, compared as
// a whole string rather than as parsed JSON.
const std::string kInvalidLine = "{\"success\":false,\"error\":\"web_auth_invalid_args\"}\n";

TEST(Portalkey, UnusableCommandLineGivesTheExactLineAndStatus2) {
  // Rows: no arguments, a URL without the second argument, an empty first argument, and a first
  // argument that is not a URL.
  const std::vector<std::vector<std::string>> rows = {{}, {"https://auth.example/a"}, {"", "myapp"}, {"not a url", "myapp"}};
  for (const auto& args : rows) {
    const auto run = runProgram(PORTALKEY, args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(run.out, kInvalidLine) << testing::PrintToString(args);
    EXPECT_EQ(run.err, "");
  }
}

// One expected result of a run: the exit status, the "error" value and a text that "message" must
// contain.
struct ServiceRow {
  const char* program;
  std::vector<std::string> args;
  int status;
  const char* error;
  const char* messagePart;  // nullptr: the line has no "message"
};

// Checks that a run wrote nothing to standard error and exactly one JSON line to standard output,
// with only the expected keys.
void expectOneResultLine(const ServiceRow& row) {
  const auto run = runProgram(row.program, row.args);
  const std::string shown = std::string(row.program) + " " + testing::PrintToString(row.args);
  EXPECT_EQ(run.status, row.status) << shown;
  EXPECT_EQ(run.err, "") << shown;
  ASSERT_FALSE(run.out.empty()) << shown;
  // The first line feed must be the last byte: "a\nb\n" gives 1 against a size of 4 minus 1, which
  // is 3, and fails.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << shown;
  const Json line = Json::parse(run.out);
  // Two keys ("success" and "error"), or three when a message is expected, so no extra fields slip
  // through.
  EXPECT_EQ(line.size(), row.messagePart ? 3u : 2u) << shown;
  EXPECT_EQ(line["success"], false) << shown;
  EXPECT_EQ(line["error"], row.error) << shown;
  if (row.messagePart) {
    // Only a part of the message is required, so wording around it may change.
    EXPECT_NE(line["message"].get<std::string>().find(row.messagePart), std::string::npos) << shown;
  }
}

// There is no Sign in with Apple service here: a run still ends at once in one result line.
TEST(Programs, IdgateReportsTheMissingServiceAsAFailure) {
  // The second row shows that extra arguments change nothing: still status 4 and the same failure.
  for (const ServiceRow& row : {
           ServiceRow{IDGATE, {}, 4, "apple_login_failed", "Sign in with Apple is not available on this system"},
           ServiceRow{IDGATE, {"ignored", "arguments"}, 4, "apple_login_failed",
                      "Sign in with Apple is not available on this system"},
       })
    expectOneResultLine(row);
}

#if PORTALKEY_WITH_BROWSER
// With the browser built in, a usable command line and no display: the session refuses to start.
TEST(Programs, PortalkeyWithoutADisplayCannotStart) {
  // These change this test process's environment and so also that of every program spawned after
  // it in the same process.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const ServiceRow& row : {
           // The three-argument line with an empty second argument is treated as usable here,
           // giving the same start failure as the two-argument one.
           ServiceRow{PORTALKEY, {"https://auth.example/authorize?x=1", "myapp"}, 6, "web_auth_start_failed", nullptr},
           ServiceRow{PORTALKEY, {"https://auth.example/a", "", "extra"}, 6, "web_auth_start_failed", nullptr},
       })
    expectOneResultLine(row);
}
#else
// Without a browser in this build, a usable command line ends in the flow's failure outcome.
TEST(Programs, PortalkeyReportsTheMissingBrowserAsAFailure) {
  // In this build a usable command line gives status 4 with "web_auth_failed" rather than the
  // start failure of the browser build.
  for (const ServiceRow& row : {
           ServiceRow{PORTALKEY, {"https://auth.example/authorize?x=1", "myapp"}, 4, "web_auth_failed",
                      "browser sign-in is not available"},
           ServiceRow{PORTALKEY, {"https://auth.example/a", "", "extra"}, 4, "web_auth_failed",
                      "browser sign-in is not available"},
       })
    expectOneResultLine(row);
}
#endif

// A scenario that cannot be used gives status 65, nothing on standard output, and one
// standard-error line that begins with the program's name and names the offending field or file.
TEST(Sims, UnusableScenarioGivesStatus65AndOneLineNamingTheRunner) {
  TempFile missingKey(R"({"outcomes": [{"credential": {"kind": "appleID"}}]})");
  TempFile typo(R"({"completions": [{"url": "myapp://x", "eror": {"code": 1}}]})");
  // `input` feeds standard input, which the "-" rows read their scenario from.
  struct Row {
    const char* program;
    std::vector<std::string> args;
    std::string input;
    const char* prefix;
    const char* mentions;
  } rows[] = {
      {IDGATE_SIM, {missingKey.path()}, "", "idgate-sim: ", "outcomes[0].credential.user"},
      {IDGATE_SIM, {"-"}, "{not json", "idgate-sim: ", "not JSON"},
      {IDGATE_SIM, {"/nonexistent/scenario.json"}, "", "idgate-sim: ", "/nonexistent/scenario.json"},
      {PORTALKEY_SIM, {typo.path(), "https://a.example/", "myapp"}, "", "portalkey-sim: ", "completions[0].eror"},
      {PORTALKEY_SIM, {"-"}, R"({"start": 1})", "portalkey-sim: ", "start"},
      // The scenario is judged before portalkey's own command line.
      {PORTALKEY_SIM, {typo.path()}, "", "portalkey-sim: ", "completions[0].eror"},
  };
  for (const auto& row : rows) {
    const auto run = runProgram(row.program, row.args, row.input);
    const std::string shown = std::string(row.program) + " " + testing::PrintToString(row.args);
    EXPECT_EQ(run.status, 65) << shown;
    EXPECT_EQ(run.out, "") << shown;
    // rfind with position 0 only looks at the start, so it returns 0 exactly when the text begins
    // with the prefix.
    EXPECT_EQ(run.err.rfind(row.prefix, 0), 0u) << shown << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(row.mentions), std::string::npos) << shown << ": " << run.err;
  }
}

TEST(Sims, FollowTheScenarioFromAFileOrStandardInput) {
  // Two outcomes, yet the expected output below is a single line: the run ends after the first
  // outcome, and the later error is never reached.
  const std::string idgateScenario =
      R"({"outcomes": [{"credential": {"kind": "appleID", "user": "001234.abcd", "email": "a@example.com",
          "fullName": {"givenName": "Ada", "familyName": "Lovelace"}, "identityToken": "ZXlKaGJHY2lPaUpTVXpJMU5pSjk=",
          "authorizationCode": "YzEyMy5hYmM="}},
          {"error": {"code": 1001, "message": "later"}}]})";
  // The expected line joins the two name parts with a space and carries the token and code decoded
  // from the scenario's base64 text.
  const Json idgateLine = Json::parse(R"({"success": true, "user": "001234.abcd", "email": "a@example.com",
      "fullName": "Ada Lovelace", "identityToken": "eyJhbGciOiJSUzI1NiJ9", "authorizationCode": "c123.abc"})");
  TempFile file(idgateScenario);
  // The same scenario read from a file and from standard input must give the same result.
  for (const auto& run : {runProgram(IDGATE_SIM, {file.path()}), runProgram(IDGATE_SIM, {"-"}, idgateScenario)}) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(Json::parse(run.out), idgateLine);
  }

  const std::string portalkeyScenario = R"({"completions": [{"url": "myapp://done?code=abc"}]})";
  auto run = runProgram(PORTALKEY_SIM, {"-", "https://auth.example/a", "myapp"}, portalkeyScenario);
  EXPECT_EQ(run.status, 0);
  // Compared byte for byte, so the escaping of each slash as "\/" and the key order are both part
  // of what is checked.
  EXPECT_EQ(run.out, "{\"callbackUrl\":\"myapp:\\/\\/done?code=abc\",\"success\":true}\n");
  // A valid scenario but no second argument gives status 2 and the same exact line as the real
  // program.
  run = runProgram(PORTALKEY_SIM, {"-", "https://auth.example/a"}, portalkeyScenario);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kInvalidLine);
  // "start": false makes the session fail to start, giving status 6 and no message.
  run = runProgram(PORTALKEY_SIM, {"-", "https://auth.example/a", "myapp"}, R"({"start": false})");
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(Json::parse(run.out), Json::parse(R"({"success": false, "error": "web_auth_start_failed"})"));
  // An empty outcome list gives status 0 with no output at all.
  run = runProgram(IDGATE_SIM, {"-"}, R"({"outcomes": []})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Each built executable must embed a property list naming itself as CFBundleExecutable and
// carrying the identifier "org.deskhand." followed by its name. The bytes are searched, so the
// line feed and tab between key and value must match exactly.
TEST(Programs, EachCarriesItsInformationPropertyList) {
  for (const auto& [path, name] : {std::pair{IDGATE, "idgate"}, std::pair{PORTALKEY, "portalkey"},
                                   std::pair{IDGATE_SIM, "idgate-sim"}, std::pair{PORTALKEY_SIM, "portalkey-sim"}}) {
    const std::string binary = readAll(path);
    EXPECT_NE(binary.find("<key>CFBundleExecutable</key>\n\t<string>" + std::string(name) + "</string>"),
              std::string::npos)
        << name;
    EXPECT_NE(binary.find("<string>org.deskhand." + std::string(name) + "</string>"), std::string::npos) << name;
  }
}

}  // namespace
