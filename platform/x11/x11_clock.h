#pragma once
// The clock every X11 deadline is measured on.
#include <cstdint>

namespace platform::x11 {

// CLOCK_MONOTONIC in whole microseconds.
std::int64_t monotonicMicroseconds();

}  // namespace platform::x11
