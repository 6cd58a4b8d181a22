// The Clip tool's arithmetic without a window: time texts, the 399-pixel marker track, typed
// times, marker dragging and the position slider.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct TTree;

namespace clip {

constexpr int TrackLeft = 22;    // x of time 0
constexpr int TrackRight = 421;  // x of the file's duration
constexpr int TrackPixels = TrackRight - TrackLeft;
constexpr int SliderMaximum = 406;

// "%.2d:%.2d:%.2d.%.3d" of microseconds, hours not wrapped at 24.
QString TimeText(qint64 us);
// Marker x of a time: round(t / (D / 399)) + 22; 22 when the duration is unknown.
int MarkerX(qint64 timeUs, qint64 durationUs);
// Time of a marker x: (x - 22) * round(D / 399), whole microseconds per pixel first.
qint64 MarkerTime(int x, qint64 durationUs);
// "h:m:s" with exactly three parts, each a decimal number (fractions allowed, a dot or the
// locale's decimal separator, never a grouping mark); nothing when the text is not such a time.
// The default locale is the system's unless the program (or a test) chose another.
std::optional<qint64> ParseTime(const QString& text, const QLocale& locale = QLocale());

// A start marker at startX dragged by dx, the end marker at endX: where it stands afterwards.
int DragStart(int startX, int endX, int dx);
// The end marker at endX dragged by dx, the start marker at startX.
int DragEnd(int startX, int endX, int dx);

// Slider value of a position: 406 * p / D (integer arithmetic), 0 without a duration.
int SliderValue(qint64 positionUs, qint64 durationUs);
// Position of a slider value: D * value / 406.
qint64 SliderPosition(int value, qint64 durationUs);
// Width of the played bar under the slider at value: value - value * 0.075, rounded, so that it
// ends under the handle.
int PlayedBarWidth(int value);

// --- Keep original quality ------------------------------------------------------------------
// Why the entry cannot keep its original packets (crop, effects or burned subtitles change the
// pictures), or empty when it can.
QString KeepQualityBlocker(const TTree& entry);
// Track columns of the keyframe marks: one per column, ascending, only inside the track.
std::vector<int> KeyframeMarks(const std::vector<std::int64_t>& keyframes, qint64 durationUs);
// Where a clip that keeps the source's packets really starts: with smartCut the pictures up to the
// next keyframe are re-encoded, else the start moves back to the keyframe at or before it.
QString CutStartNote(const std::vector<std::int64_t>& keyframes, bool smartCut, qint64 startUs);

}  // namespace clip
