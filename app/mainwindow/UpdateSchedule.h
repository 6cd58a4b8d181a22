// Bookkeeping of the automatic update schedule, run when the main window first shows: counts the
// distinct days on which the program was started and says when the scheduled check is due.
#pragma once

#include <QDate>
#include <QString>

class TIniFile;

// Days between checks for an item of the interval box: 0 "Every Day", 1 "Every Week", else a month.
int UpdatePeriodDays(int intervalItem);
QString DateText(const QDate& date);  // "YYYY-MM-DD"

struct TScheduleResult {
    int count = 0;            // Date_count after this start
    bool periodReached = false;
    bool runCheck = false;    // period reached and automatic checks are on
};

// Counts today in Date/Date_count of setup (interval from Autoupdate, check box from Update) and
// resets the count when the period is reached. Writes only what changed.
TScheduleResult CountDayOfUse(const TIniFile& setup, const QDate& today);
