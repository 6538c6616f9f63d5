#include "drag-monitor/monitor.h"

#include <cmath>

#include "drag-monitor/classify.h"
#include "drag-monitor/payload.h"
#include "drag-monitor/records.h"

namespace dragmonitor {

bool isRecent(platform::Instant now, platform::Instant then, double limit) {
  if (then == platform::kDistantPast) return false;
  const __int128 age = static_cast<__int128>(now.microseconds) - then.microseconds;
  return age <= std::llround(limit * 1e6);
}

DragMonitor::DragMonitor(platform::DragMonitorPlatform& platform) : platform_(platform) {
  state_.active = false;
  state_.lastChangeCount = platform_.dragPasteboard().changeCount();
  state_.emptyPayloadTicks = 0;
  state_.lastLeftDown = platform_.leftButtonDown();
  state_.payloadChangedDuringCurrentPress = false;
  state_.lastPayloadChangeAt.reset();
  state_.pointerlessPayloadDragActive = false;
  state_.lastPointerMoveAt = platform::kDistantPast;
  state_.lastMouseLocation = platform_.pointerLocation();
  state_.pollInterval = state_.activePollInterval;
  dragWheelMonitor_ = platform_.installWheelMonitor([this](const platform::ScrollWheelEvent& event) {
    handleScrollWheel(platform_.output(), state_.active, event);
  });
}

void DragMonitor::run() {
  while (platform_.wait(state_.pollInterval)) tick();
}

void DragMonitor::tick() {
  MonitorState& s = state_;
  platform::LineOutput& out = platform_.output();
  platform::Pasteboard& pasteboard = platform_.dragPasteboard();

  const bool leftDown = platform_.leftButtonDown();
  const bool pressStarted = leftDown && !s.lastLeftDown;
  const bool pressEnded = !leftDown && s.lastLeftDown;
  if (leftDown != s.lastLeftDown) {
    s.lastLeftDown = leftDown;
    emitMouseLeft(out, leftDown);
  }

  // Contents fixed per count are listed and judged once per count; any other pasteboard on every
  // tick, as it may change under one count.
  std::vector<std::string> tickTypes;
  std::int64_t changeCount = 0;
  if (pasteboard.contentsFixedPerChangeCount()) {
    changeCount = pasteboard.changeCount();
    if (!verdicts_ || verdicts_->changeCount != changeCount) {
      verdicts_.emplace();
      verdicts_->changeCount = changeCount;
      verdicts_->types = dragTypeNames(pasteboard);
      verdicts_->screenshotPromise = isMacScreenshotThumbnailPromise(verdicts_->types);
    }
  } else {
    verdicts_.reset();
    tickTypes = dragTypeNames(pasteboard);
    changeCount = pasteboard.changeCount();
  }
  const std::vector<std::string>& types = verdicts_ ? verdicts_->types : tickTypes;
  const bool pasteboardChanged = changeCount != s.lastChangeCount;
  s.lastChangeCount = changeCount;

  const bool screenshotPromise = verdicts_ ? verdicts_->screenshotPromise : isMacScreenshotThumbnailPromise(types);
  const bool shouldInspect =
      !screenshotPromise && (pasteboardChanged || leftDown || s.pointerlessPayloadDragActive || s.active);
  bool visualPayload = false;
  if (shouldInspect && verdicts_) {
    if (!verdicts_->visual) verdicts_->visual = isLikelyVisualMediaDragPayload(pasteboard, types);
    visualPayload = *verdicts_->visual;
  } else if (shouldInspect) {
    visualPayload = isLikelyVisualMediaDragPayload(pasteboard, types);
  }

  const platform::Instant now = platform_.now();
  const platform::Point p = platform_.pointerLocation();
  const bool pointerMoved = std::fabs(p.x - s.lastMouseLocation.x) >= s.pointerMoveThreshold ||
                            std::fabs(p.y - s.lastMouseLocation.y) >= s.pointerMoveThreshold;
  if (pointerMoved) {
    s.lastPointerMoveAt = now;
    s.lastMouseLocation = p;
  }

  if (pasteboardChanged && !types.empty() && !screenshotPromise) {
    if (isUnsupportedCreativeAppInternalDrag(types))
      emitPayload(out, minimalPayload(types, changeCount, platform_.currentUnixTime()));
    else
      emitPayload(out, collectNativeDragPayload(pasteboard, types, changeCount, platform_));
  }

  if (pasteboardChanged && visualPayload) {
    s.lastPayloadChangeAt = now;
    if (!leftDown) s.pointerlessPayloadDragActive = true;
  }

  if (pressStarted) {
    s.payloadChangedDuringCurrentPress = false;
    s.pointerlessPayloadDragActive = false;
    s.emptyPayloadTicks = 0;
  }

  const bool recentPayloadChange =
      s.lastPayloadChangeAt && isRecent(now, *s.lastPayloadChangeAt, s.payloadChangeGraceInterval);
  if (leftDown && visualPayload && (pasteboardChanged || recentPayloadChange))
    s.payloadChangedDuringCurrentPress = true;

  if (pressEnded) {
    s.payloadChangedDuringCurrentPress = false;
    s.pointerlessPayloadDragActive = false;
    s.emptyPayloadTicks = 0;
  }

  // The verdict.
  bool shouldBeActive = false;
  std::string reason;
  if (leftDown && s.payloadChangedDuringCurrentPress) {
    if (visualPayload) {
      shouldBeActive = true;
      reason = "left-button-pasteboard";
      s.emptyPayloadTicks = 0;
    } else if (s.active) {
      s.emptyPayloadTicks += 1;
      shouldBeActive = s.emptyPayloadTicks < 4;
    }
  }
  if (!shouldBeActive && !leftDown && s.pointerlessPayloadDragActive && visualPayload) {
    const bool recentPasteboard =
        s.lastPayloadChangeAt && isRecent(now, *s.lastPayloadChangeAt, s.pointerlessPayloadGraceInterval);
    const bool recentMove = isRecent(now, s.lastPointerMoveAt, s.pointerlessMoveGraceInterval);
    if (recentPasteboard || recentMove) {
      shouldBeActive = true;
      reason = recentPasteboard ? "pointerless-pasteboard" : "pointerless-move";
    } else {
      s.pointerlessPayloadDragActive = false;
    }
  }

  if (shouldBeActive != s.active) {
    s.active = shouldBeActive;
    if (s.active)
      emitPhase(out, "active", reason);
    else
      emitPhase(out, "inactive", "inactive");
  }

  const bool fast = leftDown || s.active || s.pointerlessPayloadDragActive ||
                    (s.lastPayloadChangeAt && isRecent(now, *s.lastPayloadChangeAt, s.pointerlessPayloadGraceInterval));
  s.pollInterval = fast ? s.activePollInterval : s.idlePollInterval;
}

}  // namespace dragmonitor
