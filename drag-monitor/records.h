#pragma once
// The four records glidewatch writes, one compact JSON line each, and the wheel handler.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drag_monitor_platform.h"
#include "platform/json.h"
#include "platform/line_output.h"

namespace dragmonitor {

void emitPhase(platform::LineOutput& out, std::string phase, std::string reason = "");
void emitPayload(platform::LineOutput& out, platform::Json payload);
void emitMouseLeft(platform::LineOutput& out, bool down);
void emitDragWheel(platform::LineOutput& out, double delta);

// The payload written, without reading the pasteboard, for a creative application's own drag.
platform::Json minimalPayload(const std::vector<std::string>& types, std::int64_t changeCount,
                              std::int64_t capturedAtUnixTime);

// Turns one scroll-wheel event into a wheel record while a session is active.
void handleScrollWheel(platform::LineOutput& out, bool active, const platform::ScrollWheelEvent& event);

}  // namespace dragmonitor
