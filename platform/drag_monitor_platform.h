#pragma once
// What the drag monitor needs from the desktop: the drag pasteboard, the left button, the pointer,
// a clock, a desktop-wide scroll-wheel monitor, and the wait between ticks.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "platform/line_output.h"
#include "platform/pasteboard.h"
#include "platform/wall_clock.h"

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
};

// A reading of the monitor's clock in whole microseconds; only differences are meaningful.
struct Instant {
  std::int64_t microseconds = 0;
  friend bool operator==(Instant, Instant) = default;
};

// Earlier than any reading the clock can give.
inline constexpr Instant kDistantPast{std::numeric_limits<std::int64_t>::min()};

struct ScrollWheelEvent {
  bool hasPreciseScrollingDeltas = false;
  double scrollingDeltaY = 0;
};

using ScrollWheelHandler = std::function<void(const ScrollWheelEvent&)>;

// Keeps a wheel monitor installed for as long as it lives.
class WheelMonitor {
 public:
  virtual ~WheelMonitor() = default;
};

class DragMonitorPlatform : public WallClock {
 public:
  virtual Pasteboard& dragPasteboard() = 0;
  virtual bool leftButtonDown() = 0;
  virtual Point pointerLocation() = 0;
  virtual Instant now() = 0;
  // Null when no monitor could be installed.
  virtual std::unique_ptr<WheelMonitor> installWheelMonitor(ScrollWheelHandler handler) = 0;
  // Returns `seconds` after it began, handing the scroll-wheel events that arrive meanwhile to the
  // handler, never while a tick runs. Answers false when the monitor has to stop (the display or
  // the reader of its output is gone, or a scripted run has reached its end).
  virtual bool wait(double seconds) = 0;
  virtual LineOutput& output() = 0;
};

}  // namespace platform
