#pragma once
// The polling loop: samples the left button, the pointer and the drag pasteboard once a tick and
// decides whether a drag of images or videos is in progress.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drag_monitor_platform.h"

namespace dragmonitor {

struct MonitorState {
  bool active = false;
  std::int64_t lastChangeCount = 0;
  std::int64_t emptyPayloadTicks = 0;
  bool lastLeftDown = false;
  bool payloadChangedDuringCurrentPress = false;
  std::optional<platform::Instant> lastPayloadChangeAt;
  double payloadChangeGraceInterval = 1.2;
  double pointerlessPayloadGraceInterval = 2.4;
  double pointerlessMoveGraceInterval = 0.7;
  double pointerMoveThreshold = 1.0;
  bool pointerlessPayloadDragActive = false;
  platform::Instant lastPointerMoveAt = platform::kDistantPast;
  platform::Point lastMouseLocation;
  double activePollInterval = 0.03;
  double idlePollInterval = 0.1;
  double pollInterval = 0.03;
};

// True when `then` lies at most `limit` seconds before `now` (inclusive, in whole microseconds).
// The distant past is never recent.
bool isRecent(platform::Instant now, platform::Instant then, double limit);

// What the classifiers said about one change count's contents, kept while the pasteboard
// declares its contents fixed per count: a held drag of a large text is then read once, not on
// every tick.
struct CountVerdicts {
  std::int64_t changeCount = 0;
  std::vector<std::string> types;
  bool screenshotPromise = false;
  std::optional<bool> visual;  // asked only when a tick inspects the contents
};

class DragMonitor {
 public:
  // Start-up: reads the initial state and installs the wheel monitor. Writes nothing.
  explicit DragMonitor(platform::DragMonitorPlatform& platform);

  // Waits and ticks until the platform says to stop; a real desktop never does on its own.
  void run();
  // One tick after its wait.
  void tick();

  const MonitorState& state() const { return state_; }

 private:
  platform::DragMonitorPlatform& platform_;
  MonitorState state_;
  std::optional<CountVerdicts> verdicts_;
  std::unique_ptr<platform::WheelMonitor> dragWheelMonitor_;
};

}  // namespace dragmonitor
