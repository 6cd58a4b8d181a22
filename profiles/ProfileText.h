// Small text rules shared by the profile code: value lists, number texts in the user's number
// settings, and the size estimate.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The user's number settings without digit grouping (numbers in boxes and files are never grouped).
QLocale NumberLocale();

// Splits a comma-separated value list: blanks and control characters around an item are skipped,
// blanks inside belong to it, an item starting with a double quote is a quoted text (a doubled
// quote stands for one quote), a comma at the very end adds an empty last item, an empty (or
// blank) text gives no items.
QStringList SplitListText(const QString& text);

// Shortest general form with up to 15 significant digits, no trailing zeros: 25, 29.97, 23.976.
QString ShortFloatText(double value, const QLocale& locale = NumberLocale());

// Whole decimal number with optional surrounding blanks; nothing when the text is not one.
std::optional<qint64> ParseInteger(const QString& text);
// Decimal number written with a dot (the lists' fixed form) or the locale's decimal separator,
// never with grouping marks; nothing when it is not one.
std::optional<double> ParseNumber(const QString& text, const QLocale& locale = NumberLocale());

// "Estimated Size" of an entry: duration in microseconds, bit rates in bit/s -> "4.80 MB";
// "N/A" when the file has no known duration (negative, or the no-time value) or a rate is unknown.
QString EstimateSize(qint64 durationUs, qint64 audioBitrate, qint64 videoBitrate,
                     const QLocale& locale = NumberLocale());
