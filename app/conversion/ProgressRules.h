// Decisions of the progress window that need no window: label shortening, time texts, the
// remaining-time estimate, gauge percentages, the preview fit and the tray hint.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Longest label before shortening; a shortened label may end with "..".
constexpr int LabelLimit = 63;

// "Current Clip [n/total]: " followed by the output file.
QString CurrentClipPrefix(int number, int total);

// Shortens prefix + path for Label1 and the tray hint: folders nearest the file name give way to
// one ".." folder, one per round, until the text fits; then it is cut at LabelLimit with "..".
// Only separators inside path count, so the "/" of "[1/3]" is never taken for a folder.
QString ShortenLabel(const QString& prefix, const QString& path, QChar separator = QLatin1Char('/'));

// "hh:mm:ss" of a microsecond count; hours are not limited to 24.
QString TimeText(int64_t microseconds);
inline const QString UnknownTimeText = QStringLiteral("??:??:??");

// Per-cent of a task, nearest with halves to even; -1 when the total is unknown.
int TaskPercent(int64_t timeDone, int64_t timeTotal);
// Per-cent of a round whose tasks stand at these per-cents (-1, not started or unknown, counts as
// 0), whether they run one after another or side by side.
int RoundPercent(const std::vector<int>& taskPercents);

// Remaining time after elapsedUs with the total gauge at value: d = 100 - value; the estimate
// d / value * elapsed, or -1 when it cannot be given (value 0 or a result out of range). With
// d <= 0 the previous estimate stays.
int64_t RemainingEstimate(int totalValue, int64_t elapsedUs, int64_t previousUs);
// Label7's text for an estimate.
QString RemainingText(int64_t remainingUs);

// "Converting" followed by ".", "..", "..." or nothing for dot count 1..4.
QString ConvertingText(int dotCount);
// Whether the gauge still shows the animation, i.e. no progress of the task has come yet.
bool GaugeAnimates(const QString& gaugeText);

// The tray's hint while a batch runs.
QString TrayHintText(const QString& label, const QString& elapsed, const QString& remaining, int totalPercent);
