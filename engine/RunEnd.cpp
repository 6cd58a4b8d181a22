// Chapters, headers and the stream-mapping log before the loop; closing everything after it.
#include <unistd.h>

#include <vector>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "FileNames.h"
#include "LibraryLoader.h"
#include "SmartCut.h"

// Carries a run across its two edges: before the loop the inputs' chapters are shifted onto the
// output's time line and container headers are written; after it codecs, frames, logs and output
// files are released or settled. StartRun copies chapters before it writes headers, so a muxer
// that stores chapters in its header finds them. EndRun decides the fate of the output files from
// failed_ and stopRequested_, which must hold their final values by then.
void TCustomTask::CopyChapters()
{
    for (InputFile& in : inputs_) {
        for (OutputFile& of : outputFiles_) {
            for (unsigned c = 0; c < in.ctx->nb_chapters; ++c) {
                const AVChapter* ch = in.ctx->chapters[c];
                // Offset and length are in the chapter's own time base: with a 10 s start, no
                // tsOffset and a 1/1000 base, offset is 10000, and a 20 s recording time gives
                // length 20000.
                const int64_t offset = ff::av_rescale_q(opt_.startTime - in.tsOffset, AVRational{1, 1000000}, ch->time_base);
                const int64_t length = opt_.recordingTime == std::numeric_limits<int64_t>::max()
                    ? INT64_MAX
                    : ff::av_rescale_q(opt_.recordingTime, AVRational{1, 1000000}, ch->time_base);
                if (ch->end < offset)
                    continue;
                // Stopping here relies on chapters being ordered by start. The unlimited case is
                // tested first, so offset + length is not computed with INT64_MAX, which could
                // overflow.
                if (length != INT64_MAX && ch->start > offset + length)
                    break;
                AVChapter* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
                if (!out)
                    Fail("av_mallocz fail");
                out->id = ch->id;
                out->time_base = ch->time_base;
                out->start = std::max<int64_t>(0, ch->start - offset);
                // With offset 10000 and length 20000, a chapter from 5000 to 15000 becomes 0 to
                // 5000: the part before the start is cut off and the end is capped at the
                // recording time.
                out->end = length == INT64_MAX ? ch->end - offset : std::min(length, ch->end - offset);
                ff::av_dict_copy(&out->metadata, ch->metadata, 0);
                // The output context owns this array and frees it, so it must come from the
                // library's allocator. Until it is stored there the new chapter has no owner,
                // hence the manual free on failure.
                void* grown = ff::av_realloc_array(of.ctx->chapters, of.ctx->nb_chapters + 1, sizeof(AVChapter*));
                if (!grown) {
                    ff::av_dict_free(&out->metadata);
                    ff::av_free(out);
                    Fail("av_realloc fail");
                }
                of.ctx->chapters = static_cast<AVChapter**>(grown);
                of.ctx->chapters[of.ctx->nb_chapters++] = out;
            }
        }
    }
}

void TCustomTask::WriteHeaders()
{
    for (size_t f = 0; f < outputFiles_.size(); ++f) {
        OutputFile& of = outputFiles_[f];
        AVDictionary* options = nullptr;
        // The header call replaces the dictionary it is given with the entries it did not use, so
        // it works on a copy and formatOptions stays intact.
        ff::av_dict_copy(&options, of.formatOptions, 0);
        const int err = ff::avformat_write_header(of.ctx, &options);
        ff::av_dict_free(&options);
        if (err < 0) {
            const std::string text =
                Printf("Could not write header for output file #%d (incorrect codec parameters ?)", int(f));
            Log(llError, text + ": " + LibraryErrorText(err));
            Fail(text);
        }
        of.headerWritten = true;
        if (opt_.verbose >= 0)
            ff::av_dump_format(of.ctx, int(f), of.ctx->url, 1);
    }
    // Streaming to RTP only: the session description receivers need.
    std::vector<AVFormatContext*> rtp;
    for (OutputFile& of : outputFiles_)
        if (std::string(of.ctx->oformat->name) == "rtp")
            rtp.push_back(of.ctx);
    // A single output of another format suppresses the description.
    if (!rtp.empty() && rtp.size() == outputFiles_.size()) {
        char sdp[2048];
        if (ff::av_sdp_create(rtp.data(), int(rtp.size()), sdp, sizeof sdp) >= 0)
            Log(llInfo, std::string("SDP:\r\n") + sdp);
    }
}

void TCustomTask::LogStreamMapping()
{
    Log(llInfo, "Stream mapping:");
    for (const auto& ost : ost_) {
        if (ost->sources.empty())
            continue;
        for (size_t g = 0; g < ost->sources.size(); ++g) {
            const InputStream& ist = ist_[ost->sources[g]];
            std::string line = Printf("  Stream #%d.%d -> #%d.%d (%s)", ist.file, ist.index, ost->file, ost->index,
                KindName(ost->type));
            // The sync part appears just when a stream map names a different stream for timing;
            // automatic and pinned choices set both to the same index.
            if (ost->syncs[g] != ost->sources[g]) {
                const InputStream& sync = ist_[ost->syncs[g]];
                line += Printf(" [sync #%d.%d (%s)]", sync.file, sync.index, KindName(ost->type));
            }
            Log(llInfo, line);
        }
    }
}

void TCustomTask::EndRun()
{
    cut_.reset();
    {
        // Codec contexts are freed under the same lock that guards opening them; frames and
        // scalers below do not need it.
        std::lock_guard lock(CodecLock());
        for (auto& ost : ost_)
            if (ost->enc)
                ff::avcodec_free_context(&ost->enc);
        for (InputStream& ist : ist_)
            ff::avcodec_free_context(&ist.dec);
    }
    for (InputStream& ist : ist_)
        ff::av_frame_free(&ist.frame);
    for (auto& ost : ost_)
        ost->FreeRunState();
    if (vstats_)
        std::fclose(vstats_);
    vstats_ = nullptr;
    // A failed run leaves no half-written output behind, and whatever stood under the output's
    // name stays as it was; a completed one replaces it, and so does a stopped one unless told
    // to go beside it or, when its owner asked for that, to be deleted.
    std::string renameFailure;
    for (OutputFile& of : outputFiles_) {
        try {
            // The second argument is false after a failure, or after a stop with
            // discardWhenStopped_ set. Catching per file lets the remaining outputs be settled
            // too, and the first error text is raised after the loop.
            SettleOutputFile(of, !failed_ && !(stopRequested_ && discardWhenStopped_), stopRequested_);
        } catch (const EngineException& error) {
            if (renameFailure.empty())
                renameFailure = error.what();
        }
    }
    if (!renameFailure.empty())
        Fail(renameFailure);
}
