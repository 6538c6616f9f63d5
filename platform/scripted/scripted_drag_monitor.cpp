/*
 * Reads a drag scenario into a DragScenario and plays it back as a simulated platform driven by
 * wait(). A virtual clock in microseconds moves only when the program waits. Two cursors walk the
 * same ordered event list: nextWheel_ hands wheel events to the installed handler during a wait,
 * and nextState_ applies button, pointer and pasteboard changes once the clock reaches them. The
 * run ends when a wait would pass the until time or the output has closed.
 */
#include "platform/scripted/scripted_drag_monitor.h"

#include <cmath>

#include "platform/iso8601.h"
#include "platform/scripted/scenario_json.h"

namespace platform::scripted {
namespace {

Point asPoint(const Json& value, const std::string& where) {
  if (!value.is_array() || value.size() != 2) throw ScenarioError(where + ": expected [x, y]");
  return {asNumber(value[0], at(where, 0)), asNumber(value[1], at(where, 1))};
}

std::shared_ptr<const PasteboardContents> asPasteboard(const Json& value, const std::string& where) {
  return std::make_shared<const PasteboardContents>(parseDragPasteboard(value, where));
}

}  // namespace

DragScenario parseDragScenario(const Json& root) {
  requireObject(root, "");
  allowKeys(root, "", {"clock", "until", "start", "events"});
  DragScenario scenario;
  // Without a "clock" key, the clock starts at 2001-01-01T00:00:00Z.
  scenario.clock = *parseISO8601("2001-01-01T00:00:00Z");
  if (const Json* clock = member(root, "clock")) {
    auto parsed = parseISO8601(asString(*clock, "clock"));
    if (!parsed) throw ScenarioError("clock: expected a date of the form 2026-12-05T16:37:42Z");
    scenario.clock = *parsed;
  }
  const Json* until = member(root, "until");
  if (!until) throw ScenarioError("until: required");
  const double untilSeconds = asNumber(*until, "until");
  // Written as !(x >= 0) so that a NaN fails too. Example: 2.5 becomes 2500000 microseconds.
  if (!(untilSeconds >= 0) || untilSeconds > 1e9) throw ScenarioError("until: expected seconds from 0 to 1e9");
  scenario.until = toMicroseconds(untilSeconds);

  // Starts as empty contents, so the pasteboard always has a value even without "start".
  scenario.pasteboard = std::make_shared<const PasteboardContents>();
  if (const Json* start = member(root, "start")) {
    requireObject(*start, "start");
    allowKeys(*start, "start", {"leftDown", "pointer", "wheelMonitor", "pasteboard"});
    if (const Json* v = member(*start, "leftDown")) scenario.leftDown = asBool(*v, "start.leftDown");
    if (const Json* v = member(*start, "pointer")) scenario.pointer = asPoint(*v, "start.pointer");
    if (const Json* v = member(*start, "wheelMonitor")) scenario.wheelMonitor = asBool(*v, "start.wheelMonitor");
    if (const Json* v = member(*start, "pasteboard")) scenario.pasteboard = asPasteboard(*v, "start.pasteboard");
  }

  if (const Json* events = member(root, "events")) {
    if (!events->is_array()) throw ScenarioError("events: expected an array");
    // Equal times are allowed and keep their file order. A decrease fails.
    double previous = 0;
    for (std::size_t i = 0; i < events->size(); ++i) {
      const std::string where = at("events", i);
      const Json& e = (*events)[i];
      requireObject(e, where);
      allowKeys(e, where, {"at", "leftDown", "pointer", "pasteboard", "wheel"});
      DragEvent event;
      const Json* atValue = member(e, "at");
      if (!atValue) throw ScenarioError(where + ".at: required");
      const double seconds = asNumber(*atValue, where + ".at");
      // Times must be above 0; the state at time 0 comes from "start".
      if (!(seconds > 0) || seconds > 1e9) throw ScenarioError(where + ".at: expected seconds above 0");
      if (seconds < previous) throw ScenarioError(where + ".at: events out of order (earlier than the event before)");
      previous = seconds;
      event.at = toMicroseconds(seconds);
      if (const Json* v = member(e, "leftDown")) event.leftDown = asBool(*v, where + ".leftDown");
      if (const Json* v = member(e, "pointer")) event.pointer = asPoint(*v, where + ".pointer");
      if (const Json* v = member(e, "pasteboard")) event.pasteboard = asPasteboard(*v, where + ".pasteboard");
      if (const Json* v = member(e, "wheel")) {
        const std::string w = where + ".wheel";
        requireObject(*v, w);
        allowKeys(*v, w, {"deltaY", "precise"});
        ScrollWheelEvent wheel;
        const Json* delta = member(*v, "deltaY");
        if (!delta) throw ScenarioError(w + ".deltaY: required");
        wheel.scrollingDeltaY = asNumber(*delta, w + ".deltaY");
        if (const Json* precise = member(*v, "precise")) wheel.hasPreciseScrollingDeltas = asBool(*precise, w + ".precise");
        event.wheel = wheel;
      }
      // An event that changes nothing is refused.
      if (!event.leftDown && !event.pointer && !event.pasteboard && !event.wheel)
        throw ScenarioError(where + ": an event needs leftDown, pointer, pasteboard or wheel");
      scenario.events.push_back(std::move(event));
    }
  }
  return scenario;
}

// pasteboard_, leftDown_ and pointer_ read from scenario_ after the move into it, so scenario_
// must be declared before them.
ScriptedDragMonitorPlatform::ScriptedDragMonitorPlatform(DragScenario scenario, LineOutput& output)
    : scenario_(std::move(scenario)),
      output_(output),
      pasteboard_(scenario_.pasteboard),
      leftDown_(scenario_.leftDown),
      pointer_(scenario_.pointer) {}

// Division truncates toward zero, so a negative remainder steps down one more. Example: -1500000
// divides to -1, the remainder is -500000, so the result is -2; 2500000 gives 2.
std::int64_t ScriptedDragMonitorPlatform::currentUnixTime() {
  // Cut to whole seconds, also before the epoch.
  std::int64_t seconds = now_ / 1000000;
  if (now_ % 1000000 < 0) --seconds;
  return scenario_.clock + seconds;
}

// Without "wheelMonitor" in the scenario, no handler is kept and wheel events are never delivered.
std::unique_ptr<WheelMonitor> ScriptedDragMonitorPlatform::installWheelMonitor(ScrollWheelHandler handler) {
  if (!scenario_.wheelMonitor) return nullptr;
  handler_ = std::move(handler);
  return std::make_unique<WheelMonitor>();
}

// Returns false at once if the output has closed.
bool ScriptedDragMonitorPlatform::wait(double seconds) {
  if (output_.closed()) return false;
  const std::int64_t end = now_ + toMicroseconds(seconds);
  const std::int64_t last = std::min(end, scenario_.until);
  // Wheel events are handed over during the wait, in file order, up to the end of the run.
  while (nextWheel_ < scenario_.events.size() && scenario_.events[nextWheel_].at <= last) {
    const DragEvent& event = scenario_.events[nextWheel_++];
    // Every event up to the limit is consumed. Its wheel is delivered only if it lies after the
    // current clock and a handler is installed. Delivery happens before applyStateUpTo, so a
    // handler sees the state as it was when the wait began.
    if (event.wheel && event.at > now_ && handler_) handler_(*event.wheel);
  }
  // A wait that would pass until still delivers wheel events up to until, but leaves the clock
  // where it was.
  if (end > scenario_.until) return false;
  now_ = end;
  applyStateUpTo(now_);
  return true;
}

// Applies, in order, every event due by the given time. A field an event leaves out keeps its
// earlier state, and later events override earlier ones.
void ScriptedDragMonitorPlatform::applyStateUpTo(std::int64_t time) {
  while (nextState_ < scenario_.events.size() && scenario_.events[nextState_].at <= time) {
    const DragEvent& event = scenario_.events[nextState_++];
    if (event.leftDown) leftDown_ = *event.leftDown;
    if (event.pointer) pointer_ = *event.pointer;
    if (event.pasteboard) pasteboard_.replaceContents(event.pasteboard);
  }
}

}  // namespace platform::scripted
