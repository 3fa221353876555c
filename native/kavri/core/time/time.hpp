// Timestamps. The one text form of a point in time is `IsoDateTime`: "YYYY-MM-DDTHH:MM:SS.mmmZ", always UTC,
// 24 characters for the years 0 to 9999 (a year before 0 as "-0001"), so texts compare in time order byte
// by byte. Unix milliseconds are a signed count since 1970-01-01T00:00:00.000Z.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::core {

// A UTC calendar date and time (proleptic Gregorian, no leap seconds).
struct UtcDateTime {
  std::int32_t year = 1970;  // -9999 to 9999
  std::uint8_t month = 1;    // 1-12
  std::uint8_t day = 1;      // 1-31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;  // 0-999,999,999

  friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
};

// The calendar date and time of a Unix instant (seconds floor, 0 <= nanos < 1e9). Valid for any seconds
// whose year lies in -9999..9999.
UtcDateTime utc_from_unix(std::int64_t seconds, std::uint32_t nanos);

// The IsoDateTime text; the milliseconds are the nanoseconds cut off, never rounded.
std::string format_iso_millis(const UtcDateTime& time);

// The IsoDateTime text of Unix milliseconds. Values whose year lies outside -9999..9999 give the text of
// Unix time 0, "1970-01-01T00:00:00.000Z".
std::string format_ms(std::int64_t unix_millis);

// Unix milliseconds of an RFC 3339 date-time ("2024-05-01T10:00:00.123Z", "2024-05-01 12:00:00+02:00"),
// truncated toward zero; nothing for any other text. A leap second 23:59:60 (UTC, last day of a month)
// reads as 23:59:59.999999999.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

// The same date-time as a point on the system clock, to the clock's own precision; nothing for other text and
// for instants outside the clock's range.
std::optional<std::chrono::system_clock::time_point> parse_system_time(std::string_view text);

// The current time as Unix milliseconds, 0 when the clock lies before 1970 (reads support::default_clock()).
std::int64_t now_ms();
// The current time as IsoDateTime text.
std::string now_iso();

}  // namespace kavri::core
