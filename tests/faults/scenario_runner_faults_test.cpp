// The four scenario runners given scenarios they must refuse: each class of bad input ends with
// status 65, nothing on standard output and exactly one line on standard error that names the
// runner and what is wrong, and never with a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json.h"
#include "process.h"

namespace {

using faults::Outcome;
using faults::run;
using faults::Stdout;
using faults::TempFile;

// Names one scenario runner: the name its error line must start with, the built program's path,
// and the fixed arguments that follow the scenario path on every run.
struct Runner {
  const char* name;
  const char* path;
  std::vector<std::string> args;  // after the scenario
};

const Runner kGlidewatch{"glidewatch-sim", GLIDEWATCH_SIM, {}};
const Runner kPanescout{"panescout-sim", PANESCOUT_SIM, {"--copy-files", "/a.png"}};
const Runner kIdgate{"idgate-sim", IDGATE_SIM, {}};
// portalkey-sim takes an authentication URL and a callback scheme after the scenario.
const Runner kPortalkey{"portalkey-sim", PORTALKEY_SIM, {"https://example.com/auth", "myapp"}};
// The per-runner loops go through this list; the row tables name the single runners directly.
const Runner* const kRunners[] = {&kGlidewatch, &kPanescout, &kIdgate, &kPortalkey};

// The scenario path comes first and the runner's own arguments follow it. Standard output goes to
// a file so that a refusal can be checked to print nothing. `input` becomes standard input, which
// only matters when the path is "-", as in TextThatIsNotJSON.
Outcome runWith(const Runner& runner, const std::string& scenarioPath, const std::string& input = "") {
  std::vector<std::string> args{scenarioPath};
  args.insert(args.end(), runner.args.begin(), runner.args.end());
  return run(runner.path, args, Stdout::file, input);
}

// A refusal must meet every check here: no signal, status 65, empty standard output, a standard
// error that starts with "name: ", and `names` somewhere in that one line.
void expectRefused(const Runner& runner, const Outcome& r, const std::string& names) {
  EXPECT_FALSE(r.signaled) << r.err;
  EXPECT_EQ(r.status, 65) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string prefix = std::string(runner.name) + ": ";
  EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  // The first line feed must be the last byte, so the message is one line ending in a newline. For
  // an empty err both sides are npos, so this check passes, and it is the prefix check above that
  // fails.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(names), std::string::npos) << "expected \"" << names << "\" in " << r.err;
}

// Wraps `inner` in `depth` brackets on each side. For example, nested(2, "1") is "[[1]]", and
// nested(3) is "[[[]]]", an empty array that is valid however deep it goes.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every runner reads its scenario with the same reader; these fail before any key is looked at.
TEST(ScenarioRunners, TextThatIsNotJSON) {
  // Every runner must refuse each of these texts as "not JSON".
  const std::string cases[] = {
      "",
      "not json",
      "{",
      "{\"a\": 1,}",
      "\xff\xfe{}",
      "{\"key\": \"\xc3\x28\"}",  // a string that is not UTF-8
      "{\"until\": 1e400}",       // a number no double can hold
      // The JSON reader stops at a NUL byte; what follows must not be ignored.
      std::string("{\"a\": 1}\0{", 10),
      std::string("{}\0junk", 7),
      "{\"a\": 1} {\"b\": 2}",
      std::string(200000, '['),  // never closed
  };
  for (const Runner* runner : kRunners) {
    for (const auto& text : cases) {
      // Only the first 40 bytes go into the trace, because one case is 200000 bytes long.
      SCOPED_TRACE(std::string(runner->name) + " " + text.substr(0, 40));
      // The text reaches the runner on standard input through the "-" path.
      expectRefused(*runner, runWith(*runner, "-", text), "not JSON");
    }
  }
}

// A missing path is named in the message. A directory is reported as unreadable. An empty file is
// reported as not JSON rather than as a read failure.
TEST(ScenarioRunners, FilesThatCannotBeRead) {
  // This is a directory that exists, so the refusal comes from reading it, not from opening it.
  const auto directory = std::filesystem::temp_directory_path();
  for (const Runner* runner : kRunners) {
    SCOPED_TRACE(runner->name);
    expectRefused(*runner, runWith(*runner, "/nonexistent/scenario.json"), "/nonexistent/scenario.json");
    // A directory opens like a file and fails only when read.
    expectRefused(*runner, runWith(*runner, directory.string()), "cannot read scenario file");
    // TempFile with no content is an empty file, removed at the end of each iteration.
    TempFile empty;
    expectRefused(*runner, runWith(*runner, empty.path()), "not JSON");
  }
}

// One scenario for one runner, with the text its refusal must contain.
struct Row {
  const Runner* runner;
  std::string scenario;
  const char* names;
};

// Each scenario gets its own file, removed after its run. The trace keeps 120 bytes, because the
// nested rows run to hundreds of thousands of bytes.
void expectRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.runner->name) + " " + row.scenario.substr(0, 120));
    TempFile file(row.scenario);
    expectRefused(*row.runner, runWith(*row.runner, file.path()), row.names);
  }
}

// Messages give the path to the fault, using dots for keys and brackets for array indexes. Nesting
// 100000 deep where a number or string is expected must end in a type refusal, not a crash. For
// those rows only the start of the path is pinned.
TEST(ScenarioRunners, WrongTypes) {
  expectRows({
      {&kGlidewatch, "[]", "expected an object"},
      {&kGlidewatch, "\"scenario\"", "expected an object"},
      {&kGlidewatch, R"({"until": "4"})", "until: expected a number"},
      {&kGlidewatch, R"({"until": -1})", "until: expected seconds"},
      {&kGlidewatch, R"({"until": 1, "start": {"pointer": [1]}})", "start.pointer: expected [x, y]"},
      {&kGlidewatch, R"({"until": 1, "start": {"pointer": [1, "2"]}})", "start.pointer[1]: expected a number"},
      {&kGlidewatch, R"({"until": 1, "events": {}})", "events: expected an array"},
      {&kGlidewatch, R"({"until": 1, "events": [[]]})", "events[0]: expected an object"},
      {&kGlidewatch, R"({"until": 1, "events": [{"at": 0.5, "leftDown": "yes"}]})", "events[0].leftDown: expected a boolean"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 18446744073709551615}}})",
       "start.pasteboard.changeCount: integer out of range"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "types": "public.png"}}})",
       "start.pasteboard.types: expected an array of strings"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "strings": {"a": 5}}}})",
       "start.pasteboard.strings.a: expected a string"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "propertyLists": {"a": {"$data": "%%"}}}}})",
       "start.pasteboard.propertyLists.a.$data: not base64"},
      {&kGlidewatch, R"({"until": 1, "events": [{"at": 0.5, "wheel": {"deltaY": true}}]})",
       "events[0].wheel.deltaY: expected a number"},
      {&kGlidewatch, "{\"until\": " + nested(100000, "1") + "}", "until: expected a number"},
      {&kGlidewatch,
       R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "propertyLists": {"a": {"$url": )" + nested(100000) + "}}}}}",
       "expected a string"},
      {&kPanescout, "[]", "expected an object"},
      {&kPanescout, R"({"cwd": 5})", "cwd: expected a string"},
      {&kPanescout, R"({"cwd": "relative/dir"})", "cwd: expected an absolute path"},
      {&kPanescout, R"({"files": "/a.png"})", "files: expected an array of strings"},
      {&kPanescout, R"({"clipboard": {"fileURLs": ["https://example.com/a.png"]}})", "clipboard.fileURLs[0]: not a file URL"},
      {&kPanescout, R"({"clipboard": {"refuseWrite": 1}})", "clipboard.refuseWrite: expected a boolean"},
      {&kPanescout, R"({"files": )" + nested(100000) + "}", "files"},
      {&kIdgate, "[]", "expected an object"},
      {&kIdgate, R"({"outcomes": {}})", "outcomes: expected an array"},
      {&kIdgate, R"({"outcomes": [{"credential": {"kind": "appleID"}}]})", "outcomes[0].credential.user: required"},
      {&kIdgate, R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u"}, "error": {"code": 1}}]})",
       "outcomes[0]: expected exactly one of credential and error"},
      {&kIdgate, R"({"outcomes": [{"error": {"code": "1"}}]})", "outcomes[0].error.code: expected an integer"},
      {&kIdgate, R"({"outcomes": [{"credential": )" + nested(100000) + "}]}", "outcomes[0].credential"},
      {&kPortalkey, "[]", "expected an object"},
      {&kPortalkey, R"({"start": "yes"})", "start: expected a boolean"},
      {&kPortalkey, R"({"completions": [{"url": "not a url"}]})", "completions[0].url: not a URL"},
      {&kPortalkey, R"({"completions": [{"error": {"code": 1.5}}]})", "completions[0].error.code: expected an integer"},
  });
}

// A misspelled key is refused at every depth. Inside a propertyLists entry, a "$" key is a tag, so
// a wrong one is reported as "unknown tag".
TEST(ScenarioRunners, UnknownKeysAtEveryLevel) {
  expectRows({
      {&kGlidewatch, R"({"until": 1, "colck": "x"})", "colck: unknown key"},
      {&kGlidewatch, R"({"until": 1, "start": {"leftdown": true}})", "start.leftdown: unknown key"},
      {&kGlidewatch, R"({"until": 1, "events": [{"at": 0.5, "wheel": {"deltaY": 1, "presise": true}}]})",
       "events[0].wheel.presise: unknown key"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "type": []}}})",
       "start.pasteboard.type: unknown key"},
      {&kGlidewatch, R"({"until": 1, "start": {"pasteboard": {"changeCount": 1, "propertyLists": {"a": {"$uri": "x"}}}}})",
       "start.pasteboard.propertyLists.a.$uri: unknown tag"},
      {&kPanescout, R"({"windws": []})", "windws: unknown key"},
      {&kPanescout, R"({"clipboard": {"refuseWirte": true}})", "clipboard.refuseWirte: unknown key"},
      {&kIdgate, R"({"outcomez": []})", "outcomez: unknown key"},
      {&kIdgate, R"({"outcomes": [{"credential": {"kind": "appleID", "user": "u", "mail": "a@b"}}]})",
       "outcomes[0].credential.mail: unknown key"},
      {&kPortalkey, R"({"strat": true})", "strat: unknown key"},
      {&kPortalkey, R"({"completions": [{"uri": "myapp://x"}]})", "completions[0].uri: unknown key"},
  });
}

// A key may hold a line feed, a carriage return or a NUL; the message quoting it stays one line
// and keeps what follows.
TEST(ScenarioRunners, ControlCharactersInKeysStayOnOneLine) {
  // The keys hold JSON escapes, so the file contains backslash sequences. The reader turns them
  // into a line feed, a carriage return, a NUL or an escape inside the key.
  for (const Runner* runner : kRunners) {
    for (const std::string key : {"a\\nb", "a\\rb", "a\\u0000b", "a\\u001bb"}) {
      SCOPED_TRACE(std::string(runner->name) + " " + key);
      // glidewatch-sim gets a valid until as in its other rows, so the unknown key is the only
      // fault left.
      const std::string prefix = runner == &kGlidewatch ? R"({"until": 1, ")" : R"({")";
      TempFile file(prefix + key + R"(": 1})");
      const Outcome r = runWith(*runner, file.path());
      // The message must still contain the "b" after the control character, so quoting the key did
      // not cut it short. expectRefused already catches a raw line feed.
      expectRefused(*runner, r, "b: unknown key");
      // expectRefused counts only line feeds, so a raw carriage return or NUL in the quoted key is
      // checked for here.
      EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\0'), std::string::npos) << r.err;
    }
  }
}

TEST(ScenarioRunners, EventsOutOfOrder) {
  expectRows({
      {&kGlidewatch, R"({"until": 2, "events": [{"at": 1.5, "leftDown": true}, {"at": 1.0, "leftDown": false}]})",
       "events[1].at: events out of order"},
      {&kGlidewatch,
       R"({"until": 2, "events": [{"at": 0.1, "leftDown": true}, {"at": 0.2, "leftDown": false}, {"at": 0.15, "leftDown": true}]})",
       "events[2].at: events out of order"},
      {&kGlidewatch, R"({"until": 2, "events": [{"at": 0, "leftDown": true}]})", "events[0].at: expected seconds above 0"},
      {&kGlidewatch, R"({"until": 2, "events": [{"at": -1, "leftDown": true}]})", "events[0].at: expected seconds above 0"},
      {&kGlidewatch, R"({"until": 2, "events": [{"leftDown": true}]})", "events[0].at: required"},
  });
}

// Deep nesting where the format allows any value is read and run, not refused and not a crash.
TEST(ScenarioRunners, DeepButValidValuesAreRun) {
  {
    // A file list a million arrays deep around one path must come out as just that path, read
    // through rather than cut off or refused.
    const std::string list = nested(1'000'000, R"("/deep/a.png")");
    TempFile file(R"({"until": 0.5, "events": [{"at": 0.1, "pasteboard": {"changeCount": 2, "types": ["NSFilenamesPboardType"], )"
                  R"("propertyLists": {"NSFilenamesPboardType": )" + list + "}}}]}");
    const Outcome r = runWith(kGlidewatch, file.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole standard output is parsed as one JSON record, so stray output would fail the
    // parse.
    const auto record = platform::Json::parse(r.out);
    EXPECT_EQ(record["payload"]["filePaths"], platform::Json({"/deep/a.png"}));
  }
  {
    // The window list is any JSON value; three million levels of it are simply not a list of maps.
    TempFile file(R"({"windows": )" + nested(3'000'000) + "}");
    // panescout-sim is called with the scenario alone, without kPanescout's copy arguments, so it
    // takes the listing path.
    const Outcome r = run(kPanescout.path, {file.path()});
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.status, 0) << r.err;
    // A window value that is not a list of maps lists as empty.
    EXPECT_EQ(r.out, "[]\n");
  }
}

}  // namespace
