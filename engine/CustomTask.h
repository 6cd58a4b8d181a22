// TCustomTask: one transcoding job of up to 20 inputs and 20 outputs. Options are applied one by
// one (ApplyOption), opening an input or output consumes the pending ones, and Run transcodes
// synchronously in the caller's thread. The converter component drives it from its worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "ConverterOptions.h"
#include "EngineLog.h"
#include "OptionState.h"
#include "RunTables.h"
#include "TaskEvents.h"
#include "TaskFolder.h"

class TLibraryOptions;
struct TVideoHook;
struct TPipeline;
struct TStageItem;
class TSmartCut;
class TSubtitleBurner;

class TCustomTask {
public:
    TCustomTask();
    virtual ~TCustomTask();
    TCustomTask(const TCustomTask&) = delete;
    TCustomTask& operator=(const TCustomTask&) = delete;

    // Frees inputs, outputs and option state and starts over with the defaults. Needs the
    // converter's libraries loaded.
    void Reset();

    // Applies one option by the engine's names (the rows of OptionTable.cpp). Throws
    // EngineException with the option's message when the name or value is refused.
    void ApplyOption(const std::string& name, const std::string& value);
    // The option table's rows apply themselves to the task's internals.
    friend class TEngineOptions;

    // Open an input / an output with the pending options; false / -1 with ErrorText on failure.
    bool OpenInput(const std::string& fileName);
    int OpenOutput(const std::string& fileName, bool join);

    // Transcodes to the end, a limit, a stop request or a failure; always ends with OnEnded.
    void Run();
    // Asks a run to stop; its stages finish the frame in hand and the outputs are closed properly.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }
    // A stop that follows deletes the outputs instead of keeping what was written so far.
    void DiscardWhenStopped() { discardWhenStopped_ = true; }
    // The threads of its decoders and scaler for the next run (set before it starts).
    void SetThreads(const TTaskThreads& threads) { threads_ = threads; }
    const TTaskThreads& Threads() const { return threads_; }

    bool Completed() const { return completed_; }
    bool Failed() const { return failed_; }
    const std::string& FailureText() const { return failureText_; }
    const std::string& ErrorText() const { return errorText_; }
    int64_t TimeTotal() const { return timeTotal_; }
    int InputCount() const { return int(inputs_.size()); }
    int OutputCount() const { return int(outputs_.size()); }
    bool JoinMode() const { return joinMode_; }
    int DupCount() const { return dupCount_; }
    int DropCount() const { return dropCount_; }
    const TOptionState& Options() const { return opt_; }
    // Format context of an opened input (for the converter's media-information readers).
    AVFormatContext* InputFormatContext(int index) const
    {
        return index >= 0 && index < int(inputs_.size()) ? inputs_[size_t(index)].ctx : nullptr;
    }

    // Task number given to events, progress interval (µs).
    int TaskIndex = 0;
    int64_t ProgressInterval = 500000;
    // Called in the task's thread; a task without OnProgress logs its report lines instead.
    std::function<void(const TProgressInfo&, const std::string& line)> OnProgress;
    std::function<void(TCustomTask&)> OnEnded;

protected:
    // Gives a decoded picture a buffer of its own to paint on, as the decoder may still refer to
    // its own: with its pixels, or without for a painter that overwrites every one. Only from
    // HookFrame.
    bool PrivatePicture(AVFrame* frame, bool keepPixels);
    // Seams for the converter component: a paused task waits here at the top of each loop turn
    // (in a pipelined run, every stage before each item); HookFrame sees every decoded video
    // frame before scaling (false: no hook connected), with the turn that sets it upright, as the
    // decoder gave it: a hook that paints takes a PrivatePicture first;
    // PreviewFrame sees every picture that goes to an encoder. Hook and preview calls come from
    // stage threads, one at a time.
    virtual void WaitWhilePaused() {}
    virtual bool HasFrameHook() const { return false; }
    virtual void HookFrame(AVFrame* /*frame*/, int64_t /*frameNo*/, int64_t /*timeUs*/, const PictureTurn& /*turn*/) {}
    virtual bool HasPostHooks() const { return false; }
    virtual void PreviewFrame(const AVFrame* /*frame*/, int64_t /*frameNo*/, int64_t /*timeUs*/) {}
    // A failing stage of a pipelined run wakes whatever waits in WaitWhilePaused.
    virtual void WakePausedStages() {}
    bool RunFailing() const;

    // For the converter: a task that cannot start ends as failed; a hook that asks to stop also
    // switches the external video hooks off.
    void MarkFailed(const std::string& text) { failed_ = true; failureText_ = text; }
    // A task that ends without running deletes the files its outputs opened.
    void DiscardOutputFiles();
    void DisableVideoHooks() { videoHooksOn_ = false; }

    void Log(TLogLevel level, const std::string& text);
    void LogF(TLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    // options
    void ApplyPreset(const std::string& option, const std::string& value);
    void ApplyTarget(const std::string& value);
    void ApplyLibraryOption(const std::string& name, const std::string& value);
    void SetCrop(const std::string& name, const std::string& value);
    void AddVideoHook(const std::string& value);
    void AddBitstreamFilter(TKindOptions& kind, const std::string& value);
    void MapOption(const std::string& value);
    void TracksOption(const std::string& value);
    void BurnSubtitlesOption(const std::string& value);

    // set-up
    void OpenInputChecked(const std::string& fileName);
    void OpenOutputChecked(const std::string& fileName, bool join);
    void CreateOutputFile(OutputFile& of);
    // Closes an output file; keep renames its temporary file into place, else it is deleted.
    // keep: renamed into place (stopped: beside an earlier file when the options say so), else deleted.
    void SettleOutputFile(OutputFile& of, bool keep, bool stopped = false);
    std::string SameFileText(const std::string& output, int input) const;
    void NewStream(AVFormatContext* oc, int fileIndex, AVMediaType type);
    // Streams of the first input chosen by "tracks", and the other inputs' subtitles unless joining:
    // every audio and subtitle one the output can hold.
    void NewTrackStreams(AVFormatContext* oc, int fileIndex, bool useAudio, bool useSubtitle, bool join);
    void NewAudioTrack(AVFormatContext* oc, int fileIndex, const AVStream& source);
    void SetupVideoEncoder(OutputStream& ost, AVFormatContext* oc);
    void SetupAudioEncoder(OutputStream& ost, AVFormatContext* oc);
    void StartRun();
    void MapStreams();
    void SetupStream(OutputStream& ost, InputStream& ist);
    void AdoptMappedPicture(OutputStream& ost, const InputStream& ist);
    void CopyStreamSideData(AVStream& to, const AVStream& from);
    void SetupVideoScaling(OutputStream& ost, InputStream& ist);
    void SetupFilterGraph(OutputStream& ost, InputStream& ist);
    // The burner of "burnsubs" for the picture of the first encoded video output.
    void SetupSubtitleBurn();
    // The subtitle stream of the first input that "burnsubs" names, or -1.
    int BurnedStream() const;
    void BurnSubtitles(int istIndex, AVFrame* frame, int64_t timeUs);
    void SetupPassLog(OutputStream& ost, int number);
    void OpenEncoders();
    void OpenEncoder(OutputStream& ost, int number);
    void OpenDecoders();
    void CopyChapters();
    void WriteHeaders();
    void LogStreamMapping();
    void EndRun();

    // A cut of copied streams (SmartCutRun.cpp): whether this run is one (refusing -smartcut where
    // it cannot apply), its plan before the header, and its run instead of the loop.
    bool CutRouted();
    void PrepareCut();
    void RunCut();

    // loop
    void TranscodeLoop();
    void SequentialLoop();
    // The same loop split into stages on their own threads (Pipeline.cpp).
    void PipelinedLoop();
    void ReadPackets(AVPacket* pkt);
    void WriteTrailers();
    void DecodeStage(int istIndex);
    void PictureStage(int ostIndex);
    void EncodeStage(int ostIndex);
    void MuxStage();
    void StageFailed(const std::string& text);
    bool Aborting() const;
    bool Dropping() const;
    int HookStageOf(int istIndex) const;
    bool HooksActive();
    void PassFrame(int istIndex, AVFrame* frame, int64_t frameNo, bool deliver, bool hookLater);
    void PassPacket(InputStream& ist, AVPacket* pkt);
    // The packet's contents moved into an item for a stage queue (pkt is left empty).
    TStageItem PacketItem(AVPacket* pkt);
    bool PassPicture(OutputStream& ost, const AVFrame* picture);
    void SwitchJoinInputPipelined(int n);
    // Stream figures the progress report and the input choice read while stages change them.
    void PublishTime(const OutputStream& ost);
    void PublishQuality(const OutputStream& ost);
    int64_t StreamFrames(const OutputStream& ost) const;
    int64_t OutputBytes() const;
    int ScalerThreads() const;
    int ChooseInput();
    void ProcessPacket(InputStream& ist, const AVPacket* pkt);
    void TrackPacketTimes(InputStream& ist, const AVPacket* pkt);
    void ProcessTrackedPacket(InputStream& ist, const AVPacket* pkt);
    void HandleDecodedFrame(InputStream& ist, AVFrame* frame);
    // Cuts the samples of a frame that lie before start (µs); false when none is left.
    bool CutAudioFront(InputStream& ist, AVFrame* frame, int64_t start);
    void FeedPicture(OutputStream& ost, const InputStream& ist, AVFrame* frame, int64_t timeUs, int quality,
        int64_t frameNo);
    void CopyPacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt);
    void CopySubtitlePacket(OutputStream& ost, InputStream& ist, const AVPacket* pkt);
    void FlushEncoder(OutputStream& ost);
    void FlushPictures(OutputStream& ost, int quality, int64_t frameNo);
    void SwitchJoinInput(int n);
    void JoinSeam(int n);
    int64_t FirstPictureGap(int file) const;
    // Whether a copy-join leaves out this packet of a member, read with the member's own times.
    bool DropsPreroll(InputStream& ist, const AVPacket* pkt);
    bool FeedsOutput(const OutputStream& ost, int istIndex) const;
    bool EncoderThreadsItself(const OutputStream& ost) const;
    bool FeedsOnlyThreadedEncoders(int istIndex) const;
    int GroupOf(int istIndex) const;

    // video and audio output
    void DoVideoOut(OutputStream& ost, const InputStream& ist, AVFrame* frame, int64_t timeUs, bool filtered,
        int quality, int64_t frameNo);
    AVFrame* PrepareVideoPicture(OutputStream& ost, const InputStream& ist, AVFrame* frame, bool filtered);
    void InitBitstreamFilters(OutputStream& ost);
    void DecodeError(const InputStream& ist);
    void EncodeVideoFrame(OutputStream& ost, AVFrame* picture);
    void DoAudioOut(OutputStream& ost, AVFrame* frame, int64_t pts);
    void EncodeAudioFromFifo(OutputStream& ost, bool flush);
    void WriteSilence(OutputStream& ost, int64_t samples);
    void DoSubtitleOut(OutputStream& ost, InputStream& ist, AVSubtitle* sub);
    void ReceivePackets(OutputStream& ost);
    void WritePacket(OutputStream& ost, AVPacket* pkt);
    void MuxPacket(int file, AVPacket* pkt);
    void WriteVstats(OutputStream& ost, const AVPacket* pkt);
    void ApplyVolume(AVFrame* frame) const;
    void PreprocessVideo(int istIndex, AVFrame* frame, int64_t frameNo, int64_t timeUs);
    void CallPreview(const AVFrame* picture, int64_t frameNo, int64_t timeUs);

    // progress
    void ReportProgress(bool final, int inputIndex);
    int64_t ExpectedLength() const;

    void FreeInputs();
    void FreeOutputs();
    void FreeVideoHooks();
    std::string StreamText(int file, int stream, AVMediaType type) const;
    [[noreturn]] void Fail(const std::string& text);
    // The library option tables, made on first use once the libraries are loaded.
    TLibraryOptions& Lib();

    TOptionState opt_;
    std::unique_ptr<TLibraryOptions> lib_;
    std::vector<InputFile> inputs_;
    std::vector<OutputFile> outputFiles_;     // distinct contexts
    std::vector<int> outputs_;                // output entries (join mode repeats the file)
    std::vector<std::unique_ptr<OutputStream>> ost_;
    std::vector<InputStream> ist_;
    std::vector<std::unique_ptr<TVideoHook>> videoHooks_;
    bool videoHooksOn_ = true;
    int64_t timeTotal_ = -1;
    bool joinMode_ = false;
    int currentInput_ = 0;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> discardWhenStopped_{false};
    TTaskThreads threads_;
    bool pipelined_ = true;                   // copied from the options when a run starts
    bool completed_ = false;
    bool failed_ = false;
    std::string failureText_;
    std::string errorText_;

    // run-local
    int64_t runStart_ = 0;
    int64_t lastReport_ = 0;                  // the reporting thread's: the loop's, or the mux stage's
    // Counters several stages add to.
    std::atomic<int64_t> videoSize_{0}, audioSize_{0}, extraSize_{0};
    std::atomic<int> dupCount_{0}, dropCount_{0};
    std::atomic<bool> dupDropChanged_{false};
    std::atomic<int64_t> frameCounter_{0};    // decoded video frames (hook and preview FrameNo)
    std::atomic<int> lastInput_{-1};          // input of the last packet read, for the report
    TTaskFolder tempFolder_;                  // files of one run (a default two-pass log), gone at its end
    FILE* vstats_ = nullptr;
    // Guards vstats_, so that encoders of several streams write whole lines. (A run with a vstats
    // file keeps to one loop today, so it never waits.)
    std::mutex vstatsMutex_;
    std::mutex hookMutex_;                    // one frame hook call at a time, across stages
    AVBufferPool* hookPictures_ = nullptr;    // the hook's private copies of decoded pictures; hookMutex_
    // One PreviewFrame call at a time: the picture stages of several outputs share the preview's
    // picture converter and its clock (TTask).
    std::mutex previewMutex_;
    std::unique_ptr<TPipeline> pipeline_;     // set while a pipelined run goes
    std::unique_ptr<TSmartCut> cut_;          // set for a run that cuts copied streams
    // Burned subtitles: drawn into the pictures of input stream burnSource_ under hookMutex_.
    std::unique_ptr<TSubtitleBurner> burner_;
    int burnSource_ = -1;
    int64_t burnClockShift_ = 0;              // added to a picture's time: the burned track's clock
    mutable std::mutex figuresMutex_;
    std::vector<TStreamFigures> figures_;     // per output stream, guarded by figuresMutex_
};
