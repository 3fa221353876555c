#include "kavri/core/time/time.hpp"

#include <gtest/gtest.h>

#include "kavri/support/clock.hpp"

namespace kavri::core {
namespace {

constexpr std::int64_t kMaxMs = 253'402'300'799'999;    // 9999-12-31T23:59:59.999Z
constexpr std::int64_t kMinMs = -377'705'116'800'000;   // -9999-01-01T00:00:00.000Z
constexpr std::int64_t kYear0Ms = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z

TEST(FormatMs, WritesTheFixedTextAndFallsBackOutsideTheYears) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-1000, "1969-12-31T23:59:59.000Z"},
      {-1001, "1969-12-31T23:59:58.999Z"},
      {1'714'557'600'123, "2024-05-01T10:00:00.123Z"},
      {1'709'208'000'000, "2024-02-29T12:00:00.000Z"},
      {-60'836'381'632'911, "0042-03-04T05:06:07.089Z"},
      {-8'520'336'000'000, "1700-01-01T00:00:00.000Z"},
      {kYear0Ms, "0000-01-01T00:00:00.000Z"},
      {kYear0Ms - 1, "-0001-12-31T23:59:59.999Z"},
      {kMinMs, "-9999-01-01T00:00:00.000Z"},
      {kMaxMs, "9999-12-31T23:59:59.999Z"},
      {kMaxMs + 1, "1970-01-01T00:00:00.000Z"},
      {kMinMs - 1, "1970-01-01T00:00:00.000Z"},
      {INT64_MIN, "1970-01-01T00:00:00.000Z"},
      {INT64_MAX, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ms(c.ms), c.text) << c.ms;
}

TEST(FormatIsoMillis, CutsOffFinerPartsWithoutRounding) {
  EXPECT_EQ(format_iso_millis({.year = 2024, .month = 5, .day = 1, .hour = 23, .minute = 59, .second = 59,
                               .nanosecond = 999'999'999}),
            "2024-05-01T23:59:59.999Z");
  EXPECT_EQ(format_iso_millis({.year = -42, .month = 12, .day = 31, .nanosecond = 1'999'999}),
            "-0042-12-31T00:00:00.001Z");
}

TEST(ParseTimestampMs, AcceptsTheRfc3339DateTimeForms) {
  constexpr std::int64_t may1 = 1'714'557'600'123;
  struct Case {
    std::string_view text;
    std::int64_t ms;
  } cases[] = {
      {"2024-05-01T10:00:00.123Z", may1},
      {"2024-05-01t10:00:00.123z", may1},
      {"2024-05-01 10:00:00.123Z", may1},
      {"2024-05-01_10:00:00.123Z", may1},  // any single byte separates date and time
      {"2024-05-01T12:00:00.123+02:00", may1},
      {"2024-05-01T07:30:00.123-02:30", may1},
      {"2024-05-01T10:00:00.1234567891Z", may1},  // digits after the ninth are ignored
      {"2024-05-01T10:00:00.1239Z", may1},        // truncated, not rounded
      {"2024-05-01T10:00:00Z", may1 - 123},
      {"2024-02-29T12:00:00Z", 1'709'208'000'000},
      {"2000-02-29T00:00:00Z", 951'782'400'000},
      {"0042-03-04T05:06:07.089Z", -60'836'381'632'911},
      {"0000-01-01T00:00:00Z", kYear0Ms},
      {"0000-01-01T00:00:00+00:01", kYear0Ms - 60'000},  // lands before year 0
      {"9999-12-31T23:59:59.999Z", kMaxMs},
      {"9999-12-31T23:59:59.999-23:59", kMaxMs + 86'340'000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1969-12-31T23:59:59.9995Z", 0},  // toward zero: half a millisecond before the epoch is 0
      {"1969-12-31T23:59:58.0005Z", -1999},
      {"2016-12-31T23:59:60Z", 1'483'228'799'999},          // the last nanosecond of the day
      {"2016-12-31T23:59:60.5Z", 1'483'228'799'999},
      {"2017-01-01T00:59:60+01:00", 1'483'228'799'999},     // 23:59:60 once in UTC
      {"2016-06-30T23:59:60Z", 1'467'331'199'999},          // every month's end qualifies
      {"1969-12-31T23:59:60Z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp_ms(c.text), c.ms) << c.text;
}

TEST(ParseTimestampMs, RefusesEverythingElse) {
  const char* cases[] = {
      "",
      "2024-05-01",
      "2024-05-01T",
      "2024-05-01T10:00:00",         // no offset
      "2024-05-01T10:00:00.Z",       // empty fraction
      "2024-05-01T10:00:00.12a3Z",
      "2024-02-30T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "1900-02-29T00:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-13-10T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T10:60:00Z",
      "2024-05-01T10:00:61Z",
      " 2024-05-01T10:00:00Z",
      "2024-05-01T10:00:00Z ",
      "2024-05-01T10:00:00ZZ",
      "2024-05-01T10:00:00+0200",
      "2024-05-01T10:00:00+02",
      "2024-05-01T10:00:00+24:00",
      "2024-05-01T10:00:00+02:60",
      "2024-05-01T10:00:00 +02:00",
      "+2024-05-01T10:00:00Z",
      "-0001-12-31T23:59:59.999Z",   // the format writes years before 0, but RFC 3339 has none
      "24-05-01T10:00:00Z",
      "2024-5-01T10:00:00Z",
      "２024-05-01T10:00:00Z",        // only ASCII digits
      "2016-12-30T23:59:60Z",         // not the last day of the month
      "2016-12-31T22:59:60Z",         // not the last minute of the day
      "2016-12-31T23:59:60+01:00",    // 22:59:60 in UTC
      "2016-12-31T23:58:60Z",
  };
  for (const char* text : cases) EXPECT_EQ(parse_timestamp_ms(text), std::nullopt) << text;
}

TEST(ParseTimestampMs, ReadsBackEveryTextTheFormatWritesForYearsZeroTo9999) {
  // A stride that is not a multiple of a day, second or millisecond visits all fields across the years.
  constexpr std::int64_t stride = 3'155'760'000'013;
  for (std::int64_t ms = kYear0Ms; ms <= kMaxMs; ms += stride / 7) {
    const std::string text = format_ms(ms);
    ASSERT_EQ(parse_timestamp_ms(text), ms) << text;
  }
  for (const std::int64_t ms : {kYear0Ms, kMaxMs, std::int64_t{-1}, std::int64_t{0}}) {
    EXPECT_EQ(parse_timestamp_ms(format_ms(ms)), ms);
  }
}

TEST(ParseSystemTime, ReadsTheInstantToTheClocksPrecision) {
  using std::chrono::system_clock;
  const auto at = [](std::int64_t nanos) { return system_clock::time_point(std::chrono::nanoseconds(nanos)); };
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> instant;
  };
  const Case cases[] = {
      {"2026-01-01T10:00:00Z", at(1'767'261'600'000'000'000)},
      {"2026-01-01T11:00:00+01:00", at(1'767'261'600'000'000'000)},
      // finer than a millisecond: kept, not cut off
      {"2026-01-01T10:00:00.000500Z", at(1'767'261'600'000'500'000)},
      {"1969-12-31T23:59:59.5Z", at(-500'000'000)},
      {"yesterday", std::nullopt},
      // outside the clock's range (its ticks are nanoseconds): nothing rather than a wrapped instant
      {"1500-01-01T00:00:00Z", std::nullopt},
      {"2300-01-01T00:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_system_time(c.text), c.instant) << c.text;
}

TEST(Now, ReadsTheInjectedClock) {
  struct Case {
    std::int64_t nanos;
    std::int64_t ms;
    std::string_view iso;
  } cases[] = {
      {1'700'000'000'123'999'999, 1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {-1, 0, "1969-12-31T23:59:59.999Z"},  // before 1970: the count is 0, the text still tells the time
      {-86'400'000'000'001, 0, "1969-12-30T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    support::ManualClock clock(c.nanos);
    support::ScopedClock scope(clock);
    EXPECT_EQ(now_ms(), c.ms) << c.nanos;
    EXPECT_EQ(now_iso(), c.iso) << c.nanos;
  }
}

}  // namespace
}  // namespace kavri::core
