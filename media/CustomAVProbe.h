// TCustomAVProbe: opens a media file (or adopts one opened elsewhere) and answers what it holds:
// counters, the file and stream summaries and the text report. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "EngineLog.h"
#include "ProbeTypes.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;

class TCustomAVProbe {
public:
    TCustomAVProbe() = default;
    virtual ~TCustomAVProbe();
    TCustomAVProbe(const TCustomAVProbe&) = delete;
    TCustomAVProbe& operator=(const TCustomAVProbe&) = delete;

    // The probe's library set (avcodec, avformat, avutil, swscale and what they need).
    bool LibrariesLoaded() const;
    // Loads the set from folder; on failure LastFailure holds the loader's text.
    bool LoadLibraries(const std::string& folder);

    // Opens fileName, with the demuxer named forcedFormat when not empty. False with LastFailure
    // on failure, the probe then closed. Throws EngineException when the libraries are missing.
    bool OpenMedia(const std::string& fileName, const std::string& forcedFormat = "");
    virtual void CloseMedia();
    // Holds context without owning it (nullptr detaches). Throws when the libraries are missing.
    virtual void AttachContext(AVFormatContext* context);
    virtual void RefreshSummary();

    // Summaries: records keep their -1 defaults when the call fails (result False).
    bool FileSummary(TFileStreamInfo& info);
    bool AudioStreamSummary(TAudioStreamInfo& info, int index = -1);
    bool VideoStreamSummary(TVideoStreamInfo& info, int index = -1);
    // The text report; empty when nothing is open.
    std::string InfoReport();

    AVFormatContext* Context() const { return context_; }
    bool OwnsContext() const { return ownsContext_; }
    const std::string& LastFailure() const { return lastFailure_; }
    const std::string& ForcedFormat() const { return forcedFormat_; }
    std::int64_t FileSize() const { return fileSize_; }
    int StreamCount() const { return streamCount_; }
    int ProgramCount() const { return programCount_; }
    int AudioStreamCount() const { return audioStreamCount_; }
    int VideoStreamCount() const { return videoStreamCount_; }
    int SubtitleStreamCount() const { return subtitleStreamCount_; }
    int FirstAudioStream() const { return firstAudioStream_; }
    int FirstVideoStream() const { return firstVideoStream_; }
    int FirstSubtitleStream() const { return firstSubtitleStream_; }

protected:
    // Throws EngineException naming the first missing library.
    void CheckLibraries() const;
    // Logs text at level and keeps it as LastFailure.
    void Report(TLogLevel level, const std::string& text);
    // Time base of the open decoder of stream index, {0, 0} when there is none.
    virtual AVRational CodecTimeBase(int index) const;
    // The stream when index names one of kind type (a negative index: the first of that kind);
    // otherwise reports the matching failure and returns -1.
    int CheckStreamIndex(int index, int type, int firstOfKind, const char* kindName);

private:
    void CloseContext();

    AVFormatContext* context_ = nullptr;
    bool ownsContext_ = false;
    std::string lastFailure_;
    std::string forcedFormat_;
    std::int64_t fileSize_ = -1;
    int streamCount_ = -1;
    int programCount_ = -1;
    int audioStreamCount_ = -1;
    int videoStreamCount_ = -1;
    int subtitleStreamCount_ = -1;
    int firstAudioStream_ = -1;
    int firstVideoStream_ = -1;
    int firstSubtitleStream_ = -1;
};
