#include "platform/bounded_file_checks.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

FileCheck answerOf(FileTest test, const std::string& path) {
  bool isDirectory = false;
  const bool exists = test(path, isDirectory);
  return exists && !isDirectory ? FileCheck::file : FileCheck::notFile;
}

// What the testing threads share with the caller. Held by every thread, so a thread left blocked
// in a test still has it when the test returns, long after the caller has gone on.
struct Checks {
  Checks(const std::vector<std::string>& paths, FileTest test)
      : paths(paths), test(test), answers(paths.size(), FileCheck::unchecked) {}

  const std::vector<std::string> paths;
  const FileTest test;
  std::mutex mutex;
  std::condition_variable allDone;
  std::vector<FileCheck> answers;
  std::size_t next = 0;
  std::size_t finished = 0;
  bool abandoned = false;  // the caller has taken its answers: no new test is started

  void work() {
    std::unique_lock lock(mutex);
    while (next < paths.size() && !abandoned) {
      const std::size_t i = next++;
      lock.unlock();
      const FileCheck answer = answerOf(test, paths[i]);
      lock.lock();
      answers[i] = answer;
      // Only the last answer wakes the caller; it looks at the progress on its own every while.
      if (++finished == paths.size()) allDone.notify_all();
    }
  }
};

bool startThread(const std::shared_ptr<Checks>& checks) {
  try {
    std::thread([checks] { checks->work(); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::vector<FileCheck> checkFilesWithin(const std::vector<std::string>& paths, double seconds, FileTest test) {
  if (paths.empty()) return {};
  auto checks = std::make_shared<Checks>(paths, test);
  if (!startThread(checks)) {
    checks->work();
    return checks->answers;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                std::chrono::duration<double>(std::max(seconds, 0.0)));
  std::unique_lock lock(checks->mutex);
  unsigned threads = 1;
  while (checks->finished < paths.size()) {
    const std::size_t seen = checks->finished;
    const auto wake = std::min(deadline, std::chrono::steady_clock::now() + kSlowFileCheck);
    checks->allDone.wait_until(lock, wake, [&] { return checks->finished == paths.size(); });
    if (std::chrono::steady_clock::now() >= deadline) break;
    // No test has finished for a while: one is slow or hangs, and the rest should not wait for it.
    if (checks->finished == seen && checks->next < paths.size() && threads < kFileCheckThreads) {
      lock.unlock();
      if (startThread(checks)) ++threads;
      lock.lock();
    }
  }
  checks->abandoned = true;
  return checks->answers;
}

}  // namespace platform
