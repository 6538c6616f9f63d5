#include "platform/x11/x11_clock.h"

#include <time.h>

namespace platform::x11 {

std::int64_t monotonicMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace platform::x11
