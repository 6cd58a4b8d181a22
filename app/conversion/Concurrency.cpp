// Conversions at once, from the cores and how each step's encoders use them.
#include "Concurrency.h"

#include <algorithm>

#include "MediaApi.h"

namespace {

// The encoder a step's output uses for one kind of stream; null when its streams are copied.
const AVCodec* EncoderOf(const TOutputOptions& output, bool video)
{
    const std::string& name = video ? output.VideoCodec : output.AudioCodec;
    if (name == "copy")
        return nullptr;
    if (!name.empty())
        return ff::avcodec_find_encoder_by_name(name.c_str());
    const std::string& forced = output.ForcedFormat;
    const AVOutputFormat* format =
        ff::av_guess_format(forced.empty() ? nullptr : forced.c_str(), output.FileName.c_str(), nullptr);
    if (!format)
        return nullptr;
    const AVCodecID id = video ? format->video_codec : format->audio_codec;
    return id == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(id);
}

bool ThreadsItself(const AVCodec* codec)
{
    return codec && (codec->capabilities & (AV_CODEC_CAP_OTHER_THREADS | AV_CODEC_CAP_FRAME_THREADS));
}

}  // namespace

int StepCores(const TPlanStep& step, int cores)
{
    if (step.Role == TStepRole::Join || step.Role == TStepRole::CopyJoin)
        return 1;  // streams copied: reading and writing only
    const bool video = !step.Output.NoVideo && ThreadsItself(EncoderOf(step.Output, true));
    return video || ThreadsItself(EncoderOf(step.Output, false)) ? std::max(1, cores) : 1;
}

int ConversionsAtOnce(int setting, int cores, const std::vector<const TPlanStep*>& steps)
{
    const int count = std::max(1, int(steps.size()));
    if (setting >= 1)
        return std::clamp(setting, 1, std::min(SimultaneousMost, count));
    int hungriest = 1;
    for (const TPlanStep* step : steps)
        hungriest = std::max(hungriest, StepCores(*step, cores));
    return std::clamp(std::max(1, cores) / hungriest, 1, count);
}
