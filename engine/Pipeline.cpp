// The pipelined run: reading, decoding per input stream, picture conversion per output picture
// stream, encoding per output stream and writing, each on a thread of its own and joined by
// bounded queues. Every decision that depends on order (time stamps, frame-rate and sound
// synchronisation) stays in the one stage that owns its stream, so its arithmetic is that of the
// single loop and the outputs decode to the same frames.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <system_error>

#include "CustomTask.h"
#include "Dispatcher.h"
#include "EngineException.h"
#include "ErrorTexts.h"
#include "Pipeline.h"
#include "ThreadPriority.h"

namespace {

struct PacketGuard {
    AVPacket* pkt;
    ~PacketGuard() { ff::av_packet_free(&pkt); }
};

}  // namespace

bool TCustomTask::RunFailing() const
{
    return pipeline_ && pipeline_->failed;
}

bool TCustomTask::Aborting() const
{
    return RunFailing();
}

bool TCustomTask::Dropping() const
{
    return stopRequested_ || (pipeline_ && pipeline_->cut);
}

int TCustomTask::HookStageOf(int istIndex) const
{
    return pipeline_ ? pipeline_->hookStage[size_t(istIndex)] : -1;
}

int TCustomTask::ScalerThreads() const
{
    if (threads_.scaler > 0)
        return threads_.scaler;  // budgeted beside other tasks
    // In one loop the scaler's slices take every core while the rest waits. A pipelined run has
    // its picture stage beside the decoder and the encoder: more slices only compete with them.
    if (!pipelined_)
        return 0;
    return int(std::max(1u, std::thread::hardware_concurrency() / 2));
}

int64_t TCustomTask::OutputBytes() const
{
    if (pipeline_)
        return pipeline_->bytes;
    AVIOContext* pb = outputFiles_[0].ctx->pb;
    return pb ? ff::avio_seek(pb, 0, SEEK_CUR) : 0;
}

void TCustomTask::StageFailed(const std::string& text)
{
    TPipeline& p = *pipeline_;
    {
        std::lock_guard lock(p.failureMutex);
        if (p.failed)
            return;
        p.failure = text;
        p.failed = true;
    }
    p.AbortAll();
    WakePausedStages();
}

void TCustomTask::PipelinedLoop()
{
    PacketGuard guard{ff::av_packet_alloc()};
    if (!guard.pkt)
        Fail("av_mallocz fail");

    // A size limit is judged by what the muxer has written: it must see every packet at once.
    auto pipeline = std::make_unique<TPipeline>(opt_.fileSizeLimit ? 1 : PacketsPerMuxerWake);
    TPipeline& p = *pipeline;
    p.decode.resize(ist_.size());
    p.hookStage.assign(ist_.size(), -1);
    p.picture.resize(ost_.size());
    p.encode.resize(ost_.size());
    for (size_t i = 0; i < ist_.size(); ++i) {
        const InputStream& ist = ist_[i];
        const AVMediaType type = ist.st->codecpar->codec_type;
        // Subtitles and copied streams are cheap: the reader handles them itself.
        if (ist.decodingNeeded && ist.dec && !ist.discard && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
            p.decode[i] = std::make_unique<TStageQueue>(PacketsPerDecoder);
    }
    for (auto& ost : ost_) {
        if (!ost->encodingNeeded || !ost->enc)
            continue;
        const size_t n = size_t(ost->number);
        if (ost->type == AVMEDIA_TYPE_VIDEO) {
            p.picture[n] = std::make_unique<TStageQueue>(FramesPerPictureStage);
            p.encode[n] = std::make_unique<TStageQueue>(
                EncoderThreadsItself(*ost) ? PicturesPerThreadedEncoder : PicturesPerEncoder);
        } else if (ost->type == AVMEDIA_TYPE_AUDIO) {
            p.encode[n] = std::make_unique<TStageQueue>(SoundFramesPerEncoder);
        }
    }
    // The hook paints the decoded picture before any output sees it. When one output takes the
    // picture, its picture stage runs the hook and the decoder goes on; a picture shared by
    // several outputs is painted by the decoder.
    for (size_t i = 0; i < ist_.size(); ++i) {
        if (!p.decode[i] || ist_[i].st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        int takers = 0, taker = -1;
        for (const auto& ost : ost_)
            if (ost->encodingNeeded && FeedsOutput(*ost, int(i))) {
                ++takers;
                taker = ost->number;
            }
        if (takers == 1 && p.picture[size_t(taker)])
            p.hookStage[i] = taker;
    }
    pipeline_ = std::move(pipeline);

    auto body = [this, &p, pkt = guard.pkt] {
        const TLogLevelScope logScope(opt_.logLevel);
        try {
            for (size_t i = 0; i < p.decode.size(); ++i)
                if (p.decode[i])
                    p.decoders.emplace_back([this, i] {
                        const TLogLevelScope stageScope(opt_.logLevel);
                        DecodeStage(int(i));
                    });
            for (size_t n = 0; n < ost_.size(); ++n) {
                if (p.picture[n])
                    p.pictures.emplace_back([this, n] {
                        const TLogLevelScope stageScope(opt_.logLevel);
                        PictureStage(int(n));
                    });
                if (p.encode[n])
                    p.encoders.emplace_back([this, n] {
                        const TLogLevelScope stageScope(opt_.logLevel);
                        EncodeStage(int(n));
                    });
            }
            p.muxer = std::thread([this] {
                const TLogLevelScope stageScope(opt_.logLevel);
                MuxStage();
            });
            ReadPackets(pkt);
        } catch (const std::system_error& error) {
            StageFailed(std::string("Cannot start a conversion thread: ") + error.what());
        } catch (const std::exception& error) {
            StageFailed(error.what());
        }
        // The end of the input, a stop or a failure: each layer finishes what it holds (a
        // failure has aborted every queue, so nothing waits), then the next one.
        auto finish = [](std::vector<std::unique_ptr<TStageQueue>>& queues, std::vector<std::thread>& threads) {
            for (auto& queue : queues)
                if (queue)
                    queue->Close();
            for (std::thread& thread : threads)
                thread.join();
        };
        finish(p.decode, p.decoders);
        finish(p.picture, p.pictures);
        finish(p.encode, p.encoders);
        p.mux.Close();
        if (p.muxer.joinable())
            p.muxer.join();
    };

    // Stages call the main thread (hook and preview handlers): a run started in it reads on a
    // thread of its own while it keeps serving them.
    Dispatcher& dispatcher = Dispatcher::Current();
    if (!dispatcher.IsMainThread()) {
        body();
    } else {
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread reader;
        try {
            reader = std::thread([&] {
                body();
                std::lock_guard lock(doneMutex);
                done = true;
                doneChanged.notify_all();
            });
        } catch (const std::system_error& error) {
            pipeline_.reset();
            Fail(std::string("Cannot start a conversion thread: ") + error.what());
        }
        std::unique_lock lock(doneMutex);
        while (!done) {
            doneChanged.wait_for(lock, std::chrono::milliseconds(10));
            lock.unlock();
            dispatcher.Pump();
            lock.lock();
        }
        lock.unlock();
        reader.join();
    }

    const bool failed = p.failed;
    const std::string failure = p.failure;
    pipeline_.reset();
    if (failed)
        Fail(failure);
    WriteTrailers();
    ReportProgress(true, -1);
}

TStageItem TCustomTask::PacketItem(AVPacket* pkt)
{
    TStageItem item;
    item.packet = ff::av_packet_alloc();
    if (!item.packet)
        Fail("av_mallocz fail");
    ff::av_packet_move_ref(item.packet, pkt);
    return item;
}

void TCustomTask::PassPacket(InputStream& ist, AVPacket* pkt)
{
    TrackPacketTimes(ist, pkt);
    const int istIndex = int(&ist - ist_.data());
    TStageQueue* queue = pipeline_->decode[size_t(istIndex)].get();
    if (!queue) {
        ProcessTrackedPacket(ist, pkt);
        for (auto& ost : ost_)
            if ((ost->copy || !pipeline_->encode[size_t(ost->number)]) && FeedsOutput(*ost, istIndex))
                PublishTime(*ost);
        return;
    }
    queue->Push(PacketItem(pkt));
}

void TCustomTask::PassFrame(int istIndex, AVFrame* frame, int64_t frameNo, bool deliver, bool hookLater)
{
    const InputStream& ist = ist_[size_t(istIndex)];
    const bool video = ist.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // A picture before the record start still goes to the hook, which sees every decoded one.
    if (!deliver && !(hookLater && HooksActive()))
        return;
    for (auto& ost : ost_) {
        if (!ost->encodingNeeded || !FeedsOutput(*ost, istIndex))
            continue;
        const size_t n = size_t(ost->number);
        TStageQueue* queue = video ? pipeline_->picture[n].get() : pipeline_->encode[n].get();
        const bool hookHere = hookLater && pipeline_->hookStage[size_t(istIndex)] == ost->number;
        if (!queue || (!deliver && !hookHere))
            continue;
        TStageItem item;
        item.frame = ff::av_frame_clone(frame);
        if (!item.frame)
            Fail("av_mallocz fail");
        item.source = istIndex;
        item.timeUs = ist.pts;
        item.quality = ist.quality;
        item.frameNo = frameNo;
        item.hook = hookHere;
        item.deliver = deliver;
        if (!queue->Push(std::move(item)))
            return;
    }
}

bool TCustomTask::PassPicture(OutputStream& ost, const AVFrame* picture)
{
    TStageItem item;
    item.frame = ff::av_frame_clone(picture);
    if (!item.frame)
        Fail("av_mallocz fail");
    return pipeline_->encode[size_t(ost.number)]->Push(std::move(item));
}

void TCustomTask::MuxPacket(int file, AVPacket* pkt)
{
    if (!pipeline_) {
        const int err = ff::av_interleaved_write_frame(outputFiles_[size_t(file)].ctx, pkt);
        if (err < 0)
            Fail("av_interleaved_write_frame(): " + LibraryErrorText(err));
        return;
    }
    TStageItem item = PacketItem(pkt);
    item.source = file;
    pipeline_->mux.Push(std::move(item));
}

void TCustomTask::SwitchJoinInputPipelined(int n)
{
    TPipeline& p = *pipeline_;
    const InputFile& in = inputs_[size_t(n)];
    for (int s = 0; s < in.nbStreams; ++s) {
        const size_t i = size_t(in.istIndex + s);
        InputStream& ist = ist_[i];
        if (p.decode[i]) {
            TStageItem item;
            item.flush = true;
            p.decode[i]->Push(std::move(item));
            continue;
        }
        if (ist.decodingNeeded && !ist.ended)
            ProcessTrackedPacket(ist, nullptr);
        ist.ended = true;
    }
    // The seam is measured on what the outputs took from this input: every stage up to the
    // encoders must be through with it. Then they all wait, and the seam's sound is this thread's.
    for (auto* layer : {&p.decode, &p.picture, &p.encode})
        for (auto& queue : *layer)
            if (queue)
                queue->WaitIdle();
    if (stopRequested_ || Aborting())
        return;
    JoinSeam(n);
    for (auto& ost : ost_) {
        PublishTime(*ost);
        PublishQuality(*ost);
    }
}

void TCustomTask::DecodeStage(int istIndex)
{
    InputStream& ist = ist_[size_t(istIndex)];
    TStageQueue& queue = *pipeline_->decode[size_t(istIndex)];
    if (ist.yieldsToEncoders)
        LowerThreadPriority(FeederNicenessSteps);
    try {
        TStageItem item;
        while (queue.Pop(item)) {
            if (Dropping())
                continue;  // a stop or a reached limit drops what waits
            WaitWhilePaused();
            if (Dropping() || Aborting())
                continue;
            if (item.flush) {
                if (!ist.ended)
                    ProcessTrackedPacket(ist, nullptr);
                ist.ended = true;
                continue;
            }
            ProcessTrackedPacket(ist, item.packet);
        }
        if (!ist.ended && !Dropping() && !Aborting())
            ProcessTrackedPacket(ist, nullptr);
        ist.ended = true;
    } catch (const std::exception& error) {
        StageFailed(error.what());
    }
}

void TCustomTask::PictureStage(int ostIndex)
{
    OutputStream& ost = *ost_[size_t(ostIndex)];
    TStageQueue& queue = *pipeline_->picture[size_t(ostIndex)];
    if (EncoderThreadsItself(ost))
        LowerThreadPriority(FeederNicenessSteps);
    try {
        TStageItem item;
        while (queue.Pop(item)) {
            if (Dropping())
                continue;
            WaitWhilePaused();
            if (Dropping() || Aborting())
                continue;
            if (item.hook)
                PreprocessVideo(item.source, item.frame, item.frameNo, item.timeUs);
            if (!item.deliver)
                continue;
            ost.lastQualityIn = item.quality;
            ost.lastFrameNo = item.frameNo;
            FeedPicture(ost, ist_[size_t(item.source)], item.frame, item.timeUs, item.quality, item.frameNo);
            PublishTime(ost);
            if (ost.frameNumber >= opt_.maxFrames[0])
                pipeline_->cut = true;  // the picture limit ends the run here, not at the reader
        }
        if (!Dropping() && !Aborting()) {
            FlushPictures(ost, ost.lastQualityIn, ost.lastFrameNo);
            PublishTime(ost);
        }
    } catch (const std::exception& error) {
        StageFailed(error.what());
    }
}

void TCustomTask::EncodeStage(int ostIndex)
{
    OutputStream& ost = *ost_[size_t(ostIndex)];
    TStageQueue& queue = *pipeline_->encode[size_t(ostIndex)];
    const bool sound = ost.type == AVMEDIA_TYPE_AUDIO;
    // Pictures handed over before a stop are encoded: each was counted, and shown by the preview,
    // as written. Past a size limit they are dropped, and uncounted at the end. Sound not yet
    // converted is dropped either way.
    auto dropping = [&] {
        return sound ? Dropping()
                     : !stopRequested_ && opt_.fileSizeLimit && pipeline_->bytes >= opt_.fileSizeLimit;
    };
    int64_t dropped = 0;
    // Before this stage waits for input, the muxer writes what it was given.
    auto next = [&](TStageItem& item) {
        if (queue.Size() == 0)
            pipeline_->mux.Wake();
        return queue.Pop(item);
    };
    try {
        TStageItem item;
        while (next(item)) {
            if (!dropping())
                WaitWhilePaused();
            if (Aborting())
                continue;
            if (dropping()) {
                dropped += sound ? 0 : 1;
                continue;
            }
            if (sound) {
                DoAudioOut(ost, item.frame, item.timeUs);
                PublishTime(ost);  // a picture stream's time is its picture stage's
            } else {
                EncodeVideoFrame(ost, item.frame);
            }
            PublishQuality(ost);
        }
        // A failure aborts every queue at once, while the picture stage may still run: then
        // nothing here is this thread's to change, and the output goes anyway.
        if (!Aborting()) {
            // The picture stage has ended (its queue is closed after it): the counts are this
            // thread's now. The dropped pictures were the last ones, each one slot of the time line.
            ost.frameNumber -= dropped;
            ost.syncOpts -= dropped;
            // What the encoder still holds is written after a stop too: the output stays whole.
            FlushEncoder(ost);
            if (sound)
                PublishTime(ost);
            PublishQuality(ost);
        }
    } catch (const std::exception& error) {
        StageFailed(error.what());
    }
}

void TCustomTask::MuxStage()
{
    TPipeline& p = *pipeline_;
    AVIOContext* const first = outputFiles_[0].ctx->pb;
    // The size limit counts what the muxer was given too: its interleaving holds back one
    // stream's packets while another's are late, more often than in one loop.
    int64_t given = first ? ff::avio_seek(first, 0, SEEK_CUR) : 0;
    try {
        TStageItem item;
        while (p.mux.Pop(item)) {
            if (item.source == 0)
                given += item.packet->size;
            const int err = ff::av_interleaved_write_frame(outputFiles_[size_t(item.source)].ctx, item.packet);
            if (err < 0)
                Fail("av_interleaved_write_frame(): " + LibraryErrorText(err));
            if (first) {
                p.bytes = std::max(given, ff::avio_seek(first, 0, SEEK_CUR));
                if (opt_.fileSizeLimit && p.bytes >= opt_.fileSizeLimit)
                    p.cut = true;
            }
            // Reported from here: the report reads the output's size, which this thread writes.
            const int64_t now = ff::av_gettime_relative();
            if (now - lastReport_ >= ProgressInterval) {
                lastReport_ = now;
                ReportProgress(false, lastInput_);
            }
        }
    } catch (const std::exception& error) {
        StageFailed(error.what());
    }
}
