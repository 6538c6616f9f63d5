#pragma once
// The drag monitor's platform driven by a scenario, on a simulated clock in whole microseconds.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/drag_monitor_platform.h"
#include "platform/scripted/scripted_pasteboard.h"

namespace platform::scripted {

struct DragEvent {
  std::int64_t at = 0;  // microseconds of simulated time
  std::optional<bool> leftDown;
  std::optional<Point> pointer;
  std::shared_ptr<const PasteboardContents> pasteboard;
  std::optional<ScrollWheelEvent> wheel;
};

struct DragScenario {
  std::int64_t clock = 0;  // Unix seconds of simulated time 0
  std::int64_t until = 0;  // microseconds
  bool leftDown = false;
  Point pointer;
  bool wheelMonitor = true;
  std::shared_ptr<const PasteboardContents> pasteboard;
  std::vector<DragEvent> events;
};

// Throws ScenarioError naming the key or event at fault.
DragScenario parseDragScenario(const Json& scenario);

class ScriptedDragMonitorPlatform : public DragMonitorPlatform {
 public:
  ScriptedDragMonitorPlatform(DragScenario scenario, LineOutput& output);

  Pasteboard& dragPasteboard() override { return pasteboard_; }
  bool leftButtonDown() override { return leftDown_; }
  Point pointerLocation() override { return pointer_; }
  Instant now() override { return {now_}; }
  std::int64_t currentUnixTime() override;
  std::unique_ptr<WheelMonitor> installWheelMonitor(ScrollWheelHandler handler) override;
  bool wait(double seconds) override;
  LineOutput& output() override { return output_; }

 private:
  void applyStateUpTo(std::int64_t time);

  DragScenario scenario_;
  LineOutput& output_;
  ScriptedPasteboard pasteboard_;
  bool leftDown_;
  Point pointer_;
  std::int64_t now_ = 0;
  std::size_t nextState_ = 0;
  std::size_t nextWheel_ = 0;
  ScrollWheelHandler handler_;
};

}  // namespace platform::scripted
