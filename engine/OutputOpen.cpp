// Opening an output: format choice, which stream kinds to create, metadata, file creation and the
// join of several inputs into one output.
#include <ctime>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "LibraryOptions.h"

namespace {

bool InputsHave(const std::vector<InputFile>& inputs, AVMediaType type, bool firstOnly)
{
    for (size_t i = 0; i < inputs.size() && (!firstOnly || i == 0); ++i)
        for (unsigned s = 0; s < inputs[i].ctx->nb_streams; ++s)
            if (inputs[i].ctx->streams[s]->codecpar->codec_type == type)
                return true;
    return false;
}

}  // namespace

void TCustomTask::OpenOutputChecked(const std::string& fileName, bool join)
{
    if (joinMode_)
        Fail("Cannot join more than one output file.");
    TOptionState& o = opt_;

    const AVOutputFormat* format = nullptr;
    const std::string openName = OpenName(fileName);
    if (!o.forcedFormat.empty()) {
        format = ff::av_guess_format(o.forcedFormat.c_str(), nullptr, nullptr);
        const std::string name = o.forcedFormat;
        o.forcedFormat.clear();
        if (!format)
            Fail("Requested output format '" + name + "' is not a suitable output format");
    } else {
        format = ff::av_guess_format(nullptr, openName.c_str(), nullptr);
        if (!format)
            Fail("Unable to find a suitable output format for '" + DisplayName(fileName) + "'");
    }

    OutputFile of;
    of.name = fileName;
    of.ctx = ff::avformat_alloc_context();
    if (!of.ctx)
        Fail("avformat_alloc_context failed");
    of.ctx->oformat = format;
    of.ctx->url = ff::av_strdup(openName.substr(0, 1024).c_str());
    outputFiles_.push_back(of);
    const int fileIndex = int(outputFiles_.size()) - 1;
    const size_t streamsBefore = ost_.size();
    try {
        AVFormatContext* oc = outputFiles_[fileIndex].ctx;
        bool useVideo = (format->video_codec != AV_CODEC_ID_NONE || !o.video.codecName.empty() || o.video.copy);
        bool useAudio = (format->audio_codec != AV_CODEC_ID_NONE || !o.audio.codecName.empty() || o.audio.copy);
        bool useSubtitle =
            (format->subtitle_codec != AV_CODEC_ID_NONE || !o.subtitle.codecName.empty() || o.subtitle.copy);
        if (!inputs_.empty()) {
            const bool firstOnly = join;
            useVideo = useVideo && InputsHave(inputs_, AVMEDIA_TYPE_VIDEO, firstOnly);
            useAudio = useAudio && InputsHave(inputs_, AVMEDIA_TYPE_AUDIO, firstOnly);
            useSubtitle = useSubtitle && InputsHave(inputs_, AVMEDIA_TYPE_SUBTITLE, firstOnly);
        }
        useVideo = useVideo && !o.video.disable;
        useAudio = useAudio && !o.audio.disable;
        useSubtitle = useSubtitle && !o.subtitle.disable;
        try {
            if (useVideo)
                NewStream(oc, fileIndex, AVMEDIA_TYPE_VIDEO);
        } catch (const EngineException& e) {
            Fail(std::string("new_video_stream fail: ") + e.what());
        }
        try {
            if (useAudio)
                NewStream(oc, fileIndex, AVMEDIA_TYPE_AUDIO);
        } catch (const EngineException& e) {
            Fail(std::string("new_audio_stream fail: ") + e.what());
        }
        try {
            if (useSubtitle)
                NewStream(oc, fileIndex, AVMEDIA_TYPE_SUBTITLE);
        } catch (const EngineException& e) {
            Fail(std::string("new_subtitle_stream fail: ") + e.what());
        }
        // Kinds left out still consume their pending per-stream options.
        o.video = o.audio = o.subtitle = TKindOptions();

        if (o.outputTimestampSet) {
            const time_t seconds = time_t(o.outputTimestamp);
            struct tm utc;
            gmtime_r(&seconds, &utc);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
            ff::av_dict_set(&oc->metadata, "creation_time", text, 0);
        }
        for (auto it = o.metadata.rbegin(); it != o.metadata.rend(); ++it)
            ff::av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
        o.metadata.clear();

        if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(openName.c_str()))
            Fail(OpenErrorText(oeImageNumber, DisplayName(fileName)));
        if (!(format->flags & AVFMT_NOFILE)) {
            // An existing file is overwritten without asking.
            if (ff::avio_open(&oc->pb, openName.c_str(), AVIO_FLAG_WRITE) < 0)
                Fail("Could not open '" + DisplayName(fileName) + "'");
        }

        AVDictionary*& options = outputFiles_[fileIndex].formatOptions;
        options = Lib().FormatOptions();
        ff::av_dict_set_int(&options, "preload", int64_t(o.muxPreload * 1000000), 0);
        oc->max_delay = int(o.muxMaxDelay * 1000000);
        if (o.loopOutput >= 0)
            ff::av_dict_set_int(&options, "loop", o.loopOutput, 0);
        oc->flags |= AVFMT_FLAG_NONBLOCK;
    } catch (...) {
        ost_.resize(streamsBefore);
        OutputFile& failed = outputFiles_[fileIndex];
        if (failed.ctx->pb)
            ff::avio_closep(&failed.ctx->pb);
        ff::avformat_free_context(failed.ctx);
        ff::av_dict_free(&failed.formatOptions);
        outputFiles_.pop_back();
        throw;
    }

    outputs_.push_back(fileIndex);
    if (join && inputs_.size() > 1) {
        joinMode_ = true;
        int64_t total = 0;
        for (const InputFile& in : inputs_)
            if (in.ctx->duration != AV_NOPTS_VALUE && in.ctx->duration > 0)
                total += in.ctx->duration;
        timeTotal_ = total == 0 ? -1 : total;
        for (size_t i = 1; i < inputs_.size(); ++i)
            outputs_.push_back(fileIndex);
    }
}
