#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/textprotocols/DateTime.h"

TEST(TextDateTime, EpochIsZeroTicksAndClearReads1601)
{
    CDateTime t(1601, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(t.GetStatus(), CDateTime::Valid);
    EXPECT_EQ(t.GetTicks(), 0);
    CDateTime cleared(2020, 5, 5, 1, 1, 1, 1);
    cleared.Clear();
    EXPECT_EQ(cleared.GetYear(), 1601);
    EXPECT_EQ(cleared.GetMonth(), 1);
    EXPECT_EQ(cleared.GetDayOfWeek(), 2);  // a Monday
}

TEST(TextDateTime, LeapDayReadsBack)
{
    CDateTime t(2024, 2, 29, 12, 30, 15, 250);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetYear(), 2024);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 29);
    EXPECT_EQ(t.GetHour(), 12);
    EXPECT_EQ(t.GetMinute(), 30);
    EXPECT_EQ(t.GetSecond(), 15);
    EXPECT_EQ(t.GetMillisecond(), 250);
    EXPECT_EQ(t.GetDayOfYear(), 60);
    EXPECT_EQ(t.GetDayOfWeek(), 5);  // Thursday
    ST_Rp_DataTime dt;
    ASSERT_TRUE(t.ToDataTime(&dt));
    EXPECT_EQ(dt.year, 2024);
    EXPECT_EQ(dt.day, 29);
    CDateTime back;
    ASSERT_TRUE(back.FromDataTime(dt));
    EXPECT_EQ(back.GetTicks(), t.GetTicks());
}

TEST(TextDateTime, FieldValidationAndCarries)
{
    struct Row {
        const char* name;
        int year;
        unsigned month, day;
        bool ok;
    } rows[] = {
        {"month 13", 2020, 13, 1, false},
        {"month 0", 2020, 0, 1, false},
        {"year 30000", 30000, 1, 1, false},
        {"year -20000", -20000, 1, 1, true},
        {"year -29000 does not fit the ticks", -29000, 1, 1, false},
        {"year 29000", 29000, 12, 31, true},
        {"day 32 of January", 2023, 1, 32, true},
    };
    for (const Row& row : rows) {
        CDateTime t;
        t.SetDateTime(1999, 1, 1, 0, 0, 0, 0, 0);
        const int64_t before = t.GetTicks();
        EXPECT_EQ(t.SetDateTime(row.year, row.month, row.day, 0, 0, 0, 0, 0), row.ok) << row.name;
        EXPECT_EQ(t.GetStatus(), row.ok ? CDateTime::Valid : CDateTime::Invalid) << row.name;
        if (!row.ok) {
            EXPECT_EQ(t.GetTicks(), before) << row.name;
            EXPECT_EQ(t.GetYear(), -1) << row.name;
            ST_Rp_DataTime dt;
            EXPECT_FALSE(t.ToDataTime(&dt)) << row.name;
            EXPECT_THROW(t.ToDataTimeValue(), std::runtime_error) << row.name;
        }
    }
    CDateTime overflow(2023, 1, 32, 0, 0, 0, 0);
    EXPECT_EQ(overflow.GetMonth(), 2);
    EXPECT_EQ(overflow.GetDay(), 1);
    CDateTime hours(2023, 12, 31, 25, 0, 0, 0);  // hours carry into the next year
    EXPECT_EQ(hours.GetYear(), 2024);
    EXPECT_EQ(hours.GetHour(), 1);
}

TEST(TextDateTime, NanosecondRounding)
{
    CDateTime base(2000, 1, 1, 0, 0, 0, 0, 0, 0);
    CDateTime n149(2000, 1, 1, 0, 0, 0, 0, 0, 149);
    CDateTime n150(2000, 1, 1, 0, 0, 0, 0, 0, 150);
    CDateTime n999(2000, 1, 1, 0, 0, 0, 0, 0, 999);  // rounds into the next microsecond
    EXPECT_EQ(n149.GetTicks() - base.GetTicks(), 1);
    EXPECT_EQ(n150.GetTicks() - base.GetTicks(), 2);
    EXPECT_EQ(n999.GetTicks() - base.GetTicks(), 10);
    EXPECT_EQ(n150.GetNanosecond(), 200);
}

TEST(TextDateTime, SpansAndStatusRules)
{
    CDateTime a(2022, 6, 1, 10, 0, 0, 0);
    CDateTime b(2022, 6, 1, 10, 1, 30, 500);
    CDateTimeSpan d = b - a;
    EXPECT_EQ(d.GetTotalSeconds(), 90);
    EXPECT_EQ(d.GetTotalMilliseconds(), 90500);
    EXPECT_EQ((a - b).GetTotalSeconds(), -90);  // truncated toward zero

    CDateTimeSpan span(1, 2, 3, 4, 5, 6, 0);
    EXPECT_EQ(span.GetTicks(), ((86400LL + 7200 + 180 + 4) * 1000 + 5) * 10000 + 60);
    CDateTimeSpan negative(0, 0, 0, 0, 0, 0, -150);
    EXPECT_EQ(negative.GetTicks(), -2);
    EXPECT_EQ((a + CDateTimeSpan(0, 0, 1, 30, 500, 0, 0)).GetTicks(), b.GetTicks());

    CDateTime invalid;
    invalid.SetDateTime(2020, 13, 1, 0, 0, 0, 0, 0);
    CDateTime null = CDateTime::FromTicks(0, CDateTime::Null);
    EXPECT_EQ((null + span).GetStatus(), CDateTime::Null);
    EXPECT_EQ((invalid + span).GetStatus(), CDateTime::Invalid);
    EXPECT_EQ((invalid - null).GetStatus(), CDateTime::Null);
    EXPECT_EQ((invalid + span).GetTicks(), 0);
    CDateTimeSpan invalidSpan = invalid - a;
    EXPECT_THROW((void)(invalidSpan < span), std::runtime_error);
    EXPECT_TRUE(span <= span);
    EXPECT_TRUE(negative < span);
}

TEST(TextDateTime, NowIsValidAndRecent)
{
    CDateTime now = CDateTime::Now();
    ASSERT_TRUE(now.IsValid());
    EXPECT_GE(now.GetYear(), 2020);
}
