/*
 * Checks that bubblewrap can start with the namespaces WebKit asks for, and sets WebKit's sandbox
 * switch in the environment. probeSandbox spawns bubblewrap around /bin/true with the child's
 * standard error piped back. It reads that pipe until it closes or a five-second deadline passes,
 * then reaps the child. The exit status, or else the first line of the error text, becomes a
 * SandboxProbe. applySandboxChoice only sets or clears an environment variable, so it has to run
 * before WebKit reads it.
 */
#include "platform/webkit/webkit_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/text.h"

extern char** environ;

namespace platform::webkit {
namespace {

constexpr int kProbeTimeoutMs = 5000;

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Uses the monotonic clock, so a change of wall-clock time cannot stretch or cut the probe's
  // deadline.
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// bubblewrap's first line of complaint, made fit for a one-line UTF-8 message.
std::string firstLine(const std::string& text) {
  // Control bytes and DEL become spaces and the line is cut at 300 bytes. Text that is then not
  // valid UTF-8, for example because the cut split a character, yields an empty string, which the
  // caller replaces with a fixed message.
  std::string line = text.substr(0, text.find('\n'));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  if (line.size() > 300) line.resize(300);
  if (!isValidUTF8(line)) return {};
  return trimWhitespace(line);
}

}  // namespace

void applySandboxChoice(WebContentSandbox sandbox) {
  if (sandbox == WebContentSandbox::offForTests)
    setenv(kWebKitSandboxOffVariable, "1", 1);
  else
    unsetenv(kWebKitSandboxOffVariable);
}

SandboxProbe probeSandbox() {
  // Checked first, so a missing binary gets its own message rather than a spawn error.
  if (access(kBubblewrapPath, X_OK) != 0)
    return {false, std::string("bubblewrap is not installed (") + kBubblewrapPath + " is missing)"};

  int errPipe[2];
  // O_CLOEXEC keeps both ends out of spawned programs. The dup2 onto descriptor 2 gives the child
  // its own copy without that flag.
  if (pipe2(errPipe, O_CLOEXEC) != 0) return {false, "cannot create a pipe to run bubblewrap"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  const char* argv[] = {kBubblewrapPath, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                        "--die-with-parent", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
                        "--unshare-net", "--", "/bin/true", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kBubblewrapPath, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once; otherwise read would never see end of file after the
  // child exits.
  close(errPipe[1]);
  if (spawned != 0) {
    close(errPipe[0]);
    return {false, std::string("cannot run bubblewrap: ") + std::strerror(spawned)};
  }

  std::string complaint;
  const long long deadline = nowMs() + kProbeTimeoutMs;
  bool timedOut = false;
  for (;;) {
    // Each poll waits only for the time still left, so reads and EINTR retries never run past the
    // deadline.
    const long long left = deadline - nowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd fd{errPipe[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A result of 0 is a timeout. A poll error other than EINTR ends the loop without counting as
    // a timeout, and the exit status then decides.
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[512];
    const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file means that every holder of the write end, normally just the child, has closed
    // it.
    if (n <= 0) break;
    // At most 4096 bytes plus one read are kept. Later output is still read and dropped, so the
    // child never blocks on a full pipe.
    if (complaint.size() < 4096) complaint.append(buffer, static_cast<std::size_t>(n));
  }
  close(errPipe[0]);
  // The child is killed only on timeout, so that the waitpid below cannot block forever. That wait
  // is retried when a signal interrupts it.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 counts as usable; a nonzero exit or death by a signal falls
  // through to the reason text.
  if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  if (timedOut) return {false, "bubblewrap did not finish starting"};
  std::string reason = firstLine(complaint);
  return {false, reason.empty() ? std::string("bubblewrap failed to start") : reason};
}

}  // namespace platform::webkit
