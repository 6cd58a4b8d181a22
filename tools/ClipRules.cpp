// Clip tool arithmetic: marker pixels, typed times, dragging limits.
#include "ClipRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QStringList>

#include "Keyframes.h"
#include "TTree.h"

namespace clip {

QString TimeText(qint64 us)
{
    if (us < 0)
        us = 0;
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", us / 3600000000LL, (us / 60000000LL) % 60,
        (us / 1000000LL) % 60, (us % 1000000LL) / 1000);
}

int MarkerX(qint64 timeUs, qint64 durationUs)
{
    if (durationUs <= 0)
        return TrackLeft;
    return int(std::nearbyint(double(timeUs) / (double(durationUs) / TrackPixels))) + TrackLeft;
}

qint64 MarkerTime(int x, qint64 durationUs)
{
    if (durationUs <= 0)
        return 0;
    return qint64(x - TrackLeft) * qint64(std::nearbyint(double(durationUs) / TrackPixels));
}

std::optional<qint64> ParseTime(const QString& text, const QLocale& locale)
{
    const QStringList parts = text.trimmed().split(':');
    if (parts.size() != 3)
        return std::nullopt;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        // The time's own form first (a dot before the milliseconds, as TimeText writes it), so a
        // German "12.500" is never read as 12500 with its grouping mark; a decimal comma of the
        // user's numbers is the fallback. Grouping marks are never part of a time.
        bool ok = false;
        double value = 0;
        for (QLocale form : {QLocale::c(), locale}) {
            form.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
            value = form.toDouble(parts[i].trimmed(), &ok);
            if (ok)
                break;
        }
        // Negative parts are no time of the file.
        if (!ok || !std::isfinite(value) || value < 0 || value > 1e9)
            return std::nullopt;
        values[i] = value;
    }
    return qint64(std::nearbyint(values[0] * 3600e6)) + qint64(std::nearbyint(values[1] * 60e6)) +
        qint64(std::nearbyint(values[2] * 1e6));
}

int DragStart(int startX, int endX, int dx)
{
    const int moved = startX + dx;
    if (moved > TrackLeft - 1 && startX < endX - 6)
        startX = moved;
    else if (moved <= TrackLeft - 1)
        startX = TrackLeft;  // a fast pull to the left still reaches the start
    if (startX >= endX - 6)
        startX = endX - 7;
    return std::max(startX, TrackLeft);
}

int DragEnd(int startX, int endX, int dx)
{
    const int moved = endX + dx;
    if (moved < TrackRight + 1 && startX + 6 < endX)
        endX = moved;
    else if (moved >= TrackRight + 1)
        endX = TrackRight;  // a fast pull to the right still reaches the end
    if (startX + 6 >= endX)
        endX = startX + 7;
    return std::min(endX, TrackRight);
}

int SliderValue(qint64 positionUs, qint64 durationUs)
{
    if (durationUs <= 0)
        return 0;
    return int(std::clamp<qint64>(SliderMaximum * positionUs / durationUs, 0, SliderMaximum));
}

qint64 SliderPosition(int value, qint64 durationUs)
{
    return durationUs * value / SliderMaximum;
}

int PlayedBarWidth(int value)
{
    return int(std::nearbyint(value - value * 0.075));
}

QString KeepQualityBlocker(const TTree& entry)
{
    QStringList changes;
    if (entry.CropOn)
        changes << QStringLiteral("crop");
    if (entry.EffectsOn)
        changes << QStringLiteral("effects");
    if (!entry.BurnSubtitle.isEmpty())
        changes << QStringLiteral("burned-in subtitles");
    if (changes.isEmpty())
        return {};
    return QStringLiteral("Not with %1: they change the pictures, so the clip is re-encoded.")
        .arg(changes.join(QStringLiteral(" and ")));
}

std::vector<int> KeyframeMarks(const std::vector<std::int64_t>& keyframes, qint64 durationUs)
{
    std::vector<int> marks;
    if (durationUs <= 0)
        return marks;
    for (const std::int64_t time : keyframes) {
        if (time < 0 || time > durationUs)
            continue;
        const int x = MarkerX(time, durationUs);
        if (marks.empty() || marks.back() != x)
            marks.push_back(x);
    }
    return marks;
}

namespace {

QString Seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 2);
}

}  // namespace

QString CutStartNote(const std::vector<std::int64_t>& keyframes, bool smartCut, qint64 startUs)
{
    if (keyframes.empty())
        return {};
    const qint64 keyframe = KeyframeAtOrBefore(keyframes, startUs);
    // A start within half a millisecond of a keyframe is that keyframe: times are shown in milliseconds.
    if (std::llabs(startUs - keyframe) < 500)
        return QStringLiteral("Starts at a keyframe: every picture is copied.");
    if (startUs < keyframe)
        return QStringLiteral("Starts %1 s later, at the first keyframe (%2).").arg(Seconds(keyframe - startUs), TimeText(keyframe));
    if (smartCut) {
        const qint64 next = KeyframeAfter(keyframes, startUs);
        if (next < 0)
            return QStringLiteral("No keyframe follows the start: the pictures after it are re-encoded, the sound is copied.");
        return QStringLiteral("The pictures from the start to the keyframe at %1 (%2 s) are re-encoded; the rest is copied.")
            .arg(TimeText(next), Seconds(next - startUs));
    }
    return QStringLiteral("Starts %1 s earlier, at a keyframe (%2): this codec is cut at keyframes only.")
        .arg(Seconds(startUs - keyframe), TimeText(keyframe));
}

}  // namespace clip
