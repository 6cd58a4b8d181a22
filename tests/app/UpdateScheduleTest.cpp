// Update schedule: distinct days of use counted in "Setup.ini" and the check falling due.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "IniFile.h"
#include "UpdateSchedule.h"

namespace {

// The tests feed CountDayOfUse chosen dates instead of the real one and check both its result and
// what it stored in Setup.ini. A new date raises the stored count, a repeated one leaves it, and
// reaching the period sets it back to 0. Whether a check then runs depends on a separate switch.
// Every test gets a new fixture and so starts without a file.
class UpdateScheduleTest : public ::testing::Test {
protected:
    // Must stay declared before setup, whose path is taken from it during construction.
    QTemporaryDir dir;
    TIniFile setup{dir.filePath("Setup.ini"), QLocale::c()};
    const QDate day1{2026, 3, 1};
};

TEST_F(UpdateScheduleTest, FirstStartWithoutSetupIniCountsToday)
{
    const TScheduleResult result = CountDayOfUse(setup, day1);
    EXPECT_EQ(setup.Read(SetupKeys::Date), "2026-03-01");
    EXPECT_EQ(setup.Read(SetupKeys::Date_count), 1);
    EXPECT_FALSE(result.runCheck);
}

TEST_F(UpdateScheduleTest, SeveralStartsOnOneDayCountOnce)
{
    for (int start = 0; start < 4; ++start)
        CountDayOfUse(setup, day1);
    EXPECT_EQ(setup.Read(SetupKeys::Date_count), 1);
    CountDayOfUse(setup, day1.addDays(1));
    CountDayOfUse(setup, day1.addDays(1));
    EXPECT_EQ(setup.Read(SetupKeys::Date_count), 2);
}

TEST_F(UpdateScheduleTest, CheckFallsDueOnTheDayThePeriodIsReached)
{
    struct Case {
        const char* autoupdate;  // as stored; absent = nullptr
        const char* update;
        int dueOnDay;            // the n-th distinct day of use
        bool runCheck;
    };
    const Case cases[] = {
        {nullptr, nullptr, 7, true},   // defaults: every week, checks on
        {"0", "1", 1, true},
        {"1", "1", 7, true},
        {"2", "1", 30, true},
        {"9", "1", 30, true},          // unknown item: a month
        {"garbage", "1", 7, true},     // unreadable: the default week
        {"0", "0", 1, false},          // period reached, but checks are off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoupdate ? c.autoupdate : "default");
        // Without this, the count, date and settings of the case before would shift the due day.
        QFile::remove(setup.Path());
        if (c.autoupdate)
            setup.WriteString("Setup", "Autoupdate", c.autoupdate);
        if (c.update)
            setup.WriteString("Setup", "Update", c.update);
        int due = 0;
        // One day more than the longest period, 30. If nothing falls due, due stays 0 and the last
        // comparison fails.
        for (int day = 1; day <= 31 && due == 0; ++day) {
            // The days lie two apart, so the 7th day of use is 13 March: days of use count, not
            // calendar days.
            const TScheduleResult result = CountDayOfUse(setup, day1.addDays((day - 1) * 2));
            CountDayOfUse(setup, day1.addDays((day - 1) * 2));  // a second start the same day
            if (result.periodReached) {
                due = day;
                EXPECT_EQ(result.runCheck, c.runCheck);
                EXPECT_EQ(setup.Read(SetupKeys::Date_count), 0);
            } else {
                EXPECT_EQ(setup.Read(SetupKeys::Date_count), day);
            }
        }
        EXPECT_EQ(due, c.dueOnDay);
    }
}

TEST_F(UpdateScheduleTest, CountStartsAgainAfterTheCheck)
{
    // Item 0 means a period of one day, so each new date is due at once, while the stored date
    // keeps a second start that day from checking again.
    setup.WriteInteger("Setup", "Autoupdate", 0);
    EXPECT_TRUE(CountDayOfUse(setup, day1).runCheck);
    EXPECT_FALSE(CountDayOfUse(setup, day1).runCheck);
    EXPECT_TRUE(CountDayOfUse(setup, day1.addDays(1)).runCheck);
}

TEST_F(UpdateScheduleTest, UnwritableSetupDoesNotStopTheStart)
{
    // Setup.ini becomes a plain file below, so no folder can exist beneath it and writing fails
    // even for root. The count of 1 is still returned.
    const TIniFile blocked(dir.filePath("Setup.ini/none/Setup.ini"), QLocale::c());
    QFile file(dir.filePath("Setup.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const TScheduleResult result = CountDayOfUse(blocked, day1);
    EXPECT_EQ(result.count, 1);
    EXPECT_FALSE(result.periodReached);
}

}  // namespace
