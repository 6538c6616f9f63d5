#pragma once
// The process that keeps panescout's clipboard write alive after panescout has exited. On X11 and
// on Wayland alike the clipboard holds no data: its owner promises to answer requests and the
// promise ends with the owner. So a write forks a serving process:
//
//   panescout ── fork ──> server: a session of its own (a signal to panescout's process group
//                         does not reach it), standard streams on /dev/null, working folder "/",
//                         no other descriptor of panescout's; connects to the display itself,
//                         does everything short of taking the clipboard, decides to take it,
//             <── owned   takes it and says so once the display confirmed it; then serves until
//                         another program takes the clipboard or the display goes
//
// One truth: one deadline, fixed before the fork, binds both sides, and the decision is a word in
// memory the two processes share. The server sets it just before it takes the clipboard, unless
// panescout has given up or gone; panescout sets it to "given up" at the deadline, unless the
// server has decided. Exactly one of them wins. So panescout answers "ok" false only when the
// clipboard is as it was, and after the server's decision waits for what the server found (one
// round trip to a display that answered a moment before: the one wait without a deadline). A
// server that has taken the clipboard serves it whether or not panescout is still there. A
// server that cannot let go of panescout's standard streams fails the copy rather than hold them.
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

// From the start of a write, the time within which the server must have decided to take the
// clipboard; past it panescout gives up and nothing is taken.
inline constexpr std::int64_t kServingConfirmTimeoutMicroseconds = 2000000;

// CLOCK_MONOTONIC in whole microseconds: the clock of the shared deadline.
std::int64_t servingClockMicroseconds();

// The server's end: the deadline, the shared decision, and the channel back to panescout.
class ServingChannel {
 public:
  using SharedDecision = std::atomic<int>;
  ServingChannel(int fd, std::int64_t deadline, SharedDecision& decision)
      : fd_(fd), deadline_(deadline), decision_(decision) {}
  ServingChannel(const ServingChannel&) = delete;
  ServingChannel& operator=(const ServingChannel&) = delete;
  ~ServingChannel();

  // Connecting and preparing must be done by then.
  std::int64_t deadline() const { return deadline_; }
  // Just before taking the clipboard: true when this server may (panescout has neither given up
  // nor gone). After false the clipboard must be left alone.
  bool decideToTake();
  // After the decision: tells panescout whether the clipboard was taken, and closes the channel.
  void report(bool owned);

 private:
  int fd_;
  std::int64_t deadline_;
  SharedDecision& decision_;
};

// Runs in the server after the fork and the detaching; its answer is the server's exit status.
using ServingBody = std::function<int(ServingChannel& channel)>;

// Forks and detaches a server running body; true once it has said that it owns the clipboard,
// false when it ended without the word or was too late (or could not be started).
bool startServingProcess(const ServingBody& body,
                         std::int64_t confirmTimeout = kServingConfirmTimeoutMicroseconds);

}  // namespace platform
