// Standard output closed, or a pipe whose reader has gone: glidewatch (through its scenario
// runner) ends instead of ticking on, and the one-shot tools end with the status they end with
// when their output is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "process.h"

namespace {

using faults::Outcome;
using faults::run;
using faults::Stdout;
using faults::TempFile;

// A billion simulated seconds with a press every half second: without a reader the runner must
// stop at its first write instead of simulating all of it.
std::string endlessPresses() {
  std::string events;
  for (int i = 1; i <= 400; ++i)
    events += std::string(i > 1 ? "," : "") + R"({"at": )" + std::to_string(i) + R"(.5, "leftDown": )" +
              (i % 2 ? "true" : "false") + "}";
  return R"({"until": 1e9, "events": [)" + events + "]}";
}

TEST(ReaderGone, GlidewatchSimEndsWhenItsOutputIsClosedOrBroken) {
  TempFile scenario(endlessPresses());
  for (const Stdout mode : {Stdout::closed, Stdout::brokenPipe}) {
    SCOPED_TRACE(mode == Stdout::closed ? "closed" : "broken pipe");
    const Outcome r = run(GLIDEWATCH_SIM, {scenario.path()}, mode);
    // It ended by itself, not by SIGPIPE, and said nothing about it.
    EXPECT_FALSE(r.signaled) << r.status;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

struct OneShot {
  const char* name;
  std::string program;
  std::vector<std::string> args;
};

// Each run ends with the same status and the same standard error whether or not anyone reads its
// standard output.
void expectNormalStatus(const OneShot& tool) {
  const Outcome read = run(tool.program, tool.args, Stdout::file);
  ASSERT_FALSE(read.signaled) << tool.name;
  for (const Stdout mode : {Stdout::closed, Stdout::brokenPipe}) {
    SCOPED_TRACE(std::string(tool.name) + (mode == Stdout::closed ? " closed" : " broken pipe"));
    const Outcome unread = run(tool.program, tool.args, mode);
    EXPECT_FALSE(unread.signaled) << unread.status;
    EXPECT_EQ(unread.status, read.status);
    EXPECT_EQ(unread.err, read.err);
  }
}

TEST(ReaderGone, OneShotToolsEndWithTheirNormalStatus) {
  TempFile file("x");
  TempFile desktop(R"({"files": [")" + file.path() + R"("], "clipboard": {"fileURLs": ["file://)" + file.path() +
                   R"("]}, "windows": [{"kCGWindowLayer": 0, "kCGWindowBounds": {"X": 0, "Y": 0, "Width": 640, "Height": 480}}]})");
  TempFile refusing(R"({"files": [")" + file.path() + R"("], "clipboard": {"refuseWrite": true}})");
  TempFile credential(R"({"outcomes": [{"credential": {"kind": "appleID", "user": "001234.abcd", "email": "a@example.com"}}]})");
  TempFile cancelled(R"({"outcomes": [{"error": {"code": 1001}}]})");
  TempFile completed(R"({"completions": [{"url": "myapp://done?code=abc"}]})");
  const OneShot tools[] = {
      {"panescout listing", PANESCOUT, {}},
      {"panescout resolve", PANESCOUT, {"--resolve-file-refs", file.path()}},
      {"panescout resolve nothing", PANESCOUT, {"--resolve-file-refs", "/nonexistent"}},
      {"panescout copy", PANESCOUT, {"--copy-files", file.path()}},
      {"panescout read", PANESCOUT, {"--read-clipboard-files"}},
      {"panescout-sim listing", PANESCOUT_SIM, {desktop.path()}},
      {"panescout-sim read", PANESCOUT_SIM, {desktop.path(), "--read-clipboard-files"}},
      {"panescout-sim resolve", PANESCOUT_SIM, {desktop.path(), "--resolve-file-refs", file.path()}},
      {"panescout-sim copy", PANESCOUT_SIM, {desktop.path(), "--copy-files", file.path(), file.path()}},
      {"panescout-sim refused copy", PANESCOUT_SIM, {refusing.path(), "--copy-files", file.path()}},
      {"panescout-sim empty copy", PANESCOUT_SIM, {desktop.path(), "--copy-files"}},
      {"idgate", IDGATE, {}},
      {"idgate-sim credential", IDGATE_SIM, {credential.path()}},
      {"idgate-sim cancelled", IDGATE_SIM, {cancelled.path()}},
      {"portalkey", PORTALKEY, {"https://example.com/auth", "myapp"}},
      {"portalkey invalid", PORTALKEY, {"not a url"}},
      {"portalkey-sim completed", PORTALKEY_SIM, {completed.path(), "https://example.com/auth", "myapp"}},
      {"portalkey-sim invalid", PORTALKEY_SIM, {completed.path()}},
  };
  // The statuses themselves are each tool's own business; here they only have to stay the same.
  // A few are worth pinning so that the comparison is not between two crashes.
  EXPECT_EQ(run(PANESCOUT_SIM, {desktop.path(), "--copy-files", file.path()}).status, 0);
  EXPECT_EQ(run(PANESCOUT_SIM, {refusing.path(), "--copy-files", file.path()}).status, 3);
  EXPECT_EQ(run(PANESCOUT, {"--resolve-file-refs", "/nonexistent"}).status, 2);
  EXPECT_EQ(run(PORTALKEY, {"not a url"}).status, 2);
  EXPECT_EQ(run(IDGATE_SIM, {credential.path()}).status, 0);
  for (const auto& tool : tools) expectNormalStatus(tool);
}

// In a child whose descriptors 0 to 2 were closed in every combination: after the call the next
// file opened lands above 2, input reads as empty, output fails as a reader gone would, and a
// descriptor that was open is left alone.
TEST(ClosedStandardStreams, AreFilledBeforeAnythingElseIsOpened) {
  for (int closedMask = 1; closedMask < 8; ++closedMask) {
    SCOPED_TRACE(closedMask);
    int marker[2];
    ASSERT_EQ(pipe(marker), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Keep the pipe out of the way of the numbers under test.
      const int keep = fcntl(marker[1], F_DUPFD, 10);
      for (int fd = 0; fd <= 2; ++fd)
        if (closedMask & (1 << fd)) close(fd);
      close(marker[0]);
      close(marker[1]);
      signal(SIGPIPE, SIG_IGN);  // as every program does before it writes
      int failures = 0;
      if (!platform::ensureStandardDescriptors()) failures |= 1;
      const int next = open("/dev/null", O_RDONLY);
      if (next <= 2) failures |= 2;
      char c;
      if ((closedMask & 1) && read(0, &c, 1) != 0) failures |= 4;
      if ((closedMask & 2) && !(write(1, "x", 1) < 0 && errno == EPIPE)) failures |= 8;
      if ((closedMask & 4) && write(2, "x", 1) != 1) failures |= 16;
      const char report = static_cast<char>(failures);
      (void)!write(keep, &report, 1);
      _exit(0);
    }
    close(marker[1]);
    char report = 127;
    EXPECT_EQ(read(marker[0], &report, 1), 1);
    close(marker[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(report, 0) << "failure bits";
  }
}

}  // namespace
