/*
 * Converts between Unix time, UTC calendar fields and RFC 3339 text. Parsing runs through one
 * strict reader that yields whole seconds plus nanoseconds, which the public functions then narrow
 * to milliseconds or to a system clock time. Formatting goes the other way, from a count to
 * calendar fields to fixed-position text. Seconds are rounded down on both paths, so the part
 * below a second is never negative, even before 1970. Bad input gives an empty optional, while a
 * millisecond count out of range formats as the epoch.
 */
#include "kavri/core/time/time.hpp"

#include "kavri/support/clock.hpp"

namespace kavri::core {
namespace {

constexpr std::int64_t kMinSeconds = -377'705'116'800;  // -9999-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253'402'300'799;   // 9999-12-31T23:59:59Z
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Plain division rounds toward zero, so one is subtracted when there is a remainder and the signs
// differ: floor_div(-1, 1000) is -1, not 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count toward the previous year, which puts the leap day at the very end
  // of the counted year.
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February month 11. Adding -3 to an unsigned month wraps around and
  // still gives the right small number.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the counted year is 1969, so era is 4 and doe is 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned char days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must lie in 1 to 12, as it indexes the table unchecked; the parser tests the month first.
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Needs a value below 100, since a larger one would put a non-digit in the first place.
inline void put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// Reads exactly `n` ASCII digits at `p`.
inline bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    // A character below '0' wraps to a huge unsigned value, so the single test against 9 rejects
    // both sides.
    const unsigned d = static_cast<unsigned char>(s[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

UtcDateTime utc_from_unix(std::int64_t seconds, std::uint32_t nanos) {
  const std::int64_t days = floor_div(seconds, 86'400);
  // Because the days are rounded down, this stays within 0 to 86399. Second -1 is day -1 with
  // 86399 left, which is 23:59:59.
  const auto secs_of_day = static_cast<unsigned>(seconds - days * 86'400);
  // H. Hinnant's civil_from_days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  // `mp` counts from March, so 0 is month 3 and 10 is month 1; the next line gives January and
  // February their calendar year back.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  UtcDateTime t;
  t.year = static_cast<std::int32_t>(year);
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(secs_of_day / 3600);
  t.minute = static_cast<std::uint8_t>(secs_of_day / 60 % 60);
  t.second = static_cast<std::uint8_t>(secs_of_day % 60);
  t.nanosecond = nanos;
  return t;
}

std::string format_iso_millis(const UtcDateTime& t) {
  // Room for 24 characters and a minus sign, with no terminator. Years must fit four digits, as
  // higher ones would be cut by the modulo.
  char buf[25];
  char* p = buf;
  unsigned year;
  if (t.year < 0) {
    *p++ = '-';
    year = static_cast<unsigned>(-t.year);
  } else {
    year = static_cast<unsigned>(t.year);
  }
  put2(p, year / 100 % 100);
  put2(p + 2, year % 100);
  p[4] = '-';
  put2(p + 5, t.month);
  p[7] = '-';
  put2(p + 8, t.day);
  p[10] = 'T';
  put2(p + 11, t.hour);
  p[13] = ':';
  put2(p + 14, t.minute);
  p[16] = ':';
  put2(p + 17, t.second);
  p[19] = '.';
  // Truncated, not rounded, so 999,999,999 nanoseconds show as .999 and never carry into the next
  // second.
  const unsigned ms = t.nanosecond / 1'000'000 % 1000;
  p[20] = static_cast<char>('0' + ms / 100);
  put2(p + 21, ms % 100);
  p[23] = 'Z';
  return std::string(buf, static_cast<std::size_t>(p + 24 - buf));
}

std::string format_ms(std::int64_t unix_millis) {
  const std::int64_t seconds = floor_div(unix_millis, 1000);
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return "1970-01-01T00:00:00.000Z";
  // The rounded-down second leaves a remainder of 0 to 999: -1 ms is second -1 plus 999 ms,
  // printed as 1969-12-31T23:59:59.999Z.
  const auto nanos = static_cast<std::uint32_t>((unix_millis - seconds * 1000) * 1'000'000);
  return format_iso_millis(utc_from_unix(seconds, nanos));
}

namespace {

// An RFC 3339 date-time as whole Unix seconds (floor) and the nanoseconds past them.
struct UnixInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};

std::optional<UnixInstant> parse_rfc3339(std::string_view s) {
  unsigned year, month, day, hour, minute, second;
  // Here and below the length is tested before a character is read, so short input ends in nullopt
  // and not in a read past the end.
  if (!digits(s, 0, 4, year) || s.size() < 5 || s[4] != '-') return std::nullopt;
  if (!digits(s, 5, 2, month) || month < 1 || month > 12 || s.size() < 8 || s[7] != '-') return std::nullopt;
  if (!digits(s, 8, 2, day) || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (s.size() < 11) return std::nullopt;  // position 10 is the separator: any single byte
  if (!digits(s, 11, 2, hour) || hour > 23 || s.size() < 14 || s[13] != ':') return std::nullopt;
  if (!digits(s, 14, 2, minute) || minute > 59 || s.size() < 17 || s[16] != ':') return std::nullopt;
  if (!digits(s, 17, 2, second) || second > 60) return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // The first fraction digit is worth 100,000,000 ns, so ".5" gives 500,000,000.
    std::uint32_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;  // after nine digits the scale is 0: further digits are read and ignored
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    unsigned oh, om;
    if (!digits(s, pos + 1, 2, oh) || oh > 23 || pos + 3 >= s.size() || s[pos + 3] != ':') return std::nullopt;
    if (!digits(s, pos + 4, 2, om) || om > 59) return std::nullopt;
    // "+02:00" gives 7200, which is subtracted below, because local time runs ahead of UTC by that
    // much.
    offset_seconds = static_cast<std::int64_t>(oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const bool leap_second = second == 60;
  // Second 60 is counted as 59, so the instant stays on the day that the check below examines.
  // That check works in UTC, after the offset: 15:59:60-08:00 on 31 December passes as 23:59:60.
  std::int64_t seconds = days_from_civil(year, month, day) * 86'400 + hour * 3600 + minute * 60 +
                         (leap_second ? 59 : second) - offset_seconds;
  if (leap_second) {
    // Only 23:59:60 UTC on the last day of a month names a real leap second.
    const UtcDateTime utc = utc_from_unix(seconds, 0);
    if (utc.hour != 23 || utc.minute != 59 || utc.day != days_in_month(utc.year, utc.month)) return std::nullopt;
    // Replaces any fraction read earlier, so every leap second maps to the last nanosecond before
    // midnight.
    nanos = kNanosPerSecond - 1;
  }
  return UnixInstant{seconds, nanos};
}

}  // namespace

std::optional<std::int64_t> parse_timestamp_ms(std::string_view s) {
  const auto instant = parse_rfc3339(s);
  if (!instant) return std::nullopt;
  const auto [seconds, nanos] = *instant;
  // Nanoseconds divided by 1e6, truncated toward zero, without forming the nanosecond count (which would
  // overflow 64 bits for most of the years 0 to 9999).
  if (seconds >= 0) return seconds * 1000 + nanos / 1'000'000;
  // Before 1970 the nanoseconds are rounded up, which moves the sum toward zero: second -1 with
  // 999,500,000 ns is -1000 + 1000, so 0.
  return seconds * 1000 + (nanos + 999'999) / 1'000'000;
}

std::optional<std::chrono::system_clock::time_point> parse_system_time(std::string_view s) {
  const auto instant = parse_rfc3339(s);
  if (!instant) return std::nullopt;
  using Clock = std::chrono::system_clock;
  using Seconds = std::chrono::duration<std::int64_t>;
  // The clock's own range (about 1678 to 2262 with nanosecond ticks): anything outside cannot be represented.
  constexpr auto kFirst = std::chrono::floor<Seconds>(Clock::time_point::min().time_since_epoch()).count() + 1;
  // Both bounds sit one second inside the clock's range, so adding the nanoseconds below cannot
  // overflow.
  constexpr auto kLast = std::chrono::floor<Seconds>(Clock::time_point::max().time_since_epoch()).count() - 1;
  if (instant->seconds < kFirst || instant->seconds > kLast) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Seconds(instant->seconds)) +
                           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(instant->nanos)));
}

std::int64_t now_ms() {
  const std::int64_t nanos = support::default_clock().now_unix_nanos();
  // A clock set before 1970 reads as 0 here, whereas now_iso formats such a time as it is.
  return nanos < 0 ? 0 : nanos / 1'000'000;
}

std::string now_iso() {
  const std::int64_t nanos = support::default_clock().now_unix_nanos();
  const std::int64_t seconds = floor_div(nanos, kNanosPerSecond);
  return format_iso_millis(utc_from_unix(seconds, static_cast<std::uint32_t>(nanos - seconds * kNanosPerSecond)));
}

}  // namespace kavri::core
