// The two ways a profile or an entry chooses the video's rate (a bit rate or a constant quality):
// the texts the rate boxes list, reading a chosen text back, and the estimate.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

#include "ProfileText.h"
#include "TTree.h"

// The named quality steps, best first: "Highest (RF 18)", "High (RF 20)" ...
QStringList QualityStepTexts();
// The step's text for an RF value; a value between steps reads "RF 21".
QString QualityText(int rf);
// "High (RF 20)", "RF 21" -> 20, 21; nothing when the text names no RF.
std::optional<int> ParseQualityText(const QString& text);

// The size targets the rate box offers: "8 MB" ... "4 GB".
QStringList SizeStepTexts();
// "25 MB", "1.5 GB", "700MB" -> bytes (decimal units); 0 for a text that names no size in MB or GB.
qint64 ParseTargetSizeText(const QString& text);
// A target as the box shows it: "25 MB", "1.5 GB".
QString TargetSizeText(qint64 bytes);

// Reads a text of the video rate box into the entry: a quality step, a size target or a bit rate;
// each sets the entry's mode. A bit-rate text that is no number keeps the old rate (rounded down
// to whole kbit/s).
void ApplyVideoRateText(TTree& entry, const QString& text);
// The box's items for a profile's bit-rate list: quality steps, bit rates, then size targets; and
// the text that shows the entry's current mode and value.
QStringList VideoRateItems(const QString& bitrateList);
QString VideoRateSelection(const TTree& entry);

// Average video bit rate (bit/s) expected from quality mode: a bits-per-pixel model of x264 at
// RF 23 (0.08 bit per pixel at 720p), halving every 6 RF steps, with the encoder's efficiency.
qint64 ExpectedQualityBitrate(const QString& videoEncoder, int rf, int width, int height, double frameRate);

// The "Estimated Size" column of an entry for a length in microseconds: bit-rate mode the exact
// product, quality mode "~" and the model above, size mode its target ("<= 25.00 MB").
QString EntryEstimate(const TTree& entry, qint64 durationUs, const QLocale& locale = NumberLocale());
