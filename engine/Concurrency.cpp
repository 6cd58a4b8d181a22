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
    // "copy" is tested before the lookup because it names no encoder. noVideo silences just the
    // video side, so the audio encoder is still examined.
    if (name == "copy" || (video && output.noVideo))
        return nullptr;
    if (!name.empty())
        return ff::avcodec_find_encoder_by_name(name.c_str());
    // An empty format is passed as null, so the guess rests on the file name: "out.mp4" gives the
    // mp4 container and its default codecs.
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
    // One threaded encoder is enough: on 8 cores such a conversion counts as 8, while a pure
    // stream copy, where both lookups give null, counts as 1.
    const bool threaded = ThreadsItself(EncoderOf(encoders, true)) || ThreadsItself(EncoderOf(encoders, false));
    return threaded ? std::max(1, cores) : 1;
}

int ConversionsAtOnce(int setting, int cores, const std::vector<int>& conversionCores)
{
    const int count = std::max(1, int(conversionCores.size()));
    if (setting >= 1)
        return std::clamp(setting, 1, std::min(SimultaneousMost, count));
    // Starts from the whole machine and comes down to the smallest need. On 8 cores, needs of 8, 1
    // and 8 give lightest 1 and 8 / 1 = 8, cut to the 3 conversions; needs of 8 and 8 give 1.
    int lightest = std::max(1, cores);
    for (const int used : conversionCores)
        lightest = std::clamp(used, 1, lightest);
    return std::clamp(std::max(1, cores) / lightest, 1, count);
}

TStepNeed StepNeed(int stepCores, int cores, int setting, bool alone)
{
    TStepNeed need;
    need.cores = std::clamp(stepCores, 1, std::max(1, cores));
    if (setting == 1 || need.cores > 1 || alone)
        return need;
    need.threads.decoder = 1;
    need.threads.scaler = 1;
    return need;
}

bool MayStart(int setting, int cores, const std::vector<TStepNeed>& running, const TStepNeed& need)
{
    if (running.empty())
        return true;
    if (setting >= 1)
        return int(running.size()) < std::min(setting, SimultaneousMost);
    // On 4 cores with two one-core steps running, another one-core step makes 3 and starts; a
    // four-core step makes 6 and waits.
    int busy = need.cores;
    for (const TStepNeed& step : running)
        busy += step.cores;
    return busy <= std::max(1, cores);
}

int AvailableCores()
{
    cpu_set_t set;
    // The affinity mask can hold fewer cores than are online, so it is asked first. sysconf may
    // return -1, hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}
