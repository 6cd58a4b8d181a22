// ProbeForList: one open-report-close of a file for the task list.
#include "ListProbe.h"

#include "AVProbe.h"

ProbedFile ProbeForList(TAVProbe& probe, const QString& path)
{
    ProbedFile probed;
    try {
        if (!probe.OpenMedia(path.toStdString())) {
            probed.failure = QString::fromStdString(probe.LastFailure());
            return probed;
        }
        probed.opened = true;
        probed.report = QString::fromStdString(probe.InfoReport());
        TFileStreamInfo file;
        if (probe.FileSummary(file))
            probed.duration = file.Duration;
        probed.audioStreams = probe.AudioStreamCount();
        probed.videoStreams = probe.VideoStreamCount();
        TVideoStreamInfo video;
        if (probed.videoStreams > 0 && probe.VideoStreamSummary(video)) {
            probed.width = video.Width;
            probed.height = video.Height;
        }
    } catch (const std::exception& error) {
        probed.opened = false;
        probed.failure = QString::fromStdString(error.what());
    }
    probe.CloseMedia();
    return probed;
}
