// Start of a run: the input stream table, stream mapping, copy and encode set-up of every output
// stream, codec opening under the codec lock, chapters, headers and the stream-mapping log.
#include <cstring>

#include "CustomTask.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "OutputFiles.h"
#include "LibraryLoader.h"
#include "VideoPicture.h"

// Builds a run's state in dependency order. The streams of all inputs are flattened into ist_,
// MapStreams picks the entries that feed each output stream, and SetupStream prepares it either as
// a packet copy or for encoding, marking inputs that need a decoder. Decoders open before
// encoders, and metadata and chapters are attached before headers are written. In join mode an
// output stream has one source per input file, otherwise one in total; the first source determines
// its settings. Errors leave through Fail or a rethrown exception, and the objects made so far
// stay in the tables for later cleanup.
void TCustomTask::StartRun()
{
    // Statistics lines read the picture stage's counters from the encoder's side: a run that
    // writes them keeps to one loop.
    pipelined_ = opt_.pipelined && opt_.vstatsFile.empty();
    ist_.clear();
    for (size_t f = 0; f < inputs_.size(); ++f) {
        InputFile& in = inputs_[f];
        // Position of this input's stream 0 in the flat table. If input 0 has two streams, input 1
        // gets istIndex 2 and its stream 1 is ist_[3].
        in.istIndex = int(ist_.size());
        in.nbStreams = int(in.ctx->nb_streams);
        in.eof = in.tryAgain = false;
        for (unsigned s = 0; s < in.ctx->nb_streams; ++s) {
            InputStream ist;
            ist.file = int(f);
            ist.index = int(s);
            ist.st = in.ctx->streams[s];
            if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                ist.turn = RunTurn(*ist.st);
            if (opt_.rateEmulation)
                ist.startWall = ff::av_gettime_relative();
            ist_.push_back(ist);
        }
    }
    // Inputs may have been added after an output.
    for (const OutputFile& of : outputFiles_)
        for (size_t i = 0; i < inputs_.size(); ++i)
            if (SameFile(inputs_[i].name, of.name))
                Fail(SameFileText(of.name, int(i)));
    // Refused before any mapping or codec work; the dump shows which output was empty.
    for (size_t f = 0; f < outputFiles_.size(); ++f)
        if (outputFiles_[f].ctx->nb_streams == 0) {
            ff::av_dump_format(outputFiles_[f].ctx, int(f), outputFiles_[f].ctx->url, 1);
            Fail(Printf("Output file #%d does not contain any stream", int(f)));
        }
    MapStreams();

    size_t bufferSize = 262144;
    for (auto& ost : ost_) {
        // Entries start out discarded, so an input stream that no output uses keeps discard set.
        for (size_t g = 0; g < ost->sources.size(); ++g)
            ist_[ost->sources[g]].discard = false;
        SetupStream(*ost, ist_[ost->sources[0]]);
        // SetupStream saw the first source alone. The other join members need decoding too when
        // the output is encoded; for a copied stream encodingNeeded is false and this changes
        // nothing.
        for (size_t g = 1; g < ost->sources.size(); ++g)
            ist_[ost->sources[g]].decodingNeeded |= ost->encodingNeeded;
        if (ost->enc && ost->type == AVMEDIA_TYPE_VIDEO)
            bufferSize = std::max(bufferSize, size_t(ost->enc->width) * ost->enc->height * 6 + 200);
    }
    (void)bufferSize;  // packets are allocated by the encoders themselves today
    SetupSubtitleBurn();
    // One fresh entry per output stream, so figures of an earlier run do not show up in this one's
    // progress report.
    figures_.assign(ost_.size(), TStreamFigures());
    for (auto& ost : ost_) {
        ost->encPacket = ff::av_packet_alloc();
        ost->filtFrame = ff::av_frame_alloc();
        if (!ost->encPacket || !ost->filtFrame)
            Fail("av_mallocz fail");
    }

    // Decoders first: a subtitle encoder takes the decoder's style header.
    OpenDecoders();
    for (size_t i = 0; i < ost_.size(); ++i) {
        if (!ost_[i]->enc)
            continue;
        OutputStream& ost = *ost_[i];
        const InputStream& ist = ist_[ost.sources[0]];
        if (ost.type == AVMEDIA_TYPE_SUBTITLE && ist.dec && ist.dec->subtitle_header && !ost.enc->subtitle_header) {
            // The extra zeroed byte terminates the header text, and the size set below leaves it
            // out. The encoder context frees this buffer, so it gets its own copy instead of
            // sharing the decoder's, and it must be in place before OpenEncoder.
            ost.enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(ist.dec->subtitle_header_size + 1));
            if (!ost.enc->subtitle_header)
                Fail("av_mallocz fail");
            std::memcpy(ost.enc->subtitle_header, ist.dec->subtitle_header, ist.dec->subtitle_header_size);
            ost.enc->subtitle_header_size = ist.dec->subtitle_header_size;
        }
        try {
            OpenEncoder(*ost_[i], int(i));
        } catch (const EngineException&) {
            // The mapping tells which stream the refusal is about; the refusal itself is the
            // run's failure line, which follows.
            LogStreamMapping();
            throw;
        }
    }
    for (auto& ost : ost_)
        InitBitstreamFilters(*ost);

    for (InputStream& ist : ist_) {
        ist.pts = 0;
        // Starts the clock early by the decoder's reorder delay: two delayed frames at 25/1 give
        // -2 * 1000000 * 1 / 25 = -80000 µs. Without a decoder or an average rate it stays 0,
        // which also avoids dividing by zero.
        if (ist.dec && ist.st->avg_frame_rate.num)
            ist.pts = -int64_t(ist.dec->has_b_frames) * 1000000 * ist.st->avg_frame_rate.den /
                ist.st->avg_frame_rate.num;
        ist.nextPts = NoTimeValue;
        ist.isStart = true;
    }

    for (const TMetaDataMap& m : opt_.metaDataMaps) {
        if (m.outFile < 0 || m.outFile >= int(outputFiles_.size()))
            Fail(Printf("Invalid output file index %d map_meta_data(%d,%d)", m.outFile, m.outFile, m.inFile));
        if (m.inFile < 0 || m.inFile >= int(inputs_.size()))
            Fail(Printf("Invalid input file index %d map_meta_data(%d,%d)", m.inFile, m.outFile, m.inFile));
        // Flag 0 overwrites keys the output already has, so with several maps onto one output the
        // last one wins. This has to come before WriteHeaders to reach the file.
        ff::av_dict_copy(&outputFiles_[m.outFile].ctx->metadata, inputs_[m.inFile].ctx->metadata, 0);
    }
    PrepareCut();
    CopyChapters();
    WriteHeaders();
    if (opt_.verbose >= 0)
        LogStreamMapping();
    if (!opt_.vstatsFile.empty()) {
        vstats_ = std::fopen(opt_.vstatsFile.c_str(), "w");
        if (!vstats_)
            Fail("fopen fail: " + opt_.vstatsFile);
    }
    // Taken last, so time spent opening codecs and writing headers does not count as run time.
    runStart_ = lastReport_ = ff::av_gettime_relative();
}

void TCustomTask::CopyStreamSideData(AVStream& to, const AVStream& from)
{
    // A copied stream keeps what the container stores beside it, a phone's display matrix among
    // it, so a player still shows the picture upright.
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& data = from.side_data[i];
        // The new buffer belongs to the output stream, so the bytes are copied and the input may
        // be closed independently.
        uint8_t* copy = ff::av_stream_new_side_data(&to, data.type, data.size);
        if (!copy)
            Fail("av_mallocz fail");
        std::memcpy(copy, data.data, data.size);
    }
}

// Index into an output stream's sources and syncs for a given input stream: the input's file
// number when joining, otherwise the single entry 0.
int TCustomTask::GroupOf(int istIndex) const
{
    return joinMode_ ? ist_[istIndex].file : 0;
}

void TCustomTask::MapStreams()
{
    const int groups = joinMode_ ? int(inputs_.size()) : 1;
    const auto& maps = opt_.streamMaps;
    // Maps are matched to output streams by position, so a partial list would leave some without
    // an entry.
    if (!maps.empty() && maps.size() != ost_.size())
        Fail("Number of stream maps must match number of output streams");
    for (const TStreamMap& m : maps) {
        if (m.file < 0 || m.file >= int(inputs_.size()) || m.stream < 0 || m.stream >= inputs_[m.file].nbStreams)
            Fail(Printf("Could not find input stream #%d.%d", m.file, m.stream));
        if (m.syncFile < 0 || m.syncFile >= int(inputs_.size()) || m.syncStream < 0 ||
            m.syncStream >= inputs_[m.syncFile].nbStreams)
            Fail(Printf("Could not find sync stream #%d.%d", m.syncFile, m.syncStream));
    }
    // Marks inputs already taken, so that two automatic outputs of one kind get different streams
    // while there are enough. Explicit maps and pinned choices mark streams but ignore the marks.
    std::vector<bool> used(ist_.size(), false);
    for (size_t i = 0; i < ost_.size(); ++i) {
        OutputStream& ost = *ost_[i];
        ost.sources.assign(groups, -1);
        ost.syncs.assign(groups, -1);
        for (int g = 0; g < groups; ++g) {
            int chosen = -1, sync = -1;
            if (!maps.empty()) {
                const TStreamMap& m = maps[i];
                chosen = inputs_[m.file].istIndex + m.stream;
                sync = inputs_[m.syncFile].istIndex + m.syncStream;
                const AVMediaType inType = ist_[chosen].st->codecpar->codec_type;
                if (inType != ost.type)
                    Fail(Printf("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.file, m.stream,
                        KindName(inType), ost.file, ost.index, KindName(ost.type)));
            } else if (ost.pinned >= 0) {
                // When joining, the same stream number is looked up in each member file, so a
                // member lacking it, or having another kind there, fails the run.
                const int file = joinMode_ ? g : ost.pinnedFile;
                const int k = inputs_[file].istIndex + ost.pinned;
                // The count is tested first because k may lie past the table or inside the next
                // input's entries.
                if (ost.pinned >= inputs_[file].nbStreams || ist_[k].st->codecpar->codec_type != ost.type)
                    Fail(Printf("Input #%d has no %s stream #%d.%d", file, KindName(ost.type), file, ost.pinned));
                chosen = sync = k;
            } else {
                // Below the lowest score, so a subtitle stream, which scores 0, can still be
                // chosen.
                int64_t bestFrames = -1;
                for (size_t k = 0; k < ist_.size(); ++k) {
                    const InputStream& ist = ist_[k];
                    if (ist.st->codecpar->codec_type != ost.type || ist.st->discard == AVDISCARD_ALL || used[k])
                        continue;
                    if (joinMode_ && ist.file != g)
                        continue;
                    // Today's libraries keep the probe's frame counts private: the largest picture or the
                    // most channels stands in for "most frames seen".
                    const AVCodecParameters* par = ist.st->codecpar;
                    const int64_t frames = ost.type == AVMEDIA_TYPE_VIDEO ? int64_t(par->width) * par->height
                        : ost.type == AVMEDIA_TYPE_AUDIO ? int64_t(par->ch_layout.nb_channels) * par->sample_rate
                                                         : 0;
                    // A strict comparison keeps the earliest stream on a tie. For example,
                    // 1920x1080 scores 2073600 and beats 640x360 with 230400; six channels at
                    // 48000 score 288000 against 96000 for stereo.
                    if (frames > bestFrames) {
                        bestFrames = frames;
                        chosen = int(k);
                    }
                }
                // With no unused stream left, an already used one is shared, so two audio outputs
                // can both feed from one audio input. There is no break, so the last match wins.
                // Joins and program selection skip this and fail instead.
                if (chosen < 0 && !joinMode_ && !opt_.programId)
                    for (size_t k = 0; k < ist_.size(); ++k)
                        if (ist_[k].st->codecpar->codec_type == ost.type && ist_[k].st->discard != AVDISCARD_ALL)
                            chosen = int(k);
                if (chosen < 0)
                    Fail(Printf("Could not find input stream matching output stream #%d.%d (%s)", ost.file,
                        ost.index, KindName(ost.type)));
                sync = chosen;
            }
            used[chosen] = true;
            ost.sources[g] = chosen;
            ost.syncs[g] = sync;
        }
        ost.report = true;
    }
}

void TCustomTask::AdoptMappedPicture(OutputStream& ost, const InputStream& ist)
{
    // The options saw every video stream of the inputs as they were opened; what the encoder
    // gets follows the one stream that is converted, unless an option said otherwise.
    const AVCodecParameters* in = ist.st->codecpar;
    AVCodecContext* enc = ost.enc;
    // With no known size there is nothing to derive, and the encoder keeps the values the options
    // gave it.
    if (in->width <= 0 || in->height <= 0)
        return;
    // Crop, size and aspect apply to the picture turned upright.
    const int inWidth = ist.turn.UprightWidth(in->width, in->height);
    const int inHeight = ist.turn.UprightHeight(in->width, in->height);
    if (ost.sizeFromInput) {
        // Cropping comes off first and padding is added after: an upright width of 1920 with 10
        // cropped on each side and 20 padded on each side gives 1900, then 1940.
        const int width = inWidth - ost.cropLeft - ost.cropRight, height = inHeight - ost.cropTop - ost.cropBottom;
        if (width <= 0)
            Fail("Horizontal crop dimensions are outside the range of the original image.\n"
                 "Remember to crop first and scale second.");
        if (height <= 0)
            Fail("Vertical crop dimensions are outside the range of the original image.\n"
                 "Remember to crop first and scale second.");
        enc->width = width + ost.padLeft + ost.padRight;
        enc->height = height + ost.padTop + ost.padBottom;
    }
    if (ost.aspectFromInput) {
        // The container's sample aspect takes precedence over the one in the codec parameters.
        const AVRational sar = ist.st->sample_aspect_ratio.num ? ist.st->sample_aspect_ratio : in->sample_aspect_ratio;
        const double aspect = sar.num ? av_q2d(sar) * in->width / in->height : 4.0 / 3.0;
        // The ratio was computed from the stored size, so a transposing turn inverts it: 720x576
        // with 16:15 samples is 4:3 as stored and 3:4 upright.
        ost.aspect = ist.turn.transpose ? 1.0 / aspect : aspect;
        SetEncoderAspect(enc, ost.aspect);
    }
    // A negative format means unknown. The encoder's format is then left alone, and SetupStream
    // fails if it is still unset.
    if (ost.pixelFormatFromInput && in->format >= 0)
        SetEncoderPixelFormat(ost, AVPixelFormat(in->format));
}

void TCustomTask::SetupStream(OutputStream& ost, InputStream& ist)
{
    AVStream* st = ost.st;
    AVCodecParameters* in = ist.st->codecpar;
    AVFormatContext* oc = outputFiles_[ost.file].ctx;
    if (!ff::av_dict_get(st->metadata, "language", nullptr, 0))
        if (const AVDictionaryEntry* lang = ff::av_dict_get(ist.st->metadata, "language", nullptr, 0))
            ff::av_dict_set(&st->metadata, "language", lang->value, 0);
    // Tags already set on the output stream win; the input fills in the missing ones.
    ff::av_dict_copy(&st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
    st->disposition = ist.st->disposition;
    if (!ost.copy)
        ff::av_dict_set(&st->metadata, "encoder", nullptr, 0);  // names the input's encoder, not ours

    if (ost.copy) {
        if (ost.type == AVMEDIA_TYPE_VIDEO) {
            // Hooks work on decoded pictures, and a copied stream never has any, so the
            // combination is refused instead of silently ignoring the hook.
            if (HasFrameHook())
                Fail("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (!videoHooks_.empty())
                Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (HasPostHooks())
                Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        } else if (ost.type == AVMEDIA_TYPE_AUDIO && opt_.volume != 256) {
            Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
        } else if (ost.type != AVMEDIA_TYPE_AUDIO && ost.type != AVMEDIA_TYPE_SUBTITLE &&
                   ost.type != AVMEDIA_TYPE_VIDEO) {
            Fail("invalid codec_type of output stream");
        }
        // Saved first because the parameter copy overwrites codec_tag.
        const uint32_t wantedTag = st->codecpar->codec_tag;
        if (ff::avcodec_parameters_copy(st->codecpar, in) < 0)
            Fail("av_mallocz fail");
        unsigned tag = 0;
        // The input's tag survives if the container has no tag table, if the table maps it to the
        // same codec, or if the table has no tag for this codec. Otherwise 0 lets the muxer choose
        // its own. A tag requested beforehand overrides all this.
        const bool keepTag = !oc->oformat->codec_tag ||
            ff::av_codec_get_id(oc->oformat->codec_tag, in->codec_tag) == in->codec_id ||
            !ff::av_codec_get_tag2(oc->oformat->codec_tag, in->codec_id, &tag);
        st->codecpar->codec_tag = wantedTag ? wantedTag : keepTag ? in->codec_tag : 0;
        if (ost.type == AVMEDIA_TYPE_AUDIO) {
            if ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3)
                st->codecpar->block_align = 0;
        } else if (ost.type == AVMEDIA_TYPE_VIDEO && ost.aspect > 0 && in->width && in->height) {
            // Turns a picture aspect into a sample aspect: 16:9 on 720x576 gives 1.7778 * 576 /
            // 720 = 1.4222, or 64/45. Stream and codec parameters must agree, as the library
            // rejects a header when they differ.
            st->sample_aspect_ratio = ff::av_d2q(ost.aspect * in->height / in->width, 255);
            st->codecpar->sample_aspect_ratio = st->sample_aspect_ratio;
        } else if (ost.type == AVMEDIA_TYPE_VIDEO) {
            st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
        }
        st->time_base = ist.st->time_base;
        st->avg_frame_rate = ist.st->avg_frame_rate;
        st->r_frame_rate = ist.st->r_frame_rate;
        CopyStreamSideData(*st, *ist.st);
        // A copied stream leaves with decodingNeeded and encodingNeeded untouched; all below
        // concerns encoding.
        return;
    }

    // Requests a decoder for this input; another output copying the same stream does not clear it.
    ist.decodingNeeded = true;
    ost.encodingNeeded = true;
    AVCodecContext* enc = ost.enc;
    enc->bits_per_raw_sample = in->bits_per_raw_sample;
    enc->chroma_sample_location = in->chroma_location;
    if (ost.type == AVMEDIA_TYPE_VIDEO) {
        AdoptMappedPicture(ost, ist);
        // A stream without an average whose rate is its clock's (1000/1 for millisecond stamps)
        // claims a rate it has no pictures for: they keep their own times instead of being repeated
        // into every slot.
        const AVRational claimed = ist.st->r_frame_rate;
        // The last test compares the encoder's rate, so choosing a different output rate switches
        // this off. A 25/1 stream with a 1/25 time base also stays out, as it is not above 210.
        ost.rateOnlyClaimed = ist.st->avg_frame_rate.num <= 0 && claimed.num > 0 &&
            av_cmp_q(claimed, AVRational{ist.st->time_base.den, ist.st->time_base.num}) == 0 &&
            av_q2d(claimed) > 210 && av_cmp_q(enc->framerate, claimed) == 0;
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            Fail("Video pixel format is unknown, stream cannot be encoded");
        // A sideways picture needs the filter graph even when no filters were asked for; plain
        // scaling cannot turn it.
        if (!ost.filters.empty() || !ist.turn.None())
            SetupFilterGraph(ost, ist);
        else
            SetupVideoScaling(ost, ist);
    } else if (ost.type == AVMEDIA_TYPE_AUDIO) {
        // Laid out in the encoder's sample format and channels. 1024 is just the initial capacity,
        // since the library grows the FIFO on write.
        ost.fifo = ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024);
        if (!ost.fifo)
            Fail("av_fifo_alloc fail");
    }
    if (ost.pass)
        SetupPassLog(ost, ost.number);
}
