// Opening an output: format choice, which stream kinds to create, metadata, file creation and the
// join of several inputs into one output.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "LibraryOptions.h"
#include "OutputFiles.h"

namespace {

// With firstOnly the search ends after the first input, which is what a join needs.
bool InputsHave(const std::vector<InputFile>& inputs, AVMediaType type, bool firstOnly)
{
    for (size_t i = 0; i < inputs.size() && (!firstOnly || i == 0); ++i)
        for (unsigned s = 0; s < inputs[i].ctx->nb_streams; ++s)
            if (inputs[i].ctx->streams[s]->codecpar->codec_type == type)
                return true;
    return false;
}

}  // namespace

// The input number is the index in inputs_, so the first input is #0.
std::string TCustomTask::SameFileText(const std::string& output, int input) const
{
    return Printf("Output file '%s' is the same file as input #%d; choose another output name",
        DisplayName(output).c_str(), input);
}

// Leaves of.temporary set only if the hidden file was opened. SettleOutputFile relies on that to
// know whether there is something to rename or delete.
void TCustomTask::CreateOutputFile(OutputFile& of)
{
    // An existing file is replaced without asking, but only once the new one is complete: until
    // then the output goes to a hidden file beside it.
    const std::string target = FinalOutputName(of.name);
    auto refuse = [&](int error) {
        Fail("Could not open '" + DisplayName(of.name) + "': " + LibraryErrorText(AVERROR(error)));
    };
    std::string writeName = OpenName(of.name);
    if (UsesTemporaryName(of.name)) {
        // The hidden name is shortened to fit, so opening it would succeed even where the real
        // name is too long. Without this check the error would appear only at the rename, after
        // all the work.
        if (std::filesystem::path(target).filename().string().size() > NAME_MAX)
            refuse(ENAMETOOLONG);
        // A rename needs write permission on the folder, not on the file it replaces, so a
        // read-only file would be overwritten without this check.
        if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
            refuse(errno);
        of.temporary = TemporaryOutputName(of.name);
        writeName = of.temporary;
    }
    const int err = ff::avio_open(&of.ctx->pb, writeName.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
        // Nothing was created, so SettleOutputFile must find no name to clean up.
        of.temporary.clear();
        Fail("Could not open '" + DisplayName(of.name) + "': " + LibraryErrorText(err));
    }
    if (!of.temporary.empty())
        JournalTemporary(of.temporary);
}

// Closes the output, then renames the hidden file into place when keep is set or deletes it
// otherwise. Both the file handle and the temporary name are cleared on the way, so a second call
// does nothing.
void TCustomTask::SettleOutputFile(OutputFile& of, bool keep, bool stopped)
{
    // Closing comes before the rename because it writes out what is still buffered.
    if (of.ctx && of.ctx->pb && !(of.ctx->oformat->flags & AVFMT_NOFILE))
        ff::avio_closep(&of.ctx->pb);
    if (of.temporary.empty())
        return;  // written directly: a device, a pipe or a network address
    const std::string temporary = of.temporary;
    of.temporary.clear();
    bool renamed = false;
    std::string final = FinalOutputName(of.name);
    // Only a stopped output gives way, and only to a file that already exists; with no earlier
    // file it takes the normal name. A finished output replaces the earlier file.
    if (keep && stopped && opt_.stopAside && ::access(final.c_str(), F_OK) == 0) {
        final = PartialOutputName(final);
        Log(llInfo, "Stopped: '" + DisplayName(of.name) + "' is kept as it was; the stopped output is '" +
            DisplayName(final) + "'");
    }
    if (keep) {
        PauseAtRenameForTests("before", final);
        renamed = std::rename(temporary.c_str(), final.c_str()) == 0;
    }
    // Saved at once, because the calls below may change errno. It has meaning only when the rename
    // was tried and failed.
    const int error = errno;
    if (renamed)
        PauseAtRenameForTests("after", final);
    if (!renamed)
        ::unlink(temporary.c_str());
    // The journal entry goes last. If the process dies before this line, the next start finds an
    // entry without a file and just drops it.
    ForgetTemporary(temporary);
    if (keep && !renamed)
        Fail("Could not rename the finished output to '" + DisplayName(of.name) + "': " +
            LibraryErrorText(AVERROR(error)));
}

// With keep false SettleOutputFile does not reach its Fail, so one output cannot stop the others
// from being settled. Outputs written directly are closed but not deleted.
void TCustomTask::DiscardOutputFiles()
{
    for (OutputFile& of : outputFiles_)
        SettleOutputFile(of, false);
}

// Picks the format, registers the output, creates its streams and metadata, and only then creates
// the file, so a refused stream leaves nothing on disk. Pending options are used up along the way
// and do not carry over to the next output.
void TCustomTask::OpenOutputChecked(const std::string& fileName, bool join)
{
    // A join output takes all the inputs, so no further output may follow it.
    if (joinMode_)
        Fail("Cannot join more than one output file.");
    TOptionState& o = opt_;

    const AVOutputFormat* format = nullptr;
    const std::string openName = OpenName(fileName);
    if (!o.forcedFormat.empty()) {
        format = ff::av_guess_format(o.forcedFormat.c_str(), nullptr, nullptr);
        const std::string name = o.forcedFormat;
        // Cleared before the check, so a wrong name is not applied to a later output either.
        o.forcedFormat.clear();
        if (!format)
            Fail("Requested output format '" + name + "' is not a suitable output format");
    } else {
        format = ff::av_guess_format(nullptr, openName.c_str(), nullptr);
        if (!format)
            Fail("Unable to find a suitable output format for '" + DisplayName(fileName) + "'");
    }

    // Done before anything is created, since replacing an input would destroy what is being read.
    for (size_t i = 0; i < inputs_.size(); ++i)
        if (SameFile(inputs_[i].name, fileName))
            Fail(SameFileText(fileName, int(i)));

    OutputFile of;
    of.name = fileName;
    of.ctx = ff::avformat_alloc_context();
    if (!of.ctx)
        Fail("avformat_alloc_context failed");
    of.ctx->oformat = format;
    // The context owns this copy and frees it together with itself.
    of.ctx->url = ff::av_strdup(openName.substr(0, 1024).c_str());
    // From here on the copy in outputFiles_ is the one that counts; changes to the local variable
    // would be lost.
    outputFiles_.push_back(of);
    const int fileIndex = int(outputFiles_.size()) - 1;
    // Remembered so that the catch below can drop just the streams added for this output.
    const size_t streamsBefore = ost_.size();
    try {
        AVFormatContext* oc = outputFiles_[fileIndex].ctx;
        // A kind is wanted when the format has a default codec for it, or when the options name a
        // codec or ask for a copy.
        bool useVideo = (format->video_codec != AV_CODEC_ID_NONE || !o.video.codecName.empty() || o.video.copy);
        bool useAudio = (format->audio_codec != AV_CODEC_ID_NONE || !o.audio.codecName.empty() || o.audio.copy);
        bool useSubtitle =
            (format->subtitle_codec != AV_CODEC_ID_NONE || !o.subtitle.codecName.empty() || o.subtitle.copy);
        // A kind that no input holds is dropped; for a join the first input alone decides. Without
        // inputs the choice stays as the format and options made it.
        if (!inputs_.empty()) {
            const bool firstOnly = join;
            useVideo = useVideo && InputsHave(inputs_, AVMEDIA_TYPE_VIDEO, firstOnly);
            useAudio = useAudio && InputsHave(inputs_, AVMEDIA_TYPE_AUDIO, firstOnly);
            useSubtitle = useSubtitle && InputsHave(inputs_, AVMEDIA_TYPE_SUBTITLE, firstOnly);
        }
        useVideo = useVideo && !o.video.disable;
        useAudio = useAudio && !o.audio.disable;
        useSubtitle = useSubtitle && !o.subtitle.disable;
        // The inner catches only put the kind of stream before the message; the outer one does the
        // cleaning up.
        try {
            if (useVideo)
                NewStream(oc, fileIndex, AVMEDIA_TYPE_VIDEO);
        } catch (const EngineException& e) {
            Fail(std::string("new_video_stream fail: ") + e.what());
        }
        if (!o.tracks.empty() && !inputs_.empty()) {
            // The container decides which subtitles it takes, not its default codec.
            NewTrackStreams(oc, fileIndex, useAudio, !o.subtitle.disable, join);
        } else {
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
        }
        o.tracks.clear();
        // Kinds left out still consume their pending per-stream options.
        o.video = o.audio = o.subtitle = TKindOptions();

        // A timestamp of 0 gives "1970-01-01T00:00:00.000000Z", 27 characters, which fit the
        // buffer. It is set before the metadata, so a creation_time given there replaces it.
        if (o.outputTimestampSet) {
            const time_t seconds = time_t(o.outputTimestamp);
            struct tm utc;
            gmtime_r(&seconds, &utc);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
            ff::av_dict_set(&oc->metadata, "creation_time", text, 0);
        }
        // Each call replaces an earlier value of the same key, so walking backwards lets the entry
        // nearest the front win.
        for (auto it = o.metadata.rbegin(); it != o.metadata.rend(); ++it)
            ff::av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
        o.metadata.clear();

        // Formats that write one file per image need a number pattern in the name, such as
        // "img%03d.jpg".
        if ((format->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(openName.c_str()))
            Fail(OpenErrorText(oeImageNumber, DisplayName(fileName)));
        // Formats with AVFMT_NOFILE do their own opening, and SettleOutputFile leaves their pb
        // alone for the same reason.
        if (!(format->flags & AVFMT_NOFILE))
            CreateOutputFile(outputFiles_[fileIndex]);

        AVDictionary*& options = outputFiles_[fileIndex].formatOptions;
        options = Lib().FormatOptions();
        // Seconds become microseconds here and in max_delay: 0.5 gives 500000.
        ff::av_dict_set_int(&options, "preload", int64_t(o.muxPreload * 1000000), 0);
        oc->max_delay = int(o.muxMaxDelay * 1000000);
        // A negative value means the option was not given, and the format keeps its own default.
        if (o.loopOutput >= 0)
            ff::av_dict_set_int(&options, "loop", o.loopOutput, 0);
        oc->flags |= AVFMT_FLAG_NONBLOCK;
    } catch (...) {
        // Undoes the steps above. The file is settled while the context still exists, because
        // closing needs its pb and freeing the context does not close it. The entry is the last
        // one, so pop_back removes the right one.
        ost_.resize(streamsBefore);
        OutputFile& failed = outputFiles_[fileIndex];
        SettleOutputFile(failed, false);
        ff::avformat_free_context(failed.ctx);
        ff::av_dict_free(&failed.formatOptions);
        outputFiles_.pop_back();
        throw;
    }

    outputs_.push_back(fileIndex);
    if (join && inputs_.size() > 1) {
        joinMode_ = true;
        // Inputs of unknown length are left out: 10 s, unknown and 5 s add up to 15 s. If none is
        // known, the total is -1.
        int64_t total = 0;
        for (const InputFile& in : inputs_)
            if (in.ctx->duration != AV_NOPTS_VALUE && in.ctx->duration > 0)
                total += in.ctx->duration;
        timeTotal_ = total == 0 ? -1 : total;
        // outputs_ ends up with one element for each input, all naming the same file: three inputs
        // and file 0 add 0, 0, 0.
        for (size_t i = 1; i < inputs_.size(); ++i)
            outputs_.push_back(fileIndex);
    }
}
