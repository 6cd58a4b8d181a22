// Progress window decisions as plain functions.
#include "ProgressRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Turns progress numbers into the texts and percentages the progress window shows. The functions
// keep no state: what must carry over, such as the previous estimate, is passed in. A negative
// value stands for unknown, which RoundPercent counts as 0 and RemainingText shows as question
// marks.
QString CurrentClipPrefix(int number, int total)
{
    return QStringLiteral("Current Clip [%1/%2]: ").arg(number).arg(total);
}

QString ShortenLabel(const QString& prefix, const QString& path, QChar separator)
{
    QString text = prefix + path;
    const int first = int(prefix.size());  // separators before this belong to the prefix
    const QString upMark = QString(separator) + QStringLiteral("..");
    // Every round removes at least one character net; the cap only guards odd paths ("//").
    for (int round = 0; text.size() > LabelLimit && round < 4096; ++round) {
        // A ".." left by the round before is dropped first, so the next folder can take its place:
        // "/a/b/c.mp4" becomes "/a/../c.mp4", then "/../c.mp4", then "/c.mp4".
        const int up = int(text.indexOf(upMark, first));
        if (up >= 3)
            text.remove(up, 3);
        int end = -1;
        for (int i = int(text.size()) - 1; i >= first; --i) {
            if (text[i] == separator && (i == 0 || text[i - 1] != QLatin1Char('.'))) {
                end = i;
                break;
            }
        }
        int start = -1;
        for (int j = end - 1; end > first && j >= first; --j) {
            if (text[j] == separator && text[j + 1] != QLatin1Char('.')) {
                start = j;
                break;
            }
        }
        // No folder is left between two separators, so only the cut below can still shorten the
        // text.
        if (start < 0)
            break;
        text.replace(start + 1, end - start - 1, QStringLiteral(".."));
    }
    // The two dots come on top of the limit, so a cut label has 65 characters.
    if (text.size() > LabelLimit)
        text = text.left(LabelLimit) + QStringLiteral("..");
    return text;
}

QString TimeText(int64_t microseconds)
{
    // Part seconds are dropped: 3,725,900,000 gives 3725 seconds, shown as "01:02:05".
    const int64_t seconds = microseconds / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
        static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

int TaskPercent(int64_t timeDone, int64_t timeTotal)
{
    if (timeTotal <= 0)
        return -1;
    // Not clamped, so a task past its total gives more than 100; RoundPercent does the clamping.
    return int(std::nearbyint(double(timeDone) / double(timeTotal) * 100.0));
}

int RoundPercent(const std::vector<int>& taskPercents)
{
    if (taskPercents.empty())
        return 0;
    int sum = 0;
    for (const int percent : taskPercents)
        sum += std::clamp(percent, 0, 100);
    // For {100, 50, -1} the sum is 150 and the result 50.
    return int(std::nearbyint(double(sum) / double(taskPercents.size())));
}

int64_t RemainingEstimate(int totalValue, int64_t elapsedUs, int64_t previousUs)
{
    const int d = 100 - totalValue;
    if (d <= 0)
        return previousUs;
    // At 25 per cent after 10 seconds this is 75 / 25 * 10, so 30 seconds remain.
    const double estimate = std::nearbyint(double(d) / double(totalValue) * double(elapsedUs));
    // A total of 0 gives an infinite quotient: no estimate yet.
    if (!std::isfinite(estimate) || estimate < 0 || estimate >= double(std::numeric_limits<int64_t>::max()))
        return -1;
    // The cast is defined only for values in range. The largest int64_t rounds up to 2^63 as a
    // double, which is why the check above uses >=.
    return int64_t(estimate);
}

QString RemainingText(int64_t remainingUs)
{
    return remainingUs < 0 ? UnknownTimeText : TimeText(remainingUs);
}

QString ConvertingText(int dotCount)
{
    static const char* const dots[] = {".", "..", "...", ""};
    const int step = dotCount < 1 || dotCount > 4 ? 4 : dotCount;
    return QStringLiteral("Converting") + QLatin1String(dots[step - 1]);
}

bool GaugeAnimates(const QString& gaugeText)
{
    // The capital C comes from "Converting", so a gauge text without one ends the animation.
    return gaugeText.isEmpty() || gaugeText.contains(QLatin1Char('C'));
}

QString TrayHintText(const QString& label, const QString& elapsed, const QString& remaining, int totalPercent)
{
    // Tray hints break lines at a line feed here; the carriage return of the original is not shown.
    return label + QStringLiteral("\nElapsed time: ") + elapsed + QStringLiteral("\nRemaining time: ") + remaining +
        QStringLiteral("\n") + QString::number(totalPercent) + QStringLiteral(" % Processed");
}
