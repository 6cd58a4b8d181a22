// Reading the probe's text report by its labels, for the information window and the task list,
// and the texts the information window makes of the probe's stream summaries.
#pragma once

#include <QDateTime>
#include <QString>

#include "ProbeTypes.h"

// The value after the first label in report: it runs to the first stop character found within
// window characters counted from the label's start, or to the window's end; empty without the label.
QString ReportField(const QString& report, const QString& label, QChar stop = u'\r', int window = 51);

// What the information window shows of one file.
struct TInfoFields {
    QString FileName;      // Edit1: the name, without folder
    QString Folder;        // edit4: the folder, ending with a separator
    QString Duration;      // Edit2
    QString BitRate;       // Edit3
    QString FileSize;      // edit5
    QString VideoCodec;    // edit7
    QString PictureSize;   // edit8: "320 X 240 pixels"
    QString FrameRate;     // edit9: "29.97 fps"
    QString AudioCodec;    // edit10
    QString AudioBitRate;  // edit11: "128 kbps"
    QString SampleRate;    // edit12: "44100 Hz"
    QString Channels;      // edit13
};
// From the report and the first video and audio stream summaries (-1 values where there is none).
TInfoFields InfoFieldsFrom(const QString& report, const TVideoStreamInfo& video, const TAudioStreamInfo& audio);

// "#.##" of num / den and " fps"; empty when den is 0.
QString FrameRateText(int num, int den);
// The creation (or, where the file system keeps none, modification) time as "yyyy-mm-dd,hh:mm:ss".
QString FileTimeText(const QDateTime& localTime);
