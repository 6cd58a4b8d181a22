// TSubtitleBurner: draws one subtitle track into decoded pictures. Text subtitles go through
// libavfilter's libass filter ("subtitles"), which reads the file itself; picture subtitles (DVD,
// PGS, DVB) are read and decoded here and laid over the picture with the "overlay" filter.
// The track is placed in the upright picture after its crop (turn and crop as the output's),
// and the picture is handed back turned and sized as it came, so the frame hook and the
// output's own crop and scale see it unchanged apart from the text.
// One thread at a time (the task's hook lock); throws EngineException naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MediaApi.h"
#include "PictureTurn.h"

struct TBurnPlacement {
    PictureTurn turn;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;  // of the upright picture
};

class TSubtitleBurner {
public:
    // file: the source video with stream its subtitle stream's number, or a subtitle file with
    // stream -1 (its first subtitle stream). Opens the file to learn the track's kind.
    TSubtitleBurner(const std::string& file, int stream, const TBurnPlacement& placement);
    ~TSubtitleBurner();
    TSubtitleBurner(const TSubtitleBurner&) = delete;
    TSubtitleBurner& operator=(const TSubtitleBurner&) = delete;

    bool Pictures() const { return pictures_; }
    // Builds the filters for pictures of this size and format now, so a track the libass filter
    // refuses fails the run before anything is written. Burn rebuilds them for other pictures.
    void Prepare(int width, int height, int format, AVRational sampleAspect);
    // Draws what the track shows at timeUs (the file's own clock) into frame, whose contents are
    // replaced by the drawn picture.
    void Burn(AVFrame* frame, int64_t timeUs);

    // The ordinal of stream among file's subtitle streams (the libass filter counts so), -1 when
    // stream is not a subtitle stream of fmt.
    static int SubtitleOrdinal(const AVFormatContext* fmt, int stream);

private:
    struct Cue;
    void FreeGraph();
    // Reads and decodes the track's pictures up to timeUs; true when the shown one changed.
    bool Advance(int64_t timeUs);
    bool ReadCue(Cue& cue);
    void PaintCanvas();

    std::string file_;
    int stream_ = -1;         // in file_
    int ordinal_ = -1;        // among file_'s subtitle streams
    bool pictures_ = false;
    TBurnPlacement placement_;

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* canvasSrc_ = nullptr;  // picture subtitles only
    AVFilterContext* sink_ = nullptr;
    int graphW_ = 0, graphH_ = 0, graphFormat_ = -1;
    AVFrame* out_ = nullptr;

    // Picture subtitles: their own reader and decoder.
    AVFormatContext* reader_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool readerStarted_ = false;
    bool readerEnded_ = false;
    std::unique_ptr<Cue> shown_, next_;
    int planeW_ = 0, planeH_ = 0;          // the subtitle pictures' own frame
    AVFrame* canvas_ = nullptr;             // RGB32 of the plane: what is shown now
};
