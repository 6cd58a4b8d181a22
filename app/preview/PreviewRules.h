// Decisions of the preview pane that need no window: time texts, the position slider's arithmetic,
// the played bar, which buttons each moment allows, and where a snapshot goes.
#pragma once

#include <QString>

#include <cstdint>

constexpr int PositionSliderMaximum = 270;
constexpr int VolumeMaximum = 128;

// "hh:mm:ss.mmm" of a microsecond count, truncated to whole milliseconds; below 0 counts as 0.
QString PreviewTimeText(std::int64_t microseconds);

// Slider value for a position (64-bit, truncating); 0 while the length is unknown.
int SliderForPosition(std::int64_t position, std::int64_t duration);
// Position a slider value stands for.
std::int64_t PositionForSlider(int value, std::int64_t duration);
// Width of the played bar: it covers 89 % of the slider's travel.
int PlayBarWidth(int value);

// What the pane's buttons allow at each moment.
enum class TPreviewMoment { NoFile, FileSelected, Playing, Paused, Stopped };
struct TPreviewButtons {
    bool play = false, pause = false, stop = false, shot = false;
    bool operator==(const TPreviewButtons&) const = default;
};
TPreviewButtons PreviewButtonsFor(TPreviewMoment moment);

// The snapshot of mediaFile with the counter at count: the file it is saved to and the counter
// after a successful save.
struct TSnapshotTarget {
    QString path;
    int nextCount = 0;
};
TSnapshotTarget SnapshotTargetFor(const QString& folder, const QString& mediaFile, int count, int format);
