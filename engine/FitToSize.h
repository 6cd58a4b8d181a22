// Fit to size: a conversion that ends no larger than a target number of bytes. The arithmetic
// (audio share, container overhead, video rate, the retry ratio, the per-pixel floor) is plain
// functions; RunFitToSize orders the passes and leaves running one pass to its caller, so the
// command line, the program and the tests run the same steps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ConverterOptions.h"
#include "TaskFolder.h"

// Aimed below the target by this share, so that the encoder's own error lands under it.
constexpr double FitMargin = 0.012;
// A file further under the target than this share is encoded again at a higher rate (the better
// of the two that fit is kept).
constexpr double FitUndershoot = 0.03;
// Video bits per pixel and frame under which a picture turns to blocks: below it the size is
// refused with a smaller picture offered instead.
constexpr double FitBitsPerPixelFloor = 0.015;
// What a smaller picture is chosen to reach.
constexpr double FitBitsPerPixelComfort = 0.05;

// The container's own bytes (headers, per-packet framing, index) for a file of this length.
int64_t ContainerOverheadBytes(const std::string& extension, double seconds, double frameRate, bool hasAudio);
// The sound's bit rate: the profile's, lowered in steps to at most a fifth of the whole rate for
// very small targets (never below 32 kbit/s).
int64_t FitAudioBitrate(int64_t profileRate, int64_t totalRate);

struct TFitBudget {
    int64_t audioBitrate = 0;  // bit/s of the sound; 0 without sound
    int64_t videoBitrate = 0;  // bit/s of the picture; 0 when nothing is left for it
    double bitsPerPixel = 0;   // video bits per pixel and frame; 0 when the picture is unknown
    bool belowFloor = false;   // under FitBitsPerPixelFloor, or no bits left for the picture
};
TFitBudget PlanFitBudget(int64_t targetBytes, double seconds, int64_t profileAudioRate, bool hasAudio, int width,
    int height, double frameRate, const std::string& extension);

// The video rate of the next pass after a file came out at measuredBytes: the measured ratio of
// what the video may have to what it took, applied with a little more margin; up for a file
// far under the target, down for one over it.
int64_t RetryVideoBitrate(int64_t videoBitrate, int64_t targetBytes, int64_t measuredBytes, int64_t otherBytes);

// A smaller picture (even sides, same shape) at which this rate reaches FitBitsPerPixelComfort;
// the size itself when it already does.
std::pair<int, int> SizeForRate(int width, int height, double frameRate, int64_t videoBitrate);

// Whether the encoder keeps a log of a first pass that a second pass reads.
bool SupportsTwoPass(const std::string& videoCodec);

// The lowest video rate (bit/s) the libraries' own MPEG-family encoders can reach in a second
// pass, from their first-pass log ("in:0 out:0 type:1 q:236 itex:... ptex:... mv:... misc:...;",
// q in lambda units): the fixed bits plus the texture bits at the coarsest quantiser. Below it their second pass
// refuses ("bitrate too low"), and in these libraries crashes while refusing. 0 when the log holds
// no such lines.
int64_t LowestSecondPassRate(const std::string& log, double seconds, int coarsestQuantiser = 31);

// --- The passes --------------------------------------------------------------------------------
struct TFitPass {
    int number = 0;              // 1, 2, ... in the order run
    int twoPassStep = 0;         // 1 analysis, 2 the encode that reads it, 0 a single-pass encode
    bool measuring = false;      // a first look (analysis, or a throw-away encode): not the output
    std::string outputFile;
    TOutputOptions output;       // the job's options with this pass's rate, pass and log
};
struct TFitPassResult {
    bool completed = false;
    std::string failure;         // why a pass that did not complete failed; empty: it was stopped
    int64_t outputUs = -1;       // length of the output reached; -1 unknown
};
using TFitPassRunner = std::function<TFitPassResult(const TFitPass&)>;

struct TFitJob {
    std::string outputFile;      // the finished file's name
    // The conversion's own options (codecs, size, clip, sound). ForcedFormat must name the
    // container: the passes write under names that do not end in the target's extension.
    TOutputOptions output;
    int64_t targetBytes = 0;
    int64_t durationUs = 0;      // expected output length; 0 or less: the first pass measures it
    int64_t audioBitrate = 0;    // the profile's sound rate (bit/s)
    bool hasAudio = true;
    int width = 0, height = 0;   // output picture, for the floor; 0: unknown
    double frameRate = 0;
    std::string videoCodec;      // the encoder that runs
    std::string extension;       // with its dot
    bool allowBelowFloor = false;  // the user accepted the warning
    int maxRetries = 3;          // measured-ratio passes after the first full encode
};
struct TFitResult {
    bool ok = false;
    bool stopped = false;
    bool belowFloor = false;     // refused: see suggestedWidth/Height
    int suggestedWidth = 0, suggestedHeight = 0;
    std::string failure;
    int passes = 0;              // passes run, the analysis pass included
    int64_t bytes = 0;           // size of the finished file
    int64_t videoBitrate = 0;    // rate of the pass that was kept
    int64_t audioBitrate = 0;
};
// The passes of one fit, one at a time, for a caller that runs each pass when it can (the
// program's batch) rather than waiting for it: Start gives the first pass, PassEnded the next
// one after each, until there is none and Result says how it went. An analysis pass (two-pass
// encoders), an encode to the planned rate, and while the file is over the target (or far under
// it), another at the measured ratio. Pass logs and unfinished files live in a private folder
// and under hidden names (journaled) that are removed, at the latest by the destructor; the
// finished file takes its name only when it is within the target, so an oversized or cut-short
// file never appears. One thread at a time.
class TFitSession {
public:
    explicit TFitSession(TFitJob job);
    ~TFitSession();
    TFitSession(const TFitSession&) = delete;
    TFitSession& operator=(const TFitSession&) = delete;

    // The first pass; nothing when the job cannot even start (Result says why).
    std::optional<TFitPass> Start();
    // How the pass Start or the last PassEnded gave ended; the next pass, or nothing when done.
    std::optional<TFitPass> PassEnded(const TFitPassResult& pass);
    // The outcome once no pass is left (ok, or why not); the passes run so far before that.
    const TFitResult& Result() const { return result_; }
    bool Finished() const { return finished_; }
    const TFitJob& Job() const { return job_; }

private:
    std::optional<TFitPass> Pass(int twoPassStep, const std::string& file, int64_t videoRate, int64_t audioRate);
    std::optional<TFitPass> Fail(std::string failure);
    std::optional<TFitPass> StoppedOrFailed(const TFitPassResult& pass);
    std::optional<TFitPass> AfterAnalysis();
    std::optional<TFitPass> AfterEncode(const TFitPassResult& pass);
    std::optional<TFitPass> RefuseLowRate(int64_t rate);
    void Discard();

    TFitJob job_;
    TFitResult result_;
    bool finished_ = false;
    TTaskFolder folder_;
    std::string logPrefix_;
    bool twoPass_ = false;
    double seconds_ = 0;
    enum class TStage { Idle, Analysis, Encode } stage_ = TStage::Idle;
    TFitBudget budget_;
    int64_t lowestRate_ = 0;    // the MPEG family's lowest second-pass rate; 0 none
    int64_t otherBytes_ = 0;    // sound and container of the output
    int64_t rate_ = 0;          // video rate of the encode that runs
    int attempt_ = 0;           // encodes run
    std::string hidden_, best_; // the encode's file and the best one within the target so far
    int64_t bestBytes_ = 0, bestRate_ = 0;
};

// Runs the passes of a TFitSession one after another with runPass.
TFitResult RunFitToSize(const TFitJob& job, const TFitPassRunner& runPass);

// "25M", "25MB", "4G", "800k", "1500000" -> bytes (decimal units); 0 when the text is no size.
int64_t ParseSizeText(const std::string& text);
