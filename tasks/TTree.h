// TTree: the record of one task-list node. The list owns one per node; the profile code, the
// editing tools and the job builder read and write it. Plain data: a new record is all zeros and
// empty texts (an Entry), and the adding code sets what differs (ProfileIndex -1, Volume -1, "---"
// texts, the kind of a child node). Decisions read the data fields (State, ProfileIndex), never the
// column texts.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "TaskKinds.h"

// A rectangle of four edges, as the crop and effect tools keep them.
struct TEdgeRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;

    // No area chosen yet.
    bool IsEmpty() const { return Left == Right || Top == Bottom; }
    friend bool operator==(const TEdgeRect&, const TEdgeRect&) = default;
};

// How the video's rate is chosen: a bit rate (the old way) or a constant quality.
enum class TRateMode : qint32 { Bitrate = 0, Quality = 1, Size = 2 };

struct TTree {
    TNodeKind Kind = TNodeKind::Entry;
    QString FilePath;      // the file the entry reads; for a merged group the path it is joined under
    QString ItemText;      // column "File Name": file name, marker word or descriptive line
    TEntryId EntryId = 0;  // unique in the list, across runs; jobs find their entry through it
    QString DurationText;  // column "Duration", "hh:mm:ss"
    QString SizeText;      // column "Size", the probe's size text in upper case
    QString ProfileText;   // column "Profile": the profile's name, "---" while none
    QString EstimateText;  // column "Estimated Size", "---" while none
    TEntryState State = TEntryState::None;  // column "States", drawn by StateText
    QString StateReason;   // why it failed, or how a merged group was joined
    QString NamePath;      // its file name (without extension) names the output file
    qint64 Duration = 0;   // microseconds, as the probe reports it
    qint32 ProfileIndex = 0;  // catalogue index of the entry's profile; -1 none (see HasProfile)
    bool HasAudio = false;
    bool HasVideo = false;
    qint32 SourceWidth = 0;   // first video stream
    qint32 SourceHeight = 0;

    // Output settings: start as a copy of the profile, then edited per entry.
    QString Variant;
    QString Extension;     // with its dot, e.g. ".mp4"
    qint32 Width = 0;      // 0 x 0 means audio only
    qint32 Height = 0;
    QString AspectRatio;   // "Auto" or empty keeps the source's shape
    qint64 Video_Bitrate = 0;  // bit/s
    double Frame_Rate = 0.0;   // frames/s
    qint64 Sample_Rate = 0;    // Hz
    qint64 Audio_Bitrate = 0;  // bit/s
    qint32 Channels = 0;
    qint32 Interpolation = 0;
    qint32 ResizeStyle = 0;
    qint32 Zoom = 0;
    QString AudioEncoder;  // "Default" or empty: the format's own
    QString VideoEncoder;
    qint32 Norm = 0;       // TV norm selector 0, 1, 2
    qint32 Volume = 0;     // -1 keeps the original volume
    qint32 Formate = 0;

    // Effects tool.
    bool EffectsOn = false;
    bool EffectWholeFrame = false;
    TEdgeRect EffectArea;  // picture pixels
    TEdgeRect EffectBand;  // view coordinates, restored at the next opening
    qint32 Brightness = 0;
    qint32 Mosaic = 0;
    qint32 Contrast = 0;
    qint32 Saturation = 0;
    qint32 Blur = 0;
    qint32 Sharpen = 0;
    qint32 Emboss = 0;
    qint32 Noise = 0;
    qint32 OldFilm = 0;
    qint32 Red = 0;
    qint32 Green = 0;
    qint32 Blue = 0;

    bool MergeGroup = false;

    // Clip tool.
    bool ClipOn = false;
    qint64 ClipStart = 0;  // microseconds on the input's time line
    qint64 ClipEnd = 0;

    // Crop tool.
    bool CropOn = false;
    TEdgeRect CropBand;    // view coordinates, restored at the next opening
    TEdgeRect CropArea;    // picture pixels of the last update; empty = no crop chosen yet
    qint32 CropLeft = 0;   // source pixels
    qint32 CropRight = 0;
    qint32 CropTop = 0;
    qint32 CropBottom = 0;

    // Kept list: the last percent a batch reported for the entry, and how many runs in a row
    // ended while it was converting (a crash or a kill), so a file that takes the program down is
    // not started again by itself.
    qint32 LastPercent = 0;
    qint32 InterruptCount = 0;

    // Rate control: constant quality encoding (a new record is in bit-rate mode).
    TRateMode RateMode = TRateMode::Bitrate;
    qint32 Quality = 0;      // RF step in quality mode: x264's scale, 0 best .. 51

    // An entry without a profile shows "---" and is never converted.
    bool HasProfile() const { return ProfileIndex >= 0; }
    void SetState(TEntryState state, const QString& reason = {})
    {
        State = state;
        StateReason = reason;
    }

    // Audio and subtitle tracks.
    QString TrackChoice;        // empty: every audio and subtitle stream; else the source's stream numbers kept, "1,3"
    QStringList SubtitleFiles;  // ticked subtitle files beside the video, converted into the output with it

    // Subtitles drawn into the picture: empty none, "N" the source's stream N, else a subtitle file's path.
    QString BurnSubtitle;

    // Clip without re-encoding: the source's own packets, re-encoded only around the cuts where safe.
    bool KeepOriginalQuality = false;

    // Fit to size (RateMode Size): the output's largest size in bytes.
    qint64 TargetBytes = 0;
};

// The entry's "States" column text.
QString StateText(const TTree& record);
