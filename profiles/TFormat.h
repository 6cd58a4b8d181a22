// TFormat: one output profile of the catalogue, as format.dat and User.ini describe it.
#pragma once

#include <QString>
#include <QtGlobal>

#include "TTree.h"

struct TFormat {
    qint32 Id = 0;             // first attribute in format.dat; kept, not used
    QString Extension;         // with its dot: ".flv", ".mp4", ".rm10" ...
    QString Variant;           // short tag the job builder reads ("mpg1", "MPG2", "PS3 ")
    QString Icon;              // name of the 32x32 picture drawn beside the profile in the menu
    qint32 categoryid = 0;     // group: 1 Common Video, 2 Common Audio, 3 SWF Video, 4 User Defined
    QString Name;
    QString Description;
    // Comma-separated value lists the user may choose from (see SplitListText).
    QString SizeList;          // "320*240", or an item containing "Keep Original"
    QString FrameRateList;     // "25 fps"
    QString VideoBitrateList;  // "768 kbps"
    QString AudioBitrateList;  // "128 kbps"
    QString SampleRateList;    // "44100 Hz"
    QString ChannelList;       // "1 Channel Mono", "2 Channels Stereo", "6 Channels"
    QString AudioEnclist;      // empty: none given
    QString VideoEnclist;
    qint32 Width = 0;          // 0: audio-only profile
    qint32 Height = 0;
    qint64 Video_Bitrate = 0;  // bit/s
    double Frame_Rate = 0.0;
    qint64 Sample_Rate = 0;    // Hz
    qint64 Audio_Bitrate = 0;  // bit/s
    qint32 Channels = 0;
    qint32 Interpolation = 0;  // carried values, no effect on the conversion
    qint32 ResizeStyle = 0;
    qint32 Zoom = 0;
    QString AudioEncoder;      // empty or "Default": the output format's own choice
    QString VideoEncoder;
    qint32 Norm = 0;           // TV norm selector 0, 1, 2
    qint32 Formate = 0;
    // Rate control; stored files without these lines are in bit-rate mode.
    TRateMode RateMode = TRateMode::Bitrate;
    qint32 Quality = 0;        // RF step in quality mode
    // The tracks new entries keep: "all" (also for files without the line), "first",
    // "languages: eng, deu" (see TrackRules.h).
    QString TrackRule = QStringLiteral("all");
};

// Profile groups after loading.
enum TProfileGroup : int {
    pgRecent = 0,
    pgCommonVideo = 1,
    pgCommonAudio = 2,
    pgSwfVideo = 3,
    pgUserDefined = 4,
    pgCount = 5,
};
