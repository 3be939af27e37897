#include <gtest/gtest.h>

#include "core/base/util.hpp"

using namespace trelvan;

TEST(TimestampWithoutSeconds, StartOfTheMinute) {
    struct Case {
        int64_t secs;
        uint32_t nanos;
        int64_t minute;
    };
    const Case cases[] = {
        {0, 0, 0},        {59, 999999999, 0}, {60, 0, 60},        {1714557659, 5, 1714557600},
        {-1, 0, -60},     {-60, 0, -60},      {-61, 500, -120},   {-59, 999999999, -60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        const DateTime dt = util::timestamp_without_seconds(DateTime{c.secs, c.nanos});
        EXPECT_EQ(dt.secs, c.minute);
        EXPECT_EQ(dt.nanos, 0u);
        EXPECT_EQ(util::minute_bucket(DateTime{c.secs, c.nanos}), c.minute);
    }
    const DateTime leap = *DateTime::parse_rfc3339("2016-12-31T23:59:60.5Z");
    EXPECT_EQ(util::timestamp_without_seconds(leap).to_rfc3339(), "2016-12-31T23:59:00.000000000Z");
}

TEST(DatetimeFromTimestamp, WholeSecondsInsideTheRange) {
    auto epoch = util::datetime_from_timestamp(0);
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->to_rfc3339(), "1970-01-01T00:00:00.000000000Z");
    auto minute = util::datetime_from_timestamp(1714557600);
    ASSERT_TRUE(minute);
    EXPECT_EQ(minute->format("%H:%M:%S"), "10:00:00");
    EXPECT_EQ(minute->nanos, 0u);
    EXPECT_EQ(util::datetime_from_timestamp(-86400)->format("%F"), "1969-12-31");

    EXPECT_TRUE(util::datetime_from_timestamp(DateTime::kMaxSecs));
    EXPECT_TRUE(util::datetime_from_timestamp(DateTime::kMinSecs));
    EXPECT_FALSE(util::datetime_from_timestamp(DateTime::kMaxSecs + 1));
    EXPECT_FALSE(util::datetime_from_timestamp(DateTime::kMinSecs - 1));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MAX));
    EXPECT_FALSE(util::datetime_from_timestamp(INT64_MIN));
}

TEST(DateTimeFormat, FractionDigits) {
    const DateTime dt = *DateTime::parse_rfc3339("2024-05-01T10:02:03.012345678Z");
    EXPECT_EQ(dt.format("%.3f"), ".012");
    EXPECT_EQ(dt.format("%.6f"), ".012345");
    EXPECT_EQ(dt.format("%.9f"), ".012345678");
    EXPECT_EQ(dt.format("%S%.3f!"), "03.012!");
    EXPECT_EQ(dt.format("%.4f"), "%.4f");
    EXPECT_EQ((DateTime{0, 0}.format("%.3f")), ".000");
}
