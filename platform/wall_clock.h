#pragma once
#include <cstdint>

namespace platform {

// The calendar clock behind time stamps such as "capturedAt".
class WallClock {
 public:
  virtual ~WallClock() = default;
  // Whole seconds since 1970-01-01T00:00:00Z (fractions cut off).
  virtual std::int64_t currentUnixTime() = 0;
};

}  // namespace platform
