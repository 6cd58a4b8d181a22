// Conversions at once, from the cores and how each conversion's encoders use them.
#include "Concurrency.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "MediaApi.h"

namespace {

// The encoder for one kind of stream; null when the streams are copied or there is none.
const AVCodec* EncoderOf(const TOutputEncoders& output, bool video)
{
    const std::string& name = video ? output.video : output.audio;
    if (name == "copy" || (video && output.noVideo))
        return nullptr;
    if (!name.empty())
        return ff::avcodec_find_encoder_by_name(name.c_str());
    const AVOutputFormat* format = ff::av_guess_format(
        output.format.empty() ? nullptr : output.format.c_str(), output.fileName.c_str(), nullptr);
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

TOutputEncoders EncodersOf(const TOutputOptions& output)
{
    return {output.VideoCodec, output.AudioCodec, output.FileName, output.ForcedFormat, output.NoVideo};
}

int ConversionCores(const TOutputEncoders& encoders, int cores)
{
    const bool threaded = ThreadsItself(EncoderOf(encoders, true)) || ThreadsItself(EncoderOf(encoders, false));
    return threaded ? std::max(1, cores) : 1;
}

int ConversionsAtOnce(int setting, int cores, const std::vector<int>& conversionCores)
{
    const int count = std::max(1, int(conversionCores.size()));
    if (setting >= 1)
        return std::clamp(setting, 1, std::min(SimultaneousMost, count));
    int hungriest = 1;
    for (const int used : conversionCores)
        hungriest = std::max(hungriest, used);
    return std::clamp(std::max(1, cores) / hungriest, 1, count);
}

int AvailableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}
