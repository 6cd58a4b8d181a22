// Fit to size: the rate arithmetic and the order of the passes.
#include "FitToSize.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "EngineException.h"
#include "OutputFiles.h"
#include "TaskFolder.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns -1 when the size cannot be read, which keeps a missing file apart from an empty one.
int64_t FileBytes(const std::string& name)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(name, error);
    return error ? -1 : int64_t(size);
}

void RemoveFile(const std::string& name)
{
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
}

}  // namespace

// Estimates what the container adds to the streams. A 60 second .mp4 at 30 frames a second with
// sound has 60 * (30 + 50) = 4800 packets, so 4096 + 4800 * 12 = 61696 bytes. The extension is
// compared without regard to case and includes its dot.
int64_t ContainerOverheadBytes(const std::string& extension, double seconds, double frameRate, bool hasAudio)
{
    const std::string ext = Lower(extension);
    // Bytes per packet a container adds (framing plus its index entry), and its fixed headers.
    double perPacket = 12;
    double fixed = 4096;
    if (EndsWith(ext, ".avi")) {
        perPacket = 32;  // chunk header, padding, and the index at the end
    } else if (EndsWith(ext, ".mpg") || EndsWith(ext, ".vob") || EndsWith(ext, ".ts") || EndsWith(ext, ".m2ts")) {
        perPacket = 40;  // pack and PES headers; transport streams cut into 188-byte cells
    } else if (EndsWith(ext, ".ogg") || EndsWith(ext, ".ogv")) {
        perPacket = 16;
    } else if (EndsWith(ext, ".flv")) {
        perPacket = 15;
    } else if (EndsWith(ext, ".wmv") || EndsWith(ext, ".asf")) {
        perPacket = 30;
        fixed = 8192;
    }
    const double fps = frameRate > 0 ? frameRate : 30.0;
    // Sound packets: about 47 a second (1024 samples at 48 kHz), Opus's 50.
    const double packets = seconds * (fps + (hasAudio ? 50.0 : 0.0));
    return int64_t(std::ceil(fixed + packets * perPacket));
}

// Walks down the steps until the rate fits a fifth of the total. With a profile of 128000 and a
// total of 400000 the share is 80000, so 96000 is still too much and 64000 is the result. A
// profile already below 32000 is kept, and the result never exceeds the profile.
int64_t FitAudioBitrate(int64_t profileRate, int64_t totalRate)
{
    if (profileRate <= 0)
        return 0;
    int64_t rate = profileRate;
    // Steps down to at most a fifth of the whole, never below what speech needs.
    for (const int64_t step : {160000, 128000, 96000, 64000, 48000, 32000})
        if (rate > totalRate / 5 && step < rate)
            rate = step;
    return std::max<int64_t>(std::min(rate, profileRate), std::min<int64_t>(profileRate, 32000));
}

// Sound is settled first and the video gets what remains after margin, container and sound. For
// 10,000,000 bytes over 100 seconds the total is 800000 bit/s; a 128000 sound track fits its fifth
// and costs 1,600,000 bytes. A target or length that is not positive returns the budget untouched.
TFitBudget PlanFitBudget(int64_t targetBytes, double seconds, int64_t profileAudioRate, bool hasAudio, int width,
    int height, double frameRate, const std::string& extension)
{
    TFitBudget budget;
    if (targetBytes <= 0 || !(seconds > 0))
        return budget;
    const int64_t totalRate = int64_t(double(targetBytes) * 8.0 / seconds);
    budget.audioBitrate = hasAudio ? FitAudioBitrate(profileAudioRate > 0 ? profileAudioRate : 128000, totalRate) : 0;
    const double usable = double(targetBytes) * (1.0 - FitMargin) -
        double(ContainerOverheadBytes(extension, seconds, frameRate, hasAudio)) -
        double(budget.audioBitrate) * seconds / 8.0;
    budget.videoBitrate = usable > 0 ? int64_t(usable * 8.0 / seconds) : 0;
    const double fps = frameRate > 0 ? frameRate : 30.0;
    if (width > 0 && height > 0)
        budget.bitsPerPixel = double(budget.videoBitrate) / (double(width) * height * fps);
    // A bits-per-pixel figure of 0 does not count as below the floor, so a caller that passes no
    // picture size is judged by the video rate alone.
    budget.belowFloor = budget.videoBitrate <= 0 || (budget.bitsPerPixel > 0 && budget.bitsPerPixel < FitBitsPerPixelFloor);
    return budget;
}

// Scales the rate by the bytes the video may take over those it took, with otherBytes removed from
// both sides. If the video may have 9 MB but took 12 MB, the ratio is 0.75, and a file over the
// target lowers it further by FitMargin.
int64_t RetryVideoBitrate(int64_t videoBitrate, int64_t targetBytes, int64_t measuredBytes, int64_t otherBytes)
{
    const double allowed = double(targetBytes) * (1.0 - FitMargin) - double(otherBytes);
    const double taken = double(measuredBytes - otherBytes);
    if (taken <= 0)
        return videoBitrate * 9 / 10;
    // A retry after a file over the target aims another share lower, so a stubborn encoder still
    // converges; never below a third of the rate, nor above twice it, in one step (a wild
    // measurement must not ruin the picture).
    const double extra = measuredBytes > targetBytes ? 1.0 - FitMargin : 1.0;
    const double ratio = std::clamp(allowed / taken * extra, 1.0 / 3.0, 2.0);
    return int64_t(double(videoBitrate) * ratio);
}

// The rate is spread over the pixels, so each side shrinks by the square root: at a quarter of the
// comfortable bits per pixel, 1920x1080 becomes 960x540. Sides are rounded down to even numbers
// and kept at 16 or more. Unusable figures return the size unchanged.
std::pair<int, int> SizeForRate(int width, int height, double frameRate, int64_t videoBitrate)
{
    const double fps = frameRate > 0 ? frameRate : 30.0;
    if (width <= 0 || height <= 0 || videoBitrate <= 0)
        return {width, height};
    const double bpp = double(videoBitrate) / (double(width) * height * fps);
    if (bpp >= FitBitsPerPixelComfort)
        return {width, height};
    const double scale = std::sqrt(bpp / FitBitsPerPixelComfort);
    const int w = std::max(16, int(width * scale) & ~1);
    const int h = std::max(16, int(height * scale) & ~1);
    return {w, h};
}

// The name must match exactly, case included. A codec outside the list is encoded in one pass,
// with no analysis when the length is known.
bool SupportsTwoPass(const std::string& videoCodec)
{
    for (const char* name : {"libx264", "libvpx-vp9", "libvpx", "libaom-av1", "mpeg4", "libxvid", "mpeg1video",
                             "mpeg2video", "wmv1", "wmv2", "msmpeg4", "msmpeg4v2", "msmpeg4v3", "flv", "flv1",
                             "h263", "h263p"})
        if (videoCodec == name)
            return true;
    return false;
}

// Adds up, entry by entry, what the logged pictures would cost at the coarsest quantiser. With q
// 236 (two steps), 31000 texture bits and a coarsest quantiser of 31, texture shrinks to 2000
// bits, while motion and other bits stay in full. Returns 0 when no entry can be read, which
// callers take as no known limit.
int64_t LowestSecondPassRate(const std::string& log, double seconds, int coarsestQuantiser)
{
    if (!(seconds > 0) || coarsestQuantiser <= 0)
        return 0;
    // A missing field makes the whole entry be skipped, so text after the last separator adds
    // nothing. The space in " q:" keeps the search from stopping at a longer name that ends in q.
    const auto field = [](const std::string& entry, const char* name, double* value) {
        const size_t at = entry.find(name);
        if (at == std::string::npos)
            return false;
        *value = std::strtod(entry.c_str() + at + std::strlen(name), nullptr);
        return true;
    };
    double bits = 0;
    bool any = false;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find(';', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string entry = log.substr(start, end - start);
        start = end + 1;
        double q = 0, itex = 0, ptex = 0, mv = 0, misc = 0;
        if (!field(entry, " q:", &q) || !field(entry, "itex:", &itex) || !field(entry, "ptex:", &ptex) ||
            !field(entry, "mv:", &mv) || !field(entry, "misc:", &misc))
            continue;
        any = true;
        // Texture bits shrink with the quantiser; q is logged in lambda units (118 per step).
        bits += (itex + ptex) * (q / 118.0) / coarsestQuantiser + mv + misc;
    }
    return any ? int64_t(std::ceil(bits / seconds)) : 0;
}

TFitSession::TFitSession(TFitJob job) : job_(std::move(job)) {}

TFitSession::~TFitSession()
{
    Discard();
}

// May run repeatedly: after a failure or a success the destructor calls it again. The names are
// empty until the analysis is over, and removing a file that is already gone is ignored.
void TFitSession::Discard()
{
    for (const std::string& name : {hidden_, best_}) {
        if (name.empty())
            continue;
        RemoveFile(name);
        ForgetTemporary(name);
    }
}

// Ends the session for good: with finished_ set, Start and PassEnded hand out nothing more. The
// empty return value lets each caller write "return Fail(...)" and so stops the loop in
// RunFitToSize.
std::optional<TFitPass> TFitSession::Fail(std::string failure)
{
    Discard();
    folder_.Remove();
    result_.failure = std::move(failure);
    finished_ = true;
    return std::nullopt;
}

// An incomplete pass without a failure text counts as stopped by request; the result then has an
// empty failure and stopped set.
std::optional<TFitPass> TFitSession::StoppedOrFailed(const TFitPassResult& pass)
{
    result_.stopped = pass.failure.empty();
    return Fail(pass.failure);
}

// Builds the next pass from a fresh copy of the job's output options, so nothing carries over from
// an earlier pass. Step 0 is a one-pass encode, 1 the analysis and 2 the encode that uses its log;
// an audioRate of 0 leaves the job's own sound rate.
std::optional<TFitPass> TFitSession::Pass(int step, const std::string& file, int64_t videoRate, int64_t audioRate)
{
    TFitPass pass;
    pass.number = ++result_.passes;
    pass.twoPassStep = step;
    pass.outputFile = file;
    pass.output = job_.output;
    pass.output.VideoBitrate = int(std::min<int64_t>(videoRate, INT32_MAX));
    if (audioRate > 0)
        pass.output.AudioBitrate = int(audioRate);
    if (step == 1)
        pass.output.NoAudio = true;  // the analysis looks at the picture only
    // Both steps name the same log prefix, which is how the second finds what the first wrote.
    if (step > 0)
        pass.output.ExtraOptions += "pass=" + std::to_string(step) + "\r\npasslogfile=" + logPrefix_ + "\r\n";
    return pass;
}

// Works once, from the idle stage. It checks the job, then returns either the analysis pass or,
// for a one-pass codec with a known length, directly the first real encode.
std::optional<TFitPass> TFitSession::Start()
{
    if (stage_ != TStage::Idle || finished_)
        return std::nullopt;
    if (job_.targetBytes <= 0)
        return Fail("The target size must be above 0 bytes");
    if (job_.output.ForcedFormat.empty())
        return Fail("Fit to size needs the container format of " + job_.outputFile);
    if (!UsesTemporaryName(job_.outputFile))
        return Fail("Fit to size needs a file to write: " + job_.outputFile);
    try {
        logPrefix_ = folder_.Path() + "/pass";
    } catch (const EngineException& e) {
        return Fail(e.what());
    }
    twoPass_ = SupportsTwoPass(job_.videoCodec) && !job_.output.NoVideo;
    seconds_ = double(job_.durationUs) / 1e6;
    // A first look: the analysis pass, or (one-pass encoders) a throw-away encode when the length
    // is unknown. Its rate only guides the encoder's decisions.
    if (!twoPass_ && seconds_ > 0)
        return AfterAnalysis();
    const int64_t guessRate = seconds_ > 0
        ? PlanFitBudget(job_.targetBytes, seconds_, job_.audioBitrate, job_.hasAudio, 0, 0, job_.frameRate,
              job_.extension).videoBitrate
        : 1000000;
    stage_ = TStage::Analysis;
    // The guess can be 0 when the target is too small, so at least 20000 is passed on; the refusal
    // itself comes from AfterAnalysis.
    std::optional<TFitPass> first =
        Pass(twoPass_ ? 1 : 0, folder_.Path() + "/first" + job_.extension, std::max<int64_t>(guessRate, 20000), 0);
    first->measuring = true;
    return first;
}

// Takes the result of the pass handed out last and returns the next one, or nothing when the
// session is over. The stage decides whether that result was the analysis or an encode.
std::optional<TFitPass> TFitSession::PassEnded(const TFitPassResult& pass)
{
    if (finished_)
        return std::nullopt;
    if (stage_ == TStage::Analysis) {
        if (!pass.completed)
            return StoppedOrFailed(pass);
        RemoveFile(folder_.Path() + "/first" + job_.extension);  // only its log is needed
        // A length given by the job is kept; only an unknown one is replaced by the length the
        // first pass wrote.
        if (seconds_ <= 0)
            seconds_ = double(pass.outputUs) / 1e6;
        return AfterAnalysis();
    }
    if (stage_ == TStage::Encode)
        return AfterEncode(pass);
    return std::nullopt;
}

// Suggests a size by the same square root rule as SizeForRate, measured against the lowest
// reachable rate: 500000 against 2000000 halves 1280x720 to 640x360. lowestRate_ must be above 0,
// as it is the divisor; the callers check that first.
std::optional<TFitPass> TFitSession::RefuseLowRate(int64_t rate)
{
    result_.belowFloor = true;
    const double scale = std::sqrt(double(rate) / double(lowestRate_));
    result_.suggestedWidth = std::max(16, int(job_.width * scale) & ~1);
    result_.suggestedHeight = std::max(16, int(job_.height * scale) & ~1);
    return Fail("The target size is below what " + job_.videoCodec + " can reach for this picture (" +
        std::to_string(lowestRate_) + " bit/s for the video); a smaller picture or a larger size is needed");
}

// Turns the length into a budget, refuses targets that cannot work, and only then reserves the
// temporary names. These checks come before the first real encode, so a hopeless target costs no
// more than the analysis.
std::optional<TFitPass> TFitSession::AfterAnalysis()
{
    if (!(seconds_ > 0))
        return Fail("The length of the output is unknown: a size cannot be aimed at");
    budget_ = PlanFitBudget(job_.targetBytes, seconds_, job_.audioBitrate, job_.hasAudio, job_.width, job_.height,
        job_.frameRate, job_.extension);
    result_.audioBitrate = budget_.audioBitrate;
    if (!job_.output.NoVideo && budget_.belowFloor && !job_.allowBelowFloor) {
        result_.belowFloor = true;
        const auto [w, h] = SizeForRate(job_.width, job_.height, job_.frameRate, budget_.videoBitrate);
        result_.suggestedWidth = w;
        result_.suggestedHeight = h;
        return Fail(budget_.videoBitrate <= 0
                ? "The target size is too small even for the sound of this file"
                : "The target size leaves too few bits for this picture size; a smaller picture (" +
                    std::to_string(w) + "x" + std::to_string(h) + ") would look better");
    }
    // Still needed after the check above: allowBelowFloor accepts a poor picture, but not a video
    // rate of 0.
    if (budget_.videoBitrate <= 0 && !job_.output.NoVideo)
        return Fail("The target size is too small even for the sound of this file");
    // The MPEG family's second pass cannot go below what its coarsest quantiser spends.
    if (twoPass_) {
        std::ifstream file(logPrefix_ + "-0.log", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // The limit is raised by a twentieth for headroom, so 20000 becomes 21000. A log that is
        // missing or has other fields gives 0, which switches the tests against lowestRate_ off.
        lowestRate_ = LowestSecondPassRate(text.str(), seconds_) * 21 / 20;
    }
    if (lowestRate_ > 0 && budget_.videoBitrate < lowestRate_ && !job_.output.NoVideo)
        return RefuseLowRate(budget_.videoBitrate);

    // The encodes write under a hidden name beside the target: journaled, so a killed run leaves
    // nothing behind, and renamed only once within the target.
    hidden_ = TemporaryOutputName(job_.outputFile);
    best_ = TemporaryOutputName(job_.outputFile);
    JournalTemporary(hidden_);
    JournalTemporary(best_);
    // Uses the same estimates as the budget, so a retry attributes the rest of the measured file
    // to the video.
    otherBytes_ = ContainerOverheadBytes(job_.extension, seconds_, job_.frameRate, job_.hasAudio) +
        int64_t(double(budget_.audioBitrate) * seconds_ / 8.0);
    rate_ = budget_.videoBitrate;
    stage_ = TStage::Encode;
    return Pass(twoPass_ ? 2 : 0, hidden_, rate_, budget_.audioBitrate);
}

// Measures the encode, keeps it if it is the best so far, and then asks for another try or puts
// the best file in place.
std::optional<TFitPass> TFitSession::AfterEncode(const TFitPassResult& pass)
{
    if (!pass.completed)
        return StoppedOrFailed(pass);
    const int64_t bytes = FileBytes(hidden_);
    if (bytes < 0)
        return Fail("The converted file is missing: " + hidden_);
    // Only a file within the target and larger than the kept one replaces it. Moving it to best_
    // frees hidden_ for the next try, so a later overshoot cannot cost a good result.
    if (bytes <= job_.targetBytes && bytes > bestBytes_) {
        std::error_code error;
        std::filesystem::rename(hidden_, best_, error);
        if (error)
            return Fail("Cannot keep the converted file " + best_ + ": " + error.message());
        bestBytes_ = bytes;
        bestRate_ = rate_;
    }
    // True both when nothing has fitted yet and when the best file leaves too much of the target
    // unused.
    bool more = bestBytes_ < int64_t(double(job_.targetBytes) * (1.0 - FitUndershoot));
    if (more) {
        // The new rate starts from the encode just measured, whether or not that file was kept.
        rate_ = RetryVideoBitrate(rate_, job_.targetBytes, bytes, otherBytes_);
        if (lowestRate_ > 0 && rate_ < lowestRate_) {
            // With a file already kept, a rate under the limit just ends the retries; without one
            // the target is refused.
            if (bestBytes_ <= 0)
                return RefuseLowRate(rate_);
            more = false;
        }
    }
    // attempt_ counts retries, not the first encode. A two-pass codec repeats only its second
    // pass, as the analysis log stays valid.
    if (more && ++attempt_ <= job_.maxRetries)
        return Pass(twoPass_ ? 2 : 0, hidden_, rate_, budget_.audioBitrate);
    if (bestBytes_ <= 0)
        return Fail("The encoder did not reach the target size after " + std::to_string(result_.passes) + " passes");
    std::error_code error;
    const std::string finalName = FinalOutputName(job_.outputFile);
    std::filesystem::rename(best_, finalName, error);
    if (error)
        return Fail("Cannot name the converted file " + finalName + ": " + error.message());
    // The best file now has its final name, so its journal entry goes; Discard then clears away a
    // last try left under hidden_.
    ForgetTemporary(best_);
    Discard();
    folder_.Remove();
    finished_ = true;
    result_.ok = true;
    result_.bytes = bestBytes_;
    // The rate that made the kept file, which may differ from the last one tried.
    result_.videoBitrate = bestRate_;
    return std::nullopt;
}

// The loop body is empty because the work is in its header: each pass runs to its end and its
// result yields the next, until the session returns none.
TFitResult RunFitToSize(const TFitJob& job, const TFitPassRunner& runPass)
{
    TFitSession session(job);
    for (std::optional<TFitPass> pass = session.Start(); pass; pass = session.PassEnded(runPass(*pass))) {
    }
    return session.Result();
}

// Reads a size with decimal units: "700MB" becomes 700 with unit "m", so 700,000,000 bytes, while
// "25" and "25b" are plain bytes. The unit must follow the number without a space. Returns 0 for
// text it refuses.
int64_t ParseSizeText(const std::string& text)
{
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return 0;
    }
    std::string unit = Lower(text.substr(used));
    if (!unit.empty() && unit.back() == 'b')
        unit.pop_back();
    double scale = 1;
    if (unit == "k")
        scale = 1e3;
    else if (unit == "m")
        scale = 1e6;
    else if (unit == "g")
        scale = 1e9;
    else if (!unit.empty())
        return 0;
    const double bytes = std::floor(value * scale);
    // The negated comparison also catches a value that is not a number, and the upper limit keeps
    // the conversion in range. Requiring a leading digit refuses signs, spaces and words such as
    // "inf" that stod accepts.
    if (!(bytes >= 1) || bytes > 1e15 || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    return int64_t(bytes);
}
