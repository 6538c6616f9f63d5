#include "platform/serving_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kOwnedWord = "owned\n";
constexpr int kReadyFd = 3;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Standard streams on /dev/null, working folder "/", and no other descriptor of the caller's kept
// open, so that nothing the caller waits on stays open because of us.
void detachStreams(int readyFd) {
  if (readyFd != kReadyFd) {
    ::dup2(readyFd, kReadyFd);
    ::close(readyFd);
  }
  ::closefrom(kReadyFd + 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO && null != kReadyFd) ::close(null);
  }
  if (::chdir("/") != 0) {
    // Nothing depends on the working folder; "/" only keeps us from pinning another one.
  }
}

enum class Word { Owned, Gone, Overstayed };

// Reads the server's word until "owned", the end of the pipe, or the overstay limit.
Word awaitWord(int fd, std::int64_t limit) {
  std::string received;
  while (true) {
    if (received.find(kOwnedWord) != std::string::npos) return Word::Owned;
    const std::int64_t left = limit - servingClockMicroseconds();
    if (left <= 0) return Word::Overstayed;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>((left + 999) / 1000));
    if (ready <= 0) continue;  // a signal, or the limit, which is checked above
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Word::Gone;  // the server has ended without the word
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::int64_t servingClockMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool confirmOwnership(int readyFd, std::int64_t deadline) {
  if (servingClockMicroseconds() >= deadline) return false;
  const bool said = writeAll(readyFd, kOwnedWord);
  ::close(readyFd);
  return said;
}

bool startServingProcess(const ServingBody& body, std::int64_t confirmTimeout) {
  const std::int64_t deadline = servingClockMicroseconds() + confirmTimeout;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (server == 0) {
    ::close(fds[0]);
    // A session of its own: no terminal's hang-up or job control reaches it. Once panescout has
    // exited, it is init's child.
    ::setsid();
    detachStreams(fds[1]);
    // A caller that gave up closes its end of the pipe; the write must fail, not kill us, and
    // so must a write to a reader that went away.
    ::signal(SIGPIPE, SIG_IGN);
    ::_exit(body(kReadyFd, deadline));
  }
  ::close(fds[1]);
  const Word word = awaitWord(fds[0], deadline + kServingOverstayMicroseconds);
  ::close(fds[0]);
  if (word == Word::Owned) return true;
  // A server that has hung past its own deadline must not take the clipboard after we have
  // reported failure.
  if (word == Word::Overstayed) ::kill(server, SIGKILL);
  int status = 0;
  while (::waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace platform
