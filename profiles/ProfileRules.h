// Decisions of the profile code that need no window: copying a profile into an entry, the Recent
// list, the snapshot of the settings dialog, reading box texts back into an entry, which items and
// selection each settings box gets, and saving a profile into User.ini.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

#include "SettingKeys.h"
#include "TFormat.h"
#include "TTree.h"

class TProfileCatalogue;
class TSettings;

// A video profile reaches only entries with video; an audio-only profile (width 0) every entry.
bool ProfileFitsEntry(const TTree& entry, const TFormat& profile);

// Gives the entry profile `index`: name, output values, estimate, state "Ready". The entry's
// aspect ratio, volume and tool settings are not touched.
void CopyProfileToEntry(TTree& entry, const TFormat& profile, int index);

// The output values the settings dialog restores ("Default" from the profile, "Cancel"
// from the snapshot taken when the dialog was opened).
struct TEntrySnapshot {
    qint32 Width = 0;
    qint32 Height = 0;
    qint64 Video_Bitrate = 0;
    double Frame_Rate = 0.0;
    qint64 Sample_Rate = 0;
    qint64 Audio_Bitrate = 0;
    qint32 Channels = 0;
    qint32 Interpolation = 0;
    qint32 ResizeStyle = 0;
    qint32 Zoom = 0;
    QString AudioEncoder;
    QString VideoEncoder;
    qint32 Norm = 0;
    qint32 Formate = 0;
    TRateMode RateMode = TRateMode::Bitrate;
    qint32 Quality = 0;
    qint64 TargetBytes = 0;  // Size mode's target; profiles have none
};
TEntrySnapshot TakeSnapshot(const TTree& entry);
TEntrySnapshot ProfileValues(const TFormat& profile);
void RestoreSnapshot(TTree& entry, const TEntrySnapshot& values);

using TRecentList = std::array<int, ProFilesKeys::RecentCount>;
// New Recent list after choosing profile a: every place moves down one (the last drops out), an
// older place of a itself becomes -1, and a goes first.
TRecentList ShiftRecent(const TRecentList& recent, int a);

// --- Write-back of the settings boxes into an entry -------------------------------------------
// Main "Resolution:" text: "Keep Original" -> the source size; "W*H" -> W and H (a part that is
// not an integer leaves its value).
void ApplyResolutionText(TTree& entry, const QString& text);
// A width and height of -1 in a profile or an entry: the source's own size ("Keep Original"); no
// size is given to the conversion. A frame rate of 0 likewise keeps the source's rate.
constexpr int KeepOriginal = -1;
// The list's item that keeps the source's value ("Keep Original" when the list has none).
QString KeepOriginalItem(const QStringList& items);
// Main "Video Bit Rate:" text "1500 kbps" -> 1500000; not a number: rounded down to whole kbit/s.
void ApplyVideoBitrateText(TTree& entry, const QString& text);
// Main "Audio Bit Rate:" text "64 kbps" -> 64000 (nearest, halves to even).
void ApplyAudioBitrateText(TTree& entry, const QString& text);

// Texts of the settings dialog's boxes that every write-back reads.
struct TDialogTexts {
    QString VideoEncoder;
    QString FrameRate;
    QString AspectRatio;
    QString Norm;
    QString AudioEncoder;
    QString SampleRate;
    QString Channels;
    QString Volume;
};
// Reads the dialog's texts into the entry, marks it "Ready" and recomputes its estimate.
void ApplyDialogTexts(TTree& entry, const TDialogTexts& texts);

// "25 fps" -> "25", "29.97 fps" -> "29.97": cut before the first character that is neither a
// digit nor a dot, unless it is the last one.
QString CutAtUnit(const QString& text);

// --- Filling the settings boxes from an entry ---------------------------------------------------
struct TBoxFill {
    QStringList Items;
    QStringList Select;        // texts to select, first that is an item wins; none: no selection
    bool LastWhenMissing = false;
};
struct TEntryFill {
    bool Video = false;        // false: the video boxes are emptied
    TBoxFill Resolution;       // main "Resolution:" and its twin
    TBoxFill VideoBitrate;     // main "Video Bit Rate:" and its twin: quality steps, then bit rates
    TBoxFill FrameRate;
    TBoxFill VideoEncoder;
    TBoxFill AudioBitrate;     // main "Audio Bit Rate:" and its twin
    TBoxFill SampleRate;
    TBoxFill Channels;
    TBoxFill AudioEncoder;
};
// The video rate box's last item: asks for a size target of the user's own.
inline const char* const OtherSizeItem = "Other size...";
// Items and selections for entry e with profile p. An empty encoder list of p becomes "Default"
// in the catalogue and an empty encoder of e becomes "Default" (both are written). With
// forceVideo the video boxes are filled from p's lists even for an audio-only profile.
TEntryFill ComputeEntryFill(TTree& e, TFormat& p, bool forceVideo);
QString ChannelItemText(int channels);

// Height of a profile item in the menu for a description of the given length.
int SubmenuItemHeight(int descriptionLength);

// --- Save as ----------------------------------------------------------------------------------
// The menu description of a saved profile, from its own values: "1280x720, 30 fps, video h264
// 2000 kbps, sound aac 128 kbps, 48000 Hz, 2 Channels Stereo".
QString DescribeProfileValues(const TFormat& profile);
// Moves Save_1..Save_19 of User.ini down one place (Save_20 drops out), writes the entry's values
// as Save_1 named `name` (category 4), appends the matching catalogue record and returns its
// index. The entry keeps its own profile. A name that ProfileNameProblem refuses gives -1:
// nothing is written and the catalogue is unchanged.
int SaveProfileAs(const TSettings& settings, TProfileCatalogue& catalogue, const TTree& entry, const QString& name);
// Why a saved profile cannot take this name, for the user; empty when it can. A settings file
// keeps one line per value, so a line break is refused.
QString ProfileNameProblem(const QString& name);
