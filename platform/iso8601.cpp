/*
 * Converts between Unix seconds and the fixed UTC text "YYYY-MM-DDTHH:MM:SSZ" with the chrono
 * calendar types. Formatting splits an instant into a day and a time of day. Parsing checks every
 * separator and digit before it rebuilds the day count.
 */
#include "platform/iso8601.h"

#include <chrono>
#include <cstdio>

namespace platform {

std::string formatISO8601(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixSeconds}};
  // floor rounds toward the past, so -1 becomes day 1969-12-31 with time 23:59:59 rather than a
  // negative time of day.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  // Room for every value the fields' types can hold, so that no compiler sees a cut.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buffer;
}

std::optional<std::int64_t> parseISO8601(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t length) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
            s = number(17, 2);
  // Only the ranges are checked here; a date such as 2023-02-30 passes and is refused by ok()
  // below. Seconds stop at 59, so a leap second is refused.
  if (y < 0 || mo < 1 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const sys_days days{ymd};
  // Example: 1970-01-02T00:00:01Z gives 1 day, so 1 * 86400 + 1 = 86401.
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + h * 3600 + mi * 60 + s;
}

}  // namespace platform
