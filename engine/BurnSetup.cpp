// The task's side of burned subtitles: the "burnsubs" option, the burner of the first encoded
// picture and the clock it draws by.
#include <cctype>
#include <limits>

#include "CustomTask.h"
#include "EngineException.h"
#include "FileNames.h"
#include "TextFormat.h"
#include "SubtitleBurn.h"

void TCustomTask::BurnSubtitlesOption(const std::string& value)
{
    if (value.empty())
        throw EngineException("Invalid subtitles to burn: a subtitle stream number or a subtitle file");
    opt_.burnSubtitles = value;
}

int TCustomTask::BurnedStream() const
{
    // Digits only: a stream of the first input; a file is named by its path.
    const std::string& value = opt_.burnSubtitles;
    if (value.empty() || value.size() > 6)
        return -1;
    for (char c : value)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    return std::stoi(value);
}

void TCustomTask::SetupSubtitleBurn()
{
    burner_.reset();
    burnSource_ = -1;
    if (opt_.burnSubtitles.empty())
        return;
    for (const auto& ost : ost_) {
        if (ost->type != AVMEDIA_TYPE_VIDEO || ist_[size_t(ost->sources[0])].file != 0)
            continue;
        if (!ost->encodingNeeded)
            Fail("Subtitles cannot be burned into a copied picture");
        const InputStream& ist = ist_[size_t(ost->sources[0])];
        const InputFile& in = inputs_[0];
        const int stream = BurnedStream();
        if (stream >= 0 && (stream >= int(in.ctx->nb_streams) ||
                               in.ctx->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE))
            Fail(Printf("Cannot burn subtitles: input #0 has no subtitle stream #0.%d", stream));
        TBurnPlacement placement;
        placement.turn = ist.turn;
        placement.cropTop = ost->cropTop;
        placement.cropBottom = ost->cropBottom;
        placement.cropLeft = ost->cropLeft;
        placement.cropRight = ost->cropRight;
        try {
            burner_ = std::make_unique<TSubtitleBurner>(stream >= 0 ? in.name : opt_.burnSubtitles, stream, placement);
            const AVCodecParameters* par = ist.st->codecpar;
            if (par->width > 0 && par->height > 0 && par->format >= 0)
                burner_->Prepare(par->width, par->height, par->format, par->sample_aspect_ratio);
        } catch (const EngineException& e) {
            burner_.reset();
            Fail(e.what());
        }
        burnSource_ = ost->sources[0];
        // Pictures run on the input's clock moved by its offset; a stream of the input keeps the
        // input's own clock, a subtitle file starts with the video.
        const int64_t start = in.ctx->start_time == AV_NOPTS_VALUE ? 0 : in.ctx->start_time;
        burnClockShift_ = -in.tsOffset - (stream >= 0 ? 0 : start);
        LogF(llInfo, "Burning %s %s into the picture", burner_->Pictures() ? "picture subtitles" : "subtitles",
            stream >= 0 ? Printf("of stream #0.%d", stream).c_str() : ("of '" + DisplayName(opt_.burnSubtitles) + "'").c_str());
        return;
    }
    LogF(llWarning, "No picture to burn subtitles into: %s left out", opt_.burnSubtitles.c_str());
}

void TCustomTask::BurnSubtitles(int istIndex, AVFrame* frame, int64_t timeUs)
{
    if (!burner_ || istIndex != burnSource_)
        return;
    // Pictures that are only decoded to reach the start are never seen.
    const InputFile& in = inputs_[size_t(ist_[size_t(istIndex)].file)];
    if ((opt_.startTime && timeUs < opt_.startTime) || (in.seeked && timeUs < in.seekPoint))
        return;
    if (opt_.recordingTime != std::numeric_limits<int64_t>::max() && timeUs >= opt_.startTime + opt_.recordingTime)
        return;
    try {
        burner_->Burn(frame, timeUs + burnClockShift_);
    } catch (const EngineException& e) {
        Fail(e.what());
    }
}
