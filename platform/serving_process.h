#pragma once
// The process that keeps panescout's clipboard write alive after panescout has exited. On X11 and
// on Wayland alike the clipboard holds no data: its owner promises to answer requests and the
// promise ends with the owner. So a write forks a serving process:
//
//   panescout ── fork ──> server: a session of its own, standard streams on /dev/null, working
//                         folder "/", no other descriptor of panescout's; connects to the display
//                         itself, takes the clipboard, says "owned" through a pipe, and serves
//                         until another program takes the clipboard or the display goes
//
// One deadline, fixed before the fork, binds both sides: the server says "owned" only before it,
// and gives up (letting the clipboard go) when it is past; panescout believes exactly what the
// server says, waiting for its word or its end. So "ok" true means a server that owns the
// clipboard and goes on serving it, and "ok" false means none does. Only a server that overstays
// the deadline by a wide margin (a display that stopped answering) is ended by panescout.
#include <cstdint>
#include <functional>

namespace platform {

// How long a server has to take the clipboard and say so.
inline constexpr std::int64_t kServingConfirmTimeoutMicroseconds = 2000000;
// How long past the deadline panescout waits for a silent server's end before it ends it.
inline constexpr std::int64_t kServingOverstayMicroseconds = 1000000;

// CLOCK_MONOTONIC in whole microseconds: the clock of the shared deadline.
std::int64_t servingClockMicroseconds();

// Runs in the server after the fork and the detaching: connects, takes the clipboard, calls
// confirmOwnership, serves. Its answer is the server's exit status.
using ServingBody = std::function<int(int readyFd, std::int64_t deadline)>;

// Forks and detaches a server running body; true once it has said "owned", false when it ended
// without the word (or could not be started).
bool startServingProcess(const ServingBody& body,
                         std::int64_t confirmTimeout = kServingConfirmTimeoutMicroseconds);

// In the server: says "owned" if the deadline has not passed, and closes the pipe. False when it
// is too late (panescout reports failure; the server must then let the clipboard go).
bool confirmOwnership(int readyFd, std::int64_t deadline);

}  // namespace platform
