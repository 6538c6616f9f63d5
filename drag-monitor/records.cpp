#include "drag-monitor/records.h"

#include <cmath>

#include "platform/iso8601.h"

namespace dragmonitor {
namespace {

// Records that cannot be written are dropped without a word: the stream goes on.
void writeRecord(platform::LineOutput& out, const platform::Json& record) {
  if (auto text = platform::serializeJSON(record)) out.writeLine(*text);
}

}  // namespace

void emitPhase(platform::LineOutput& out, std::string phase, std::string reason) {
  platform::Json record = {{"phase", std::move(phase)}};
  if (!reason.empty()) record["reason"] = std::move(reason);
  writeRecord(out, record);
}

void emitPayload(platform::LineOutput& out, platform::Json payload) {
  platform::Json record = platform::Json::object();
  record["payload"] = std::move(payload);
  // serializeJSON refuses exactly what is not a valid JSON object (non-UTF-8 text, non-finite
  // numbers, null), so the validity check and the serialisation are one step.
  writeRecord(out, record);
}

void emitMouseLeft(platform::LineOutput& out, bool down) { writeRecord(out, {{"mouseLeftDown", down}}); }

void emitDragWheel(platform::LineOutput& out, double delta) { writeRecord(out, {{"wheelDeltaY", delta}}); }

platform::Json minimalPayload(const std::vector<std::string>& types, std::int64_t changeCount,
                              std::int64_t capturedAtUnixTime) {
  platform::Json payload = platform::Json::object();
  payload["types"] = types;
  payload["changeCount"] = changeCount;
  payload["capturedAt"] = platform::formatISO8601(capturedAtUnixTime);
  return payload;
}

void handleScrollWheel(platform::LineOutput& out, bool active, const platform::ScrollWheelEvent& event) {
  if (!active) return;
  const double scale = event.hasPreciseScrollingDeltas ? 1.0 : 40.0;
  const double value = -(event.scrollingDeltaY * scale);
  // NaN fails the comparison; an infinite value is refused by the writer.
  if (std::fabs(value) >= 0.1) emitDragWheel(out, value);
}

}  // namespace dragmonitor
