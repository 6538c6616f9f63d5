#pragma once
// What idgate and portalkey share: the start-up of an accessory application whose flow begins from
// the main queue, the presentation anchor, and finish, the single way out of the process.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/sign_in_platform.h"

namespace signin {

// A result is a flat object of strings and booleans; nothing else ever goes on the result line.
using ResultValue = std::variant<std::string, bool>;
using Result = std::map<std::string, ResultValue>;

// The result line without its line feed: compact JSON, a solidus written as "\/". Nothing when the
// result cannot be written faithfully (text that is not UTF-8).
std::optional<std::string> resultLine(const Result& result);

// Start-up: makes the application an accessory, creates the runner, activates the application,
// queues `start` on the main queue and runs the event loop. The flow ends the process from inside
// the loop through finish; should the loop ever return, the answer is 0.
int runSignInApp(platform::SignInPlatform& platform, const std::function<void()>& createRunner,
                 std::function<void()> start);

// The part of a runner that both tools share.
class RunnerFrame {
 public:
  explicit RunnerFrame(platform::SignInPlatform& platform) : platform_(platform) {}
  virtual ~RunnerFrame() = default;
  RunnerFrame(const RunnerFrame&) = delete;
  RunnerFrame& operator=(const RunnerFrame&) = delete;

  // The application's first window, or else a new 1 by 1 borderless window at the origin, put on
  // screen even though the tool may not be active. The runner keeps no reference to it.
  platform::Window* presentationAnchor();

 protected:
  // Writes the result line once, flushes, asks the application to terminate and ends the process
  // with the status. Every later call returns at once: the first outcome is the one reported.
  void finish(const Result& result, int exitCode = 0);

  platform::SignInPlatform& platform() { return platform_; }

 private:
  platform::SignInPlatform& platform_;
  bool didFinish_ = false;
};

}  // namespace signin
