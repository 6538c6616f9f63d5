#include "platform/bounded_file_checks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using Answer = std::atomic<std::uint8_t>;
static_assert(Answer::is_always_lock_free, "answers are shared between processes");

std::uint8_t answerOf(const FileTest& test, const std::string& path) {
  bool isDirectory = false;
  const bool exists = test(path, isDirectory);
  return static_cast<std::uint8_t>(exists && !isDirectory ? FileCheck::file : FileCheck::notFile);
}

[[noreturn]] void runChecker(const std::vector<std::string>& paths, const FileTest& test, Answer* answers, int doneFd) {
  // Nothing of the caller's stays open here: its output, its display connection.
  if (doneFd != 0) {
    ::dup2(doneFd, 0);
  }
  ::closefrom(1);
  std::mutex mutex;
  std::condition_variable allDone;
  std::size_t next = 0, finished = 0;
  auto work = [&] {
    std::unique_lock lock(mutex);
    while (next < paths.size()) {
      const std::size_t i = next++;
      lock.unlock();
      answers[i].store(answerOf(test, paths[i]), std::memory_order_release);
      lock.lock();
      if (++finished == paths.size()) allDone.notify_one();
    }
  };
  // One thread tests; another starts only when no test has finished for a while, so a test that
  // hangs holds up only its own path, and an ordinary list costs one thread.
  std::vector<std::thread> threads;
  threads.emplace_back(work);
  {
    std::unique_lock lock(mutex);
    std::size_t seen = 0;
    while (!allDone.wait_for(lock, kSlowFileCheck, [&] { return finished == paths.size(); })) {
      if (finished == seen && next < paths.size() && threads.size() < kFileCheckThreads) threads.emplace_back(work);
      seen = finished;
    }
  }
  for (auto& thread : threads) thread.join();
  const char done = 1;
  while (::write(0, &done, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

}  // namespace

std::vector<FileCheck> checkFilesWithin(const std::vector<std::string>& paths, double seconds, const FileTest& test) {
  std::vector<FileCheck> checks(paths.size(), FileCheck::unchecked);
  if (paths.empty()) return checks;
  auto inHere = [&] {
    for (std::size_t i = 0; i < paths.size(); ++i) checks[i] = static_cast<FileCheck>(answerOf(test, paths[i]));
    return checks;
  };
  const std::size_t bytes = paths.size() * sizeof(Answer);
  void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return inHere();
  auto* answers = static_cast<Answer*>(shared);  // zero: FileCheck::unchecked
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ::munmap(shared, bytes);
    return inHere();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
  const pid_t checker = ::fork();
  if (checker == 0) {
    ::close(fds[0]);
    runChecker(paths, test, answers, fds[1]);
  }
  ::close(fds[1]);
  if (checker < 0) {
    ::close(fds[0]);
    ::munmap(shared, bytes);
    return inHere();
  }
  bool finished = false;
  while (!finished) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fds[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 3600 * 1000)));
    if (ready > 0) finished = true;  // the word, or the end of a child that died
  }
  ::close(fds[0]);
  for (std::size_t i = 0; i < paths.size(); ++i)
    checks[i] = static_cast<FileCheck>(answers[i].load(std::memory_order_acquire));
  ::munmap(shared, bytes);
  // A child still blocked in a test ends when that test returns. Neither it nor one that is only
  // ending is waited for: it has nothing more to say, and what is left of it goes with panescout.
  if (!finished) ::kill(checker, SIGKILL);
  int status = 0;
  while (::waitpid(checker, &status, WNOHANG) < 0 && errno == EINTR) {
  }
  return checks;
}

}  // namespace platform
