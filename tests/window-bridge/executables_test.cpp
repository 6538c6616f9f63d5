// The built executables as a host application runs them: panescout-sim on scenario files, and
// panescout itself on this machine's file system with the empty desktop.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json.h"

// Runs the built panescout-sim and panescout binaries as child processes, the way a host would,
// and checks their exit status, standard output, standard error and the clipboard report file. The
// Executables fixture gives each test its own scratch folder. Its run method spawns the program
// with posix_spawn and redirects the three standard streams to files in that folder before reading
// them back. The sim tests feed scenario files from WINDOW_BRIDGE_SCENARIO_DIR, while the
// panescout tests unset the display variables and build real files, folders and symbolic links.
// environ is passed to posix_spawn explicitly, so every child inherits this process's current
// environment, including variables unset during a test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Json;

// status stays -1 when posix_spawn fails. Otherwise it is the exit code, or 128 plus the signal
// number when the child was killed, as shells report it.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, because the
// failed stream yields no characters.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Executables : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the folder apart from other tests and from other
    // test binaries running at once. remove_all then clears a folder left behind by an earlier
    // process with the same id.
    dir_ = fs::temp_directory_path() /
           ("panescout-test-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with standard input from `stdinFile` (or /dev/null) and collects the rest.
  Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null") {
    // The capture files have fixed names and are opened with O_TRUNC, so each run call replaces
    // what the previous call in the same test captured.
    const std::string outPath = (dir_ / "stdout").string();
    const std::string errPath = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions take effect in the child before the program starts, opening each file onto
    // descriptor 0, 1 or 2 in place.
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants non-const pointers, hence const_cast. argv[0] is the program path, and the
    // null entry ends the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome result;
    // posix_spawn does no PATH search, so program must be a usable path to the executable.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // For example, a child ended by SIGKILL, signal 9, is reported as 137.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The files are read only after waitpid, when the child has exited and its writes are
    // complete.
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
  }

  static std::string scenario(const char* name) { return (fs::path(WINDOW_BRIDGE_SCENARIO_DIR) / name).string(); }

  fs::path dir_;
};

// Two relative operands, one with a space, are copied. The report expects them as file URLs under
// /home/user with the space escaped as %20, a cleared clipboard and one pause of 0.1 seconds.
TEST_F(Executables, SimCopiesAndReportsTheClipboard) {
  const std::string report = (dir_ / "clipboard.json").string();
  const Outcome r = run(PANESCOUT_SIM, {"--clipboard-out", report, scenario("desktop.json"), "--copy-files", "a.png", "b c.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"({"ok": true, "count": 2})"));
  // The outcome must end with a line feed, so a host that reads lines gets it whole.
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Json::parse(readFile(report)), Json::parse(R"({"cleared": true, "pauses": [0.1], "items": [
      {"public.file-url": "file:///home/user/a.png"}, {"public.file-url": "file:///home/user/b%20c.png"}]})"));
}

// A folder operand resolves to nothing. That gives exit 2, the diagnostic code alone on standard
// error and no output, and the report shows the clipboard neither cleared nor written.
TEST_F(Executables, SimUntouchedClipboardAndDiagnosticBytes) {
  const std::string report = (dir_ / "clipboard.json").string();
  const Outcome r = run(PANESCOUT_SIM, {"--clipboard-out", report, scenario("desktop.json"), "--resolve-file-refs", "folder"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "clipboard-file-reference-unresolved\n");
  EXPECT_EQ(Json::parse(readFile(report)), Json::parse(R"({"cleared": false, "items": [], "pauses": []})"));
}

TEST_F(Executables, SimReadsTheScenarioFromStandardInput) {
  // "-" takes the scenario from standard input, which run opens on the scenario file. The expected
  // text is compared byte for byte, including the "\/" escapes of the compact JSON writer.
  const Outcome r = run(PANESCOUT_SIM, {"-", "--read-clipboard-files", "ignored"}, scenario("clipboard-non-utf8.json"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[\"\\/home\\/user\\/a.png\",\"\\/home\\/user\\/z.png\"]\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Executables, SimPassesRawArgumentBytes) {
  // An operand that is not UTF-8 reaches the program unchanged. It names no file, so only a.png is
  // resolved, and the status stays 0.
  const Outcome r = run(PANESCOUT_SIM, {scenario("clipboard-non-utf8.json"), "--resolve-file-refs", "bad\xFF.png", "a.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"(["/home/user/a.png"])"));
}

TEST_F(Executables, SimRefusesUnusableScenariosWithOneLine) {
  const std::string report = (dir_ / "clipboard.json").string();
  // names is text that the single error line must contain: the misspelled key's path, the parse
  // failure, or the missing file's name.
  struct Row {
    std::string file;
    const char* names;
  } rows[] = {
      {scenario("bad-unknown-key.json"), "clipboard.refuseWirte"},
      {scenario("bad-not-json.json"), "not JSON"},
      {(dir_ / "absent.json").string(), "absent.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const Outcome r = run(PANESCOUT_SIM, {"--clipboard-out", report, row.file, "--copy-files", "a.png"});
    // 65 is expected for every unusable scenario: an unknown key, text that is not JSON, or a file
    // that does not exist.
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("panescout-sim: ", 0), 0u) << r.err;
    // The only line feed is the last character, so the error is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(row.names), std::string::npos) << r.err;
    // The report file must not exist, so nothing is written before the scenario has been accepted.
    EXPECT_FALSE(fs::exists(report));
  }
}

TEST_F(Executables, SimUsageErrors) {
  // No arguments, --clipboard-out without its file, and a report file with no scenario after it
  // are all usage errors with status 64.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--clipboard-out"},
                           std::vector<std::string>{"--clipboard-out", "x.json"}}) {
    const Outcome r = run(PANESCOUT_SIM, args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("panescout-sim: ", 0), 0u) << r.err;
  }
}

TEST_F(Executables, PanescoutOnTheEmptyDesktop) {
  // Without a display the program sees an empty desktop, and never the tester's real clipboard.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The folder holds a file whose name contains a space, a folder, a link to each of them, and a
  // link to a path that does not exist.
  const fs::path file = dir_ / "a b.txt";
  std::ofstream(file) << "x";
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(file, dir_ / "link");
  fs::create_symlink(dir_ / "folder", dir_ / "folder-link");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  const std::string f = file.string();
  const std::string d = dir_.string();
  // out is nullptr when the expected list depends on f and d and is built in the loop; an empty
  // out means no output at all. Copying two files with no display counts both but reports ok false
  // and exits with 3.
  struct Row {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int status;
  } rows[] = {
      {{}, "[]", "", 0},
      {{"--read-clipboard-files"}, "[]", "", 0},
      {{"--resolve-file-refs", f, d + "/folder", d + "/link", d + "/folder-link", d + "/dangling", d + "/link/"},
       nullptr, "", 0},
      {{"--resolve-file-refs", d + "/folder"}, "", "clipboard-file-reference-unresolved\n", 2},
      {{"--copy-files", f, d + "/link"}, R"({"ok": false, "count": 2})", "", 3},
      {{"--copy-files", d + "/folder-link", d + "/dangling"}, "", "clipboard-file-list-empty\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const Outcome r = run(PANESCOUT, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    if (!row.out) {
      // The link to a file is listed under its own name, and "link/" comes back without its slash.
      // The repeated link is not merged. The folder, the link to the folder and the dangling link
      // are dropped.
      EXPECT_EQ(Json::parse(r.out), (Json{f, d + "/link", d + "/link"}));
    } else if (*row.out) {
      EXPECT_EQ(Json::parse(r.out), Json::parse(row.out));
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(Executables, PanescoutInAWorkingFolderThatNoLongerExists) {
  // A relative operand cannot be taken against a folder that is gone; before, it was taken against
  // "/", and "etc/passwd" named the system's file.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const fs::path file = dir_ / "kept.txt";
  std::ofstream(file) << "x";
  const fs::path gone = dir_ / "gone";
  fs::create_directory(gone);
  // The working folder is saved so it can be restored at the end, and later tests in this process
  // run from a folder that exists.
  const fs::path before = fs::current_path();
  fs::current_path(gone);
  // Removing the folder while it is the working folder leaves this process, and every child it
  // spawns, in a working folder that is gone.
  fs::remove(gone);
  // Every relative operand must resolve to nothing, "../kept.txt" included, even though that path
  // would reach a real file by way of the removed folder's parent. An absolute path is still
  // listed, and copying with only relative operands finds an empty list.
  struct Row {
    std::vector<std::string> args;
    std::string out;
    const char* err;
    int status;
  } rows[] = {
      {{"--resolve-file-refs", "etc/passwd", "./etc/passwd", "../kept.txt"}, "", "clipboard-file-reference-unresolved\n", 2},
      {{"--resolve-file-refs", "etc/passwd", file.string()}, Json{file.string()}.dump(), "", 0},
      {{"--copy-files", "etc/passwd", "../kept.txt"}, "", "clipboard-file-list-empty\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const Outcome r = run(PANESCOUT, row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    if (row.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(Json::parse(r.out), Json::parse(row.out));
    }
  }
  // Restores the working folder only after every row has run, so the children spawned in the loop
  // all start in the removed folder.
  fs::current_path(before);
}

}  // namespace
