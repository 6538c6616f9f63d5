#include "platform/serving_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

constexpr std::string_view kOwnedWord = "owned\n";
constexpr int kChannelFd = 3;
// A server stuck before its decision (a display that accepts the connection and never answers)
// ends this long after the deadline; it has changed nothing.
constexpr unsigned kStuckServerGraceSeconds = 2;

enum Decision : int { kUndecided, kServerTakes, kCallerGaveUp };
static_assert(ServingChannel::SharedDecision::is_always_lock_free, "the decision is shared between processes");

bool decide(ServingChannel::SharedDecision& decision, Decision mine) {
  int expected = kUndecided;
  return decision.compare_exchange_strong(expected, mine) || expected == mine;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // A reader that has gone must fail the write, not kill the writer.
    const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads until `word` has come (true), or the end of the stream or `deadline` (false).
bool awaitWord(int fd, std::string_view word, std::optional<std::int64_t> deadline) {
  std::string received;
  while (received.find(word) == std::string::npos) {
    int timeout = -1;
    if (deadline) {
      const std::int64_t left = *deadline - servingClockMicroseconds();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 3600 * 1000));
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeout) <= 0) continue;  // a signal, or the deadline, checked above
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Whether panescout has gone (its end of the channel is closed): then nothing it started should
// change the clipboard any more.
bool callerGone(int channel) {
  pollfd entry{channel, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLIN));
}

// Standard streams on /dev/null, working folder "/", and no other descriptor of the caller's kept
// open, so that nothing the caller waits on stays open because of us. False when the streams
// cannot be let go: the process would then hold the caller's output for as long as it serves.
bool detachStreams(int channel) {
  if (channel != kChannelFd) {
    if (::dup2(channel, kChannelFd) < 0) return false;
    ::close(channel);
  }
  ::closefrom(kChannelFd + 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::dup2(null, fd) < 0) return false;
  if (null > STDERR_FILENO && null != kChannelFd) ::close(null);
  if (::chdir("/") != 0) {
    // Nothing depends on the working folder; "/" only keeps us from pinning another one.
  }
  return true;
}

}  // namespace

std::int64_t servingClockMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

ServingChannel::~ServingChannel() {
  if (fd_ >= 0) ::close(fd_);
}

bool ServingChannel::decideToTake() {
  if (fd_ < 0 || callerGone(fd_) || !decide(decision_, kServerTakes)) return false;
  ::alarm(0);
  return true;
}

void ServingChannel::report(bool owned) {
  if (fd_ < 0) return;
  if (owned) writeAll(fd_, kOwnedWord);
  ::close(fd_);
  fd_ = -1;
}

bool startServingProcess(const ServingBody& body, std::int64_t confirmTimeout) {
  // One deadline for both processes, set before the fork.
  const std::int64_t deadline = servingClockMicroseconds() + confirmTimeout;
  void* shared = ::mmap(nullptr, sizeof(ServingChannel::SharedDecision), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  auto* decision = new (shared) ServingChannel::SharedDecision(kUndecided);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (server == 0) {
    ::close(fds[0]);
    // A session of its own: no terminal's hang-up, job control or signal to panescout's process
    // group reaches it. Once panescout has exited, it is init's child.
    ::setsid();
    if (!detachStreams(fds[1])) ::_exit(3);
    ::signal(SIGPIPE, SIG_IGN);
    const std::int64_t left = deadline - servingClockMicroseconds();
    ::alarm(static_cast<unsigned>(std::max<std::int64_t>(left, 0) / 1000000) + kStuckServerGraceSeconds);
    ServingChannel channel(kChannelFd, deadline, *decision);
    ::_exit(body(channel));
  }
  ::close(fds[1]);
  const int channel = fds[0];
  // The server's word, or the end of the channel (it failed), by the deadline. Past it, either
  // panescout gives up first, and the server will leave the clipboard alone, or the server is
  // already taking it, and its answer is what happened, however long it takes.
  bool owned = awaitWord(channel, kOwnedWord, deadline);
  if (!owned && servingClockMicroseconds() >= deadline && !decide(*decision, kCallerGaveUp))
    owned = awaitWord(channel, kOwnedWord, std::nullopt);
  ::close(channel);
  int status = 0;
  if (!owned) ::waitpid(server, &status, WNOHANG);
  return owned;
}

}  // namespace platform
