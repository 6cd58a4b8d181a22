// Preview pane rules without a window.
#include "PreviewRules.h"

#include <cmath>

#include "SnapshotWriter.h"

// Works out the preview's numbers, texts and button states from the arguments alone, keeping no
// state. SliderForPosition and PositionForSlider convert in opposite directions between a media
// position and a slider value of 0 to 270, and PlayBarWidth scales such a value down for the bar.
// PreviewButtonsFor and SnapshotTargetFor map a playback moment to its buttons and a counter to
// the next file.
QString PreviewTimeText(std::int64_t microseconds)
{
    const std::int64_t us = microseconds < 0 ? 0 : microseconds;
    const std::int64_t seconds = us / 1000000;
    return QString::asprintf("%.2d:%.2d:%.2d.%.3d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60),
        int(us % 1000000 / 1000));
}

int SliderForPosition(std::int64_t position, std::int64_t duration)
{
    if (duration <= 0)
        return 0;
    // Multiplying before dividing keeps the fraction: 50 s of 100 s gives 270 * 50 / 100 = 135.
    const std::int64_t value = PositionSliderMaximum * position / duration;
    return int(value < 0 ? 0 : value > PositionSliderMaximum ? PositionSliderMaximum : value);
}

std::int64_t PositionForSlider(int value, std::int64_t duration)
{
    return duration <= 0 ? 0 : value * duration / PositionSliderMaximum;
}

int PlayBarWidth(int value)
{
    // A value of 270 gives 270 - 29.7 = 240.3, so 240.
    return int(std::lrint(value - value * 0.11));  // to nearest, ties to even
}

TPreviewButtons PreviewButtonsFor(TPreviewMoment moment)
{
    switch (moment) {
    case TPreviewMoment::NoFile:
        return {};
    case TPreviewMoment::FileSelected:
    case TPreviewMoment::Stopped:
        return {true, false, false, false};
    case TPreviewMoment::Playing:
        return {false, true, true, true};
    case TPreviewMoment::Paused:
        return {true, false, true, true};
    }
    return {};
}

TSnapshotTarget SnapshotTargetFor(const QString& folder, const QString& mediaFile, int count, int format)
{
    const int number = count + 1;
    return {QString::fromStdString(SnapshotFileName(folder.toStdString(), mediaFile.toStdString(), number, format)),
        number};
}
