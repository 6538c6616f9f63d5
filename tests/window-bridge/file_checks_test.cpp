// File tests bounded in time (platform/bounded_file_checks.h), with the real threads, on real
// files, and with an injected test that blocks for ever on a FIFO nobody writes to, as a test on
// a hung network mount does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bounded_file_checks.h"

namespace {

namespace fs = std::filesystem;
using platform::FileCheck;

// The FIFO that a hung test waits on.
std::string fifoPath;

// stat, except that a path containing "hung" blocks: opening a FIFO for reading waits for a
// writer that never comes.
bool testOrHang(const std::string& path, bool& isDirectory) {
  if (path.find("hung") != std::string::npos) {
    const int fd = ::open(fifoPath.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    return false;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  isDirectory = S_ISDIR(info.st_mode);
  return true;
}

class BoundedFileChecks : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("panescout-checks-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    fifoPath = (dir_ / "never-written").string();
    ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  }
  // Threads left blocked on the FIFO stay so after it is removed, and end with the process.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(BoundedFileChecks, AnswersEveryPathAndLeavesOutOnlyTestsThatDidNotFinish) {
  std::vector<std::string> many;
  std::vector<FileCheck> manyAnswers;
  for (int i = 0; i < 5000; ++i) {
    const fs::path file = dir_ / ("file-" + std::to_string(i));
    if (i % 3 != 2) std::ofstream(file) << "x";  // every third one is missing
    many.push_back(file.string());
    manyAnswers.push_back(i % 3 != 2 ? FileCheck::file : FileCheck::notFile);
  }
  const std::string file = many[0], missing = many[2], folder = (dir_ / "folder").string();
  std::vector<std::string> hungEight;
  for (unsigned i = 0; i < platform::kFileCheckThreads; ++i) hungEight.push_back((dir_ / "hung").string() + std::to_string(i));
  hungEight.push_back(file);

  struct Row {
    const char* what;
    std::vector<std::string> paths;
    std::vector<FileCheck> answers;
    double seconds;
    bool waitsForTheDeadline;
  } rows[] = {
      {"nothing to test", {}, {}, 1, false},
      {"a file, a folder, a missing path", {file, folder, missing}, {FileCheck::file, FileCheck::notFile, FileCheck::notFile}, 1, false},
      {"5,000 paths, all answered", many, manyAnswers, 1, false},
      {"hung tests among others: only they are left out",
       {file, (dir_ / "hung-a").string(), folder, (dir_ / "hung-b").string(), missing, file},
       {FileCheck::file, FileCheck::unchecked, FileCheck::notFile, FileCheck::unchecked, FileCheck::notFile, FileCheck::file},
       0.3, true},
      {"every thread hung: the rest waits, and the answer comes all the same",
       hungEight, std::vector<FileCheck>(hungEight.size(), FileCheck::unchecked), 0.3, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::checkFilesWithin(row.paths, row.seconds, &testOrHang), row.answers);
    const double took = secondsSince(start);
    EXPECT_LT(took, row.seconds + 0.5);
    if (row.waitsForTheDeadline) {
      EXPECT_GE(took, row.seconds - 0.01);
    }
  }
}

TEST_F(BoundedFileChecks, AProcessWithAHungTestEndsAllTheSame) {
  // What a host sees: panescout answers and exits while one of its tests is still blocked.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto answers = platform::checkFilesWithin({(dir_ / "hung").string(), fifoPath}, 0.1, &testOrHang);
    std::exit(answers == std::vector<FileCheck>{FileCheck::unchecked, FileCheck::file} ? 0 : 1);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && secondsSince(start) < 5) ::usleep(1000);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(ended, child) << "the process did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(secondsSince(start), 1.0);
}

}  // namespace
