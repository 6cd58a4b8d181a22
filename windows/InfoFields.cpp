// Report fields and the information window's texts.
#include "InfoFields.h"

#include <QLocale>

#include <cmath>

namespace {

// The audio numbers show nothing when their text has a "-" (-1: no audio stream).
QString UnlessNegative(const QString& text)
{
    return text.contains('-') ? QString() : text;
}

}  // namespace

QString ReportField(const QString& report, const QString& label, QChar stop, int window)
{
    const qsizetype start = report.indexOf(label);
    if (start < 0)
        return {};
    // The window counts the label too: of the default 51, the 10 characters of "Duration: " leave
    // 41 for the value. qMax matters for a label longer than the window, as mid() takes a negative
    // length to mean everything up to the end.
    const QString ahead = report.mid(start + label.size(), qMax<qsizetype>(0, window - label.size()));
    const qsizetype end = ahead.indexOf(stop);
    return end < 0 ? ahead : ahead.left(end);
}

QString FrameRateText(int num, int den)
{
    if (den == 0)
        return {};
    // Two decimals at most, no trailing zeros.
    QString text = QString::number(std::round(double(num) / den * 100) / 100, 'f', 2);
    // 30000 / 1001 gives "29.97" and stays. 30 / 1 gives "30.00", which loses two zeros and then
    // the point; the point stops the loop before the zero of "30".
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text + " fps";
}

QString FileTimeText(const QDateTime& localTime)
{
    return localTime.isValid() ? localTime.toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss")) : QString();
}

TInfoFields InfoFieldsFrom(const QString& report, const TVideoStreamInfo& video, const TAudioStreamInfo& audio)
{
    TInfoFields f;
    // 256 characters from the label's start: a path is cut to its first 245 characters.
    const QString path = ReportField(report, "File Name: ", u'\r', 256);
    // Without a slash this is -1, so the whole path becomes the name and the folder stays empty.
    const qsizetype slash = path.lastIndexOf('/');
    f.FileName = path.mid(slash + 1);
    f.Folder = path.left(slash + 1);
    f.Duration = ReportField(report, "Duration: ");
    f.BitRate = ReportField(report, "Bit Rate: ");
    f.FileSize = ReportField(report, "File Size: ");
    f.VideoCodec = ReportField(report, "Video: ", u',');
    f.PictureSize = QString("%1 X %2 pixels").arg(video.Width).arg(video.Height);
    f.FrameRate = FrameRateText(video.FrameRateNum, video.FrameRateDen);
    f.AudioCodec = ReportField(report, "Audio: ", u',');
    // 128000 gives "128 kbps"; -1 gives "-0.001 kbps", which UnlessNegative empties.
    f.AudioBitRate = UnlessNegative(QString::number(double(audio.BitRate) / 1000, 'g', QLocale::FloatingPointShortest) + " kbps");
    f.SampleRate = UnlessNegative(QString::number(audio.SampleRate) + " Hz");
    f.Channels = UnlessNegative(QString::number(audio.Channels));
    return f;
}
