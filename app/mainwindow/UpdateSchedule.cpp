// Update schedule bookkeeping over "Setup.ini".
#include "UpdateSchedule.h"

#include "IniFile.h"
#include "SettingKeys.h"

// Any item other than 0 and 1, negative ones included, means 30 days.
int UpdatePeriodDays(int intervalItem)
{
    switch (intervalItem) {
    case 0:
        return 1;
    case 1:
        return 7;
    default:
        return 30;
    }
}

QString DateText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// With a period of 7 and a stored count of 6, the first start on a new day makes 7, stores 0 and
// reports the period reached.
TScheduleResult CountDayOfUse(const TIniFile& setup, const QDate& today)
{
    const int period = UpdatePeriodDays(setup.Read(SetupKeys::Autoupdate));
    const QString todayText = DateText(today);
    TScheduleResult result;
    result.count = setup.Read(SetupKeys::Date_count);
    if (setup.Read(SetupKeys::Date) != todayText) {
        ++result.count;
        setup.Edit([&](TIniEditor& e) {
            e.Set(SetupKeys::Date_count, result.count);
            e.Set(SetupKeys::Date, todayText);
        });
    }
    // At or above, so a shortened interval takes effect even when the stored count already exceeds
    // it.
    if (result.count >= period) {
        result.count = 0;
        result.periodReached = true;
        setup.Write(SetupKeys::Date_count, 0);
        result.runCheck = setup.Read(SetupKeys::Update);
    }
    return result;
}
