#include "sign-in/frame/runner_frame.h"

#include <utility>

#include "platform/json.h"
#include "platform/text.h"

namespace signin {

std::optional<std::string> resultLine(const Result& result) {
  platform::Json object = platform::Json::object();
  // Not a structured binding: clang before 16 cannot capture one in the lambda.
  for (const auto& entry : result)
    std::visit([&](const auto& v) { object[entry.first] = v; }, entry.second);
  auto text = platform::serializeJSON(object);
  if (!text || !platform::isValidUTF8(*text)) return std::nullopt;
  return text;
}

int runSignInApp(platform::SignInPlatform& platform, const std::function<void()>& createRunner,
                 std::function<void()> start) {
  platform::SignInApplication& app = platform.sharedApplication();
  // The policy is set before the runner exists and activation comes after it.
  app.setActivationPolicy(platform::ActivationPolicy::accessory);
  createRunner();
  app.activate(true);
  // The platform request has to come from inside the running loop, so start is only ever queued.
  app.dispatchAsyncMain(std::move(start));
  app.run();
  return 0;
}

platform::Window* RunnerFrame::presentationAnchor() {
  platform::SignInApplication& app = platform_.sharedApplication();
  const auto windows = app.windows();
  if (!windows.empty()) return windows.front();
  platform::WindowSpec anchor;
  anchor.contentRect = {0, 0, 1, 1};
  anchor.styleMask = platform::kBorderlessWindowStyle;
  anchor.backing = platform::BackingStore::buffered;
  anchor.defer = false;
  platform::Window* window = app.createWindow(anchor);
  if (window) app.orderFrontRegardless(*window);
  return window;
}

void RunnerFrame::finish(const Result& result, int exitCode) {
  // Only meaningful while every call comes from the main thread, which the platform guarantees.
  if (didFinish_) return;
  didFinish_ = true;
  if (auto line = resultLine(result)) {
    line->push_back('\n');
    platform_.writeStandardOutput(*line);
  }
  // The line must be out of our buffers before termination begins, whatever terminate does.
  platform_.flushStandardOutput();
  platform_.sharedApplication().terminate();
  platform_.exit(exitCode);
}

}  // namespace signin
