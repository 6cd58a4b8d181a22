// The rows of the engine's option table: each name with its value check, its effect on the task's
// option state and its help text.
#include "OptionTable.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CustomTask.h"
#include "EngineException.h"
#include "FitToSize.h"
#include "LibraryOptions.h"
#include "OptionValues.h"

using namespace optval;

namespace {

// Short names for the argument and flag columns, so that a row of the table stays readable. In the
// rows below a Switch has an empty value label, and a Value option names its argument there.
constexpr TOptionArgument Value = TOptionArgument::Value;
constexpr TOptionArgument Switch = TOptionArgument::Switch;
// Written as words because a bare true or false in the middle of a row would say nothing. The
// apply functions do not look at this flag, so changing it cannot alter what an option does.
constexpr bool Main = true;
constexpr bool Full = false;
using enum TOptionTopic;

// The field is a template argument, so SetOn<&TOptionState::psnr> is a function of its own with
// the same signature as the lambdas in Rows(), and both fit the apply column. A further option
// that only fills a bool field needs a row and no new function.
template <bool TOptionState::*Field>
void SetOn(const TOptionCall& c)
{
    // The value decides, not the mere presence of the option, so a field that starts as true, such
    // as pipelined, can be turned off through the same function.
    c.opt.*Field = IsOn(c.value);
}

// For whole numbers without limits of their own: the converted value goes into the field
// unchecked. An option with a permitted range needs a lambda that tests before it stores, as -pass
// does.
template <int TOptionState::*Field>
void SetInt(const TOptionCall& c)
{
    c.opt.*Field = ToInt(c.value);
}

// The counterpart of SetInt for fractions, with no range check either; -qscale has limits and
// therefore its own lambda.
template <double TOptionState::*Field>
void SetDouble(const TOptionCall& c)
{
    c.opt.*Field = ToDouble(c.value);
}

// Keeps the text exactly as given. A malformed filter graph or rc_override list raises nothing at
// this point, because nothing here parses it.
template <std::string TOptionState::*Field>
void SetText(const TOptionCall& c)
{
    c.opt.*Field = c.value;
}

// Shared by the options that take a length or a position in time. The last argument of ParseTime
// is true here for a duration; -timestamp passes false to have its text read as a date. The
// option's name goes along with the value.
template <int64_t TOptionState::*Field>
void SetDuration(const TOptionCall& c)
{
    c.opt.*Field = ParseTime(c.name, c.value, true);
}

// Padding of a negative width is ignored, as it always was.
template <int TOptionState::*Field>
void SetPad(const TOptionCall& c)
{
    // A negative number leaves an earlier setting standing: -padtop 8 followed by -padtop -2 still
    // pads 8 lines, while -padtop 0 clears it. Unlike cropping, padding does not touch frameWidth
    // or frameHeight.
    const int pixels = ToInt(c.value);
    if (pixels >= 0)
        c.opt.*Field = pixels;
}

// Index is the position in maxFrames: 0 for -vframes, 1 for -aframes, 2 for -dframes. No row sets
// the fourth entry, which keeps its default of INT32_MAX.
template <int Index>
void SetMaxFrames(const TOptionCall& c)
{
    c.opt.maxFrames[Index] = ToInt(c.value);
}

// The kind of stream an option of the v/a/s families is about, by its first letter.
TKindOptions& KindOf(const TOptionCall& c)
{
    // Returns a reference into the task's state, so what the caller writes takes effect there. Any
    // first letter other than v or a ends up at the subtitle settings; use this only for rows
    // whose names start with v, a or s, such as vcodec, acodec and scodec.
    return c.name[0] == 'v' ? c.opt.video : c.name[0] == 'a' ? c.opt.audio : c.opt.subtitle;
}

// Has to test the letters just as KindOf does, since the tag lambda uses both for one option:
// KindOf picks the settings to change and this picks the word handed to ParseTag.
const char* KindName(const TOptionCall& c)
{
    return c.name[0] == 'v' ? "video" : c.name[0] == 'a' ? "audio" : "subtitle";
}

// "-vstats" without a name: vstats_HHMMSS.log in the program's folder.
std::string DefaultVstatsName()
{
    // localtime_r fills the caller's own struct. Plain localtime returns a buffer shared by the
    // whole process, which another thread could overwrite before strftime reads it.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Six digits and the terminating zero need 7 bytes, so 16 leave room to spare.
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
    char exe[4096];
    // On Linux this link leads to the running program's file. readlink returns the length, or -1
    // on failure, and adds no terminating zero, which is why the string on the next line is built
    // from n and not from exe alone.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // When the link cannot be read, "./x" stands in for the program's path; its last part is cut
    // off below like a real file name, which leaves "./", the current folder.
    std::string folder = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
    // Keeps everything up to and including the last slash: in "/opt/app/tool" the slash is at
    // index 8, so the text is cut to 9 characters, "/opt/app/". The file name can then be appended
    // without another separator.
    folder.resize(folder.rfind('/') + 1);
    return folder + "vstats_" + stamp + ".log";
}

}  // namespace

// Holds what each option does. TCustomTask::ApplyOption looks a name up with Find and calls the
// row's apply with the task, its option state, the name and the value. Many rows only store a
// value in the state, where it waits for the opening of an input or output; others act on the task
// at once, such as presets, -target and the new-stream options. The order in which options are
// given therefore matters. Bad values are reported by throwing EngineException.
std::span<const TOptionRow> TEngineOptions::Rows()
{
    // Defined in a member of the task's friend, so that the apply functions reach its internals.
    constexpr auto doNothing = [](const TOptionCall& c) { c.task.Log(llInfo, "Do nothing: option - " + c.name); };
    // Shared by -vcodec, -acodec and -scodec, with the last use deciding. A codec name clears an
    // earlier "copy", but "copy" leaves an earlier codecName in place: after "-vcodec mpeg4
    // -vcodec copy" the state holds copy = true together with the name mpeg4.
    constexpr auto codec = [](const TOptionCall& c) {
        TKindOptions& kind = KindOf(c);
        if (c.value == "copy") {
            kind.copy = true;
        } else {
            // Only the text is stored; whether such an encoder or decoder exists is not checked
            // here. It cannot be known yet which of the two is meant, since that depends on
            // whether an input or an output comes next.
            kind.codecName = c.value;
            kind.copy = false;
        }
    };
    // The tag is converted at once to the 32-bit number that codecTag holds, so the state never
    // carries its text form.
    constexpr auto tag = [](const TOptionCall& c) { KindOf(c).codecTag = ParseTag(c.value, KindName(c)); };
    // One lambda serves -fpre, -vpre, -apre and -spre; the name is passed on because it is the
    // only thing that tells ApplyPreset which of them was used.
    constexpr auto preset = [](const TOptionCall& c) { c.task.ApplyPreset(c.name, c.value); };
    // SetCrop takes each cut off the current frame size, so the sides add up: with a height of
    // 480, -croptop 20 leaves 460, and a following -cropbottom 460 is refused. A size must already
    // be known, because with the initial height of 0 even a cut of 0 lines fails the test. A later
    // -s replaces the reduced size, hence crop first, scale second.
    constexpr auto crop = [](const TOptionCall& c) { c.task.SetCrop(c.name, c.value); };
    // Serves -b, -vb and -ab. "b" is an option name that both the video and the audio context
    // have, so it is set for one kind only; going through Lib().Set would not keep the two rates
    // apart.
    constexpr auto bitRate = [](const TOptionCall& c) {
        // These are the kind numbers of TLibraryOptions: 1 is audio, and 0 is video, which both -b
        // and -vb reach.
        const int kind = c.name == "ab" ? 1 : 0;
        bool applied = true;
        c.task.Lib().SetForKind(kind, "b", c.value, &applied);
        int64_t rate = 0;
        // The rate is read back from the codec context instead of being parsed here, so the check
        // sees the number the library made of the text. Results from 1 to 999 bring the warning:
        // 800 does, 64000 does not.
        ff::av_opt_get_int(c.task.Lib().Codec(kind), "b", 0, &rate);
        // 0 is no slip of the unit: it asks a quality-driven encoder for no bit-rate target.
        if (rate > 0 && rate < 1000)
            c.task.Log(llWarning,
                "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    };
    // newvideo, newaudio, newsubtitle
    constexpr auto newStream = [](const TOptionCall& c) {
        // The stream goes to the output opened last, so -newvideo, -newaudio and -newsubtitle have
        // to follow an output. Without this check the index below would be -1.
        if (c.task.outputFiles_.empty())
            throw EngineException("At least one output file must be specified");
        // The file number and the context passed to NewStream must belong to the same output, so
        // both come from this one index.
        const int file = int(c.task.outputFiles_.size()) - 1;
        // The fourth letter tells the three names apart: newvideo gives v, newaudio gives a, and
        // newsubtitle gives s, which falls through to the last case.
        const char kind = c.name[3];
        c.task.NewStream(c.task.outputFiles_[size_t(file)].ctx, file,
            kind == 'v' ? AVMEDIA_TYPE_VIDEO : kind == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_SUBTITLE);
    };
    // Built on the first call and kept until the program ends, so spans and row pointers handed
    // out stay valid. C++ makes this initialization happen once even when several threads arrive
    // together. Find returns the first row with a matching name, so a second row of the same name
    // would never be reached.
    static const TOptionRow rows[] = {
        // Files
        {"i", Value, "FILE", Files, Main, "an input file (several may follow one another)", doNothing},
        {"f", Value, "FORMAT", Files, Main, "force the container format of the next input or output",
            [](const TOptionCall& c) {
                // The format and the flag are written together every time, so that a later -f
                // undoes an earlier "pgmyuv" completely. Without the reset on the next line, "-f
                // pgmyuv -f avi" would leave imageCodecHack set for avi.
                c.opt.forcedFormat = c.value;
                c.opt.imageCodecHack = false;
                // The old name is translated to the format that replaced it, and the flag keeps
                // the fact that pgmyuv was asked for, which "image2" alone would lose.
                if (c.value == "pgmyuv") {
                    c.opt.forcedFormat = "image2";
                    c.opt.imageCodecHack = true;
                    c.task.Log(llWarning, "pgmyuv format is deprecated, use image2");
                }
            }},
        {"ss", Value, "TIME", Files, Main, "start at TIME (seconds or hh:mm:ss)", SetDuration<&TOptionState::startTime>},
        {"t", Value, "TIME", Files, Main, "record this long", SetDuration<&TOptionState::recordingTime>},
        {"smartcut", Switch, "", Files, Main,
            "with -ss or -t and -vcodec copy -acodec copy: re-encode only the pictures from the start to the next "
            "keyframe (and at the end when it falls inside a group of pictures) and copy the rest; without it such "
            "a cut starts at the keyframe at or before -ss",
            SetOn<&TOptionState::smartCut>},
        {"map", Value, "F.S[:F.S]", Files, Main,
            "take stream S of input F for the next output stream (and sync it to the second pair)",
            [](const TOptionCall& c) { c.task.MapOption(c.value); }},
        {"ilang", Value, "CODE", Files, Full, "language of the next input's streams that name none (a subtitle file)",
            SetText<&TOptionState::inputLanguage>},
        {"tracks", Value, "all|N,N", Files, Main,
            "keep every audio and subtitle stream of the first input (all) or these stream numbers, in their order, "
            "and the subtitles of the other inputs; subtitles become what the next output holds",
            [](const TOptionCall& c) { c.task.TracksOption(c.value); }},
        {"target", Value, "TYPE", Files, Main,
            "format, codecs and sizes of a standard: vcd, svcd, dvd, dv, dv50 (with pal-, ntsc- or film-)",
            [](const TOptionCall& c) { c.task.ApplyTarget(c.value); }},
        {"fs", Value, "BYTES", Files, Full, "stop when the output reaches this size",
            [](const TOptionCall& c) { c.opt.fileSizeLimit = ToInt64(c.value); }},
        {"itsoffset", Value, "TIME", Files, Full, "shift the time stamps of the next input by TIME",
            SetDuration<&TOptionState::inputTsOffset>},
        {"itsscale", Value, "S:SCALE", Files, Full, "scale the time stamps of stream S of the next input",
            [](const TOptionCall& c) {
                // For "2:1.5" strtol reads 2 and leaves p at the colon. Base 0 also accepts
                // hexadecimal with 0x and octal with a leading 0, so "010" means stream 8.
                char* p = nullptr;
                const long stream = std::strtol(c.value.c_str(), &p, 0);
                // tsScale is a fixed array of MaxStreams entries, so only 0 to 19 may index it.
                // The 20 in the message is plain text and has to be changed along with the
                // constant.
                if (stream < 0 || stream >= MaxStreams)
                    throw EngineException("stream index over MAX_STREAMS(20)");
                // Skips the one separating character and converts the rest, 1.5 in "2:1.5". With
                // nothing after the stream number the scale becomes 0, which TOptionState defines
                // as no scaling, so "-itsscale 2" clears an earlier setting for that stream.
                c.opt.tsScale[stream] = ToDouble(*p ? p + 1 : "0");
            }},
        {"timestamp", Value, "DATE", Files, Full, "the recording date written into the output",
            [](const TOptionCall& c) {
                // The false asks ParseTime for a date rather than a duration; the result is in
                // microseconds, as the division below shows.
                const int64_t us = ParseTime(c.name, c.value, false);
                // Rounds to the nearest second. Integer division cuts towards zero, so half a
                // second is added in the direction of the sign first: 1499999 gives 1, 1500000
                // gives 2 and -1500000 gives -2. Adding 500000 to negative values as well would
                // turn -1500000 into -1.
                c.opt.outputTimestamp = (us + (us >= 0 ? 500000 : -500000)) / 1000000;
                // Zero is a valid date, the start of 1970, so a flag of its own records that the
                // option was given.
                c.opt.outputTimestampSet = true;
            }},
        {"metadata", Value, "KEY=VALUE", Files, Full, "a metadata tag of the output (title, author, ...)",
            [](const TOptionCall& c) {
                // Only the first equals sign separates, so a value may contain more of them:
                // "title=a=b" becomes the key "title" with the value "a=b".
                const size_t eq = c.value.find('=');
                if (eq == std::string::npos)
                    throw EngineException("Missing =");
                // Pairs are appended in the order given. A repeated key adds a second pair here
                // and does not replace the first; "title=" stores an empty value.
                c.opt.metadata.emplace_back(c.value.substr(0, eq), c.value.substr(eq + 1));
            }},
        {"map_meta_data", Value, "OUT:IN", Files, Full, "copy the metadata of input IN to output OUT",
            [](const TOptionCall& c) {
                // "1:0" means output 1 takes the metadata of input 0. The numbers are not compared
                // with the files opened so far, and the pairs pile up in metaDataMaps, so the
                // option can be repeated.
                TMetaDataMap m;
                char* p = nullptr;
                m.outFile = int(std::strtol(c.value.c_str(), &p, 0));
                // Steps over one separator, whichever character it is. At the end of the text p
                // stays where it is, so the next strtol finds nothing and yields input 0: "1"
                // means the same as "1:0".
                if (*p)
                    ++p;
                m.inFile = int(std::strtol(p, nullptr, 0));
                c.opt.metaDataMaps.push_back(m);
            }},
        {"programid", Value, "ID", Files, Full, "read only the program with this id from the next input",
            SetInt<&TOptionState::programId>},
        {"loop_input", Switch, "", Files, Full, "read the next input in a loop", SetOn<&TOptionState::loopInput>},
        {"loop_output", Value, "N", Files, Full, "how often an animated output (GIF) repeats; 0 for ever",
            SetInt<&TOptionState::loopOutput>},
        {"fpre", Value, "FILE", Files, Full, "apply the option lines of a preset file",
            preset},
        {"timelimit", Value, "SECONDS", Files, Full, "not available: only warns",
            [](const TOptionCall& c) { c.task.Log(llWarning, "Warning: -timelimit not implemented on Windows"); }},

        // Video
        {"vcodec", Value, "NAME", Video, Main, "video encoder (decoder before an input), or copy",
            codec},
        {"s", Value, "WxH", Video, Main, "picture size (or a name such as qcif, vga, hd720)",
            [](const TOptionCall& c) {
                // The width and height go straight into the state, over a size taken from an input
                // or already reduced by cropping.
                if (!ParseFrameSize(c.value, &c.opt.frameWidth, &c.opt.frameHeight))
                    throw EngineException("Incorrect frame size");
                // Reached only after a successful parse. It marks the size as the user's choice;
                // without it the mapped stream decides the size.
                c.opt.frameSizeGiven = true;
            }},
        {"r", Value, "RATE", Video, Main, "frame rate",
            [](const TOptionCall& c) {
                // The rate is kept as a fraction, so that rates such as 30000/1001 stay exact.
                if (!ParseFrameRate(c.value, &c.opt.frameRate))
                    throw EngineException("Incorrect frame rate");
            }},
        {"b", Value, "BITS", Video, Main, "video bit rate in bits per second",
            bitRate},
        {"vb", Value, "BITS", Video, Full, "the same as -b", bitRate},
        {"qscale", Value, "Q", Video, Main, "fixed video quality (1 best to 31)",
            [](const TOptionCall& c) {
                const double q = ToDouble(c.value);
                // Written as a negated range so that a NaN, for which every comparison is false,
                // is refused too. Testing q <= 0 || q > 255 would let it through. Zero is
                // excluded; it is the value videoQScale has when the option is not given.
                if (!(q > 0.0 && q <= 255.0))
                    throw EngineException("qscale must be > 0.0 and <= 255");
                c.opt.videoQScale = q;
            }},
        {"crf", Value, "N", Video, Main,
            "constant quality of x264, x265, VP9 and AV1, lower is better (x264: 0 to 51, 23 is its default); "
            "no bit-rate target unless -b comes after it",
            [](const TOptionCall& c) {
                // The number serves only for the range check; the libraries get the original text
                // below. Zero is allowed here, unlike for -qscale. The upper limit of 63 is the
                // end of the VP9 and AV1 scales, so 60 passes although x264's own scale ends at
                // 51.
                const double q = ToDouble(c.value);
                if (!(q >= 0.0 && q <= 63.0))
                    throw EngineException("crf must be from 0 to 63");
                bool applied = true;
                // Set returns whether some context knows the name, and applied whether the value
                // was taken; both must hold. An unknown name given directly only earns a warning
                // in ApplyLibraryOption, but a lost crf would silently change the quality, so it
                // ends in an error here.
                if (!c.task.Lib().Set("crf", c.value, &applied) || !applied)
                    throw EngineException("crf is not an option of the media libraries here");
                // A bit rate beside it would turn VP9's constant quality into a capped one.
                c.task.Lib().SetForKind(0, "b", "0", &applied);
            }},
        {"fit", Value, "SIZE", Video, Main,
            "aim the whole output at a size in bytes (25M, 4G): two video passes at the rate that fits, "
            "another while the file is over, never a larger file; one output, not in --batch lines",
            [](const TOptionCall& c) {
                // Both paths end in an exception. The size is tested first, so that a mistyped one
                // such as "25Q" is reported as such, and only a readable one like "25M" gets the
                // explanation of where -fit works.
                if (ParseSizeText(c.value) <= 0)
                    throw EngineException("Incorrect size for -fit: " + c.value + " (use bytes, or 25M, 4G)");
                // The command line runs the passes itself and never hands -fit to a task.
                throw EngineException("-fit aims a whole conversion at a size: it works for one output of a "
                                      "clipwright-cli command, not inside a task");
            }},
        {"aspect", Value, "W:H", Video, Full, "display aspect ratio (4:3, 16:9 or a number)",
            [](const TOptionCall& c) {
                // An aspect of 0.0 is ParseAspect's sign for a text it could not read, which is
                // why an exact comparison with a floating-point zero is enough below.
                c.opt.frameAspect = ParseAspect(c.value);
                if (c.opt.frameAspect == 0.0)
                    throw EngineException("Incorrect aspect ratio");
                // Keeps the mapped stream's own aspect ratio from taking the place of this one.
                c.opt.frameAspectGiven = true;
            }},
        {"vn", Switch, "", Video, Main, "no video", [](const TOptionCall& c) { c.opt.video.disable = IsOn(c.value); }},
        {"croptop", Value, "N", Video, Main, "cut N lines off the top of the picture",
            crop},
        {"cropbottom", Value, "N", Video, Main, "cut N lines off the bottom",
            crop},
        {"cropleft", Value, "N", Video, Main, "cut N columns off the left",
            crop},
        {"cropright", Value, "N", Video, Main, "cut N columns off the right",
            crop},
        {"padtop", Value, "N", Video, Full, "add N lines of -padcolor above the picture", SetPad<&TOptionState::padTop>},
        {"padbottom", Value, "N", Video, Full, "add N lines below", SetPad<&TOptionState::padBottom>},
        {"padleft", Value, "N", Video, Full, "add N columns on the left", SetPad<&TOptionState::padLeft>},
        {"padright", Value, "N", Video, Full, "add N columns on the right", SetPad<&TOptionState::padRight>},
        {"padcolor", Value, "RGB", Video, Full, "colour of the padding as a number 0xBBGGRR (default black)",
            [](const TOptionCall& c) { PadColorToYuv(uint32_t(ToInt64(c.value)), c.opt.padColor); }},
        {"vpre", Value, "NAME", Video, Main, "a video preset: a built-in name or a preset file",
            preset},
        {"vframes", Value, "N", Video, Full, "stop after N video frames", SetMaxFrames<0>},
        {"pix_fmt", Value, "FORMAT", Video, Full, "pixel format of the encoder (list: log every name)",
            [](const TOptionCall& c) {
                // "list" is a question and not a format: the names go to the task's log and the
                // return leaves the pixel format and its flag as they were. Passing null starts
                // the library's enumeration, and a null result ends it.
                if (c.value == "list") {
                    for (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_next(nullptr); d;
                         d = ff::av_pix_fmt_desc_next(d))
                        c.task.Log(llInfo, d->name);
                    return;
                }
                c.opt.pixelFormat = ff::av_get_pix_fmt(c.value.c_str());
                // av_get_pix_fmt answers AV_PIX_FMT_NONE for a name it does not know. That is also
                // the default for "no format chosen", so without the exception a typing error
                // would look like an option never given.
                if (c.opt.pixelFormat == AV_PIX_FMT_NONE)
                    throw EngineException("Unknown pixel format requested: " + c.value);
                c.opt.pixelFormatGiven = true;
            }},
        {"vtag", Value, "FOURCC", Video, Full, "the video codec tag written into the output",
            tag},
        {"vlang", Value, "CODE", Video, Full, "language of the next video stream",
            [](const TOptionCall& c) { c.opt.video.language = c.value; }},
        {"vbsf", Value, "NAME[=ARGS]", Video, Full, "a bitstream filter for the next video stream",
            [](const TOptionCall& c) { c.task.AddBitstreamFilter(c.opt.video, c.value); }},
        {"newvideo", Switch, "", Video, Full, "add another video stream to the last output",
            newStream},
        {"vfilters", Value, "GRAPH", Video, Full, "a filter graph the pictures pass through",
            SetText<&TOptionState::filters>},
        {"deinterlace", Switch, "", Video, Full, "deinterlace the pictures", SetOn<&TOptionState::deinterlace>},
        {"intra", Switch, "", Video, Full, "key frames only", SetOn<&TOptionState::intraOnly>},
        {"sameq", Switch, "", Video, Full, "keep the input's quality (no effect today: warns)",
            [](const TOptionCall& c) {
                // The wish is stored either way, but only turning it on brings the warning;
                // "-sameq 0" passes silently.
                c.opt.sameQuality = IsOn(c.value);
                if (c.opt.sameQuality)
                    c.task.Log(llWarning, "Option sameq has no successor in today's libraries: decoders report no "
                                          "quantizer, the encoder's own quality is used");
            }},
        {"pass", Value, "1|2", Video, Full, "pass of a two-pass encoding",
            [](const TOptionCall& c) {
                // Checked in a local variable first, so a refused number leaves an earlier pass
                // setting untouched. Zero, the default for no two-pass encoding, cannot be asked
                // for here.
                const int pass = ToInt(c.value);
                if (pass != 1 && pass != 2)
                    throw EngineException("pass number can be only 1 or 2");
                c.opt.pass = pass;
            }},
        {"passlogfile", Value, "PREFIX", Video, Full,
            "name of the two-pass log (PREFIX-N.log); both passes need the same; without it pass 1 keeps "
            "its log in the task's own temporary folder until the task ends",
            SetText<&TOptionState::passLogName>},
        {"rc_override", Value, "START,END,Q/...", Video, Full, "rate control for ranges of frames",
            SetText<&TOptionState::rcOverride>},
        {"intra_matrix", Value, "Q1,...,Q64", Video, Full, "the intra quantizer matrix",
            [](const TOptionCall& c) { c.opt.intraMatrix = ParseMatrix(c.value); }},
        {"inter_matrix", Value, "Q1,...,Q64", Video, Full, "the inter quantizer matrix",
            [](const TOptionCall& c) { c.opt.interMatrix = ParseMatrix(c.value); }},
        {"top", Value, "1|0|-1", Video, Full, "field order: top first, bottom first, or as the input",
            SetInt<&TOptionState::topFieldFirst>},
        {"dc", Value, "BITS", Video, Full, "precision of the intra DC coefficients (8 to 11)",
            SetInt<&TOptionState::intraDcPrecision>},
        {"vdt", Value, "N", Video, Full, "which input video packets to discard (the libraries' discard level)",
            SetInt<&TOptionState::videoDiscard>},
        {"me_threshold", Value, "N", Video, Full, "motion-estimation threshold (no effect today: warns)",
            [](const TOptionCall& c) {
                // Today's encoders dropped the motion-estimation threshold: kept, without effect.
                c.opt.meThreshold = ToInt(c.value);
                c.task.Log(llWarning, "Option me_threshold has no successor in today's libraries; ignored");
            }},
        {"force_fps", Switch, "", Video, Full, "keep -r even where the encoder lists other rates",
            SetOn<&TOptionState::forceFps>},
        {"vglobal", Value, "N", Video, Full, "global headers: 1 in the stream, 2 in the codec data, 0 as the format wants",
            SetInt<&TOptionState::videoGlobalHeader>},
        {"psnr", Switch, "", Video, Full, "compute and report the PSNR of each picture", SetOn<&TOptionState::psnr>},
        {"qphist", Switch, "", Video, Full, "show a histogram of the quantizers in the progress line",
            SetOn<&TOptionState::qpHistogram>},
        {"vstats", Switch, "", Video, Full, "write per-picture statistics to vstats_HHMMSS.log beside the program",
            [](const TOptionCall& c) { c.opt.vstatsFile = DefaultVstatsName(); }},
        {"vstats_file", Value, "FILE", Video, Full, "write per-picture statistics to FILE",
            SetText<&TOptionState::vstatsFile>},
        {"vhook", Value, "MODULE [ARGS]", Video, Full, "an external video-hook module that paints each picture",
            [](const TOptionCall& c) { c.task.AddVideoHook(c.value); }},
        {"vc", Value, "N", Video, Full, "channel of a capture device", SetInt<&TOptionState::videoChannel>},
        {"tvstd", Value, "NAME", Video, Full, "TV standard of a capture device", SetText<&TOptionState::videoStandard>},

        // Audio
        {"acodec", Value, "NAME", Audio, Main, "audio encoder (decoder before an input), or copy",
            codec},
        {"ab", Value, "BITS", Audio, Main, "audio bit rate in bits per second",
            bitRate},
        {"ar", Value, "RATE", Audio, Main, "sample rate",
            [](const TOptionCall& c) {
                // The flag is needed because the default of 44100 is also a rate a user may ask
                // for; the number alone could not tell the two apart, or from a rate taken from an
                // input.
                c.opt.audioSampleRate = ToInt(c.value);
                c.opt.audioSampleRateGiven = true;
            }},
        {"ac", Value, "N", Audio, Main, "audio channels",
            [](const TOptionCall& c) {
                // As with the sample rate, 2 is both the default and a common request, so
                // audioChannelsGiven records that the count was chosen.
                c.opt.audioChannels = ToInt(c.value);
                c.opt.audioChannelsGiven = true;
            }},
        {"vol", Value, "N", Audio, Main, "volume (256 = unchanged)", SetInt<&TOptionState::volume>},
        {"an", Switch, "", Audio, Main, "no audio", [](const TOptionCall& c) { c.opt.audio.disable = IsOn(c.value); }},
        {"aq", Value, "Q", Audio, Full, "fixed audio quality (the encoder's own scale)",
            SetDouble<&TOptionState::audioQScale>},
        {"aframes", Value, "N", Audio, Full, "stop after N audio frames", SetMaxFrames<1>},
        {"sample_fmt", Value, "FORMAT", Audio, Full, "sample format of the encoder (list: log every name)",
            [](const TOptionCall& c) {
                if (c.value == "list") {
                    // Sample formats are numbered without gaps from 0 up to AV_SAMPLE_FMT_NB,
                    // which is the count and no format itself. AV_SAMPLE_FMT_NONE is -1 and so
                    // stays out of the list.
                    for (int f = 0; f < AV_SAMPLE_FMT_NB; ++f)
                        c.task.Log(llInfo, ff::av_get_sample_fmt_name(AVSampleFormat(f)));
                    return;
                }
                c.opt.sampleFormat = ff::av_get_sample_fmt(c.value.c_str());
            }},
        {"atag", Value, "FOURCC", Audio, Full, "the audio codec tag written into the output",
            tag},
        {"alang", Value, "CODE", Audio, Full, "language of the next audio stream",
            [](const TOptionCall& c) { c.opt.audio.language = c.value; }},
        {"apre", Value, "NAME", Audio, Full, "an audio preset: a built-in name or a preset file",
            preset},
        {"absf", Value, "NAME[=ARGS]", Audio, Full, "a bitstream filter for the next audio stream",
            [](const TOptionCall& c) { c.task.AddBitstreamFilter(c.opt.audio, c.value); }},
        {"newaudio", Switch, "", Audio, Full, "add another audio stream to the last output",
            newStream},

        // Subtitles
        {"sn", Switch, "", Subtitles, Main, "no subtitles",
            [](const TOptionCall& c) { c.opt.subtitle.disable = IsOn(c.value); }},
        {"scodec", Value, "NAME", Subtitles, Full, "subtitle encoder (decoder before an input), or copy",
            codec},
        {"stag", Value, "FOURCC", Subtitles, Full, "the subtitle codec tag written into the output",
            tag},
        {"slang", Value, "CODE", Subtitles, Full, "language of the next subtitle stream",
            [](const TOptionCall& c) { c.opt.subtitle.language = c.value; }},
        {"spre", Value, "NAME", Subtitles, Full, "a subtitle preset: a built-in name or a preset file",
            preset},
        {"burnsubs", Value, "N|FILE", Subtitles, Main,
            "draw subtitle stream N of the first input, or the first subtitles of FILE, into the picture (after crop "
            "and turn, before the frame hook); that stream is not kept as a subtitle stream",
            [](const TOptionCall& c) { c.task.BurnSubtitlesOption(c.value); }},
        {"sbsf", Value, "NAME[=ARGS]", Subtitles, Full, "a bitstream filter for the next subtitle stream",
            [](const TOptionCall& c) { c.task.AddBitstreamFilter(c.opt.subtitle, c.value); }},
        {"newsubtitle", Switch, "", Subtitles, Full, "add another subtitle stream to the last output",
            newStream},

        // Sync and muxing
        {"async", Value, "N", Sync, Main,
            "pad or cut the sound to its time stamps; above 1 also stretch it by up to N samples a second",
            SetInt<&TOptionState::audioSyncMethod>},
        {"vsync", Value, "N", Sync, Main,
            "pictures against the frame rate: 1 repeat or drop to keep it, 2 drop only, 0 as they come, -1 as the "
            "format wants",
            SetInt<&TOptionState::videoSyncMethod>},
        {"adrift_threshold", Value, "SECONDS", Sync, Full, "sound drift that -async corrects at once",
            SetDouble<&TOptionState::audioDriftThreshold>},
        {"dts_delta_threshold", Value, "SECONDS", Sync, Full, "a time-stamp jump taken as a discontinuity",
            SetDouble<&TOptionState::dtsDeltaThreshold>},
        {"copyts", Switch, "", Sync, Full, "keep the input's time stamps", [](const TOptionCall& c) { c.opt.copyTs = true; }},
        {"shortest", Switch, "", Sync, Full, "end with the shortest input stream", SetOn<&TOptionState::shortest>},
        {"isync", Switch, "", Sync, Full, "sync the reading of the inputs", SetOn<&TOptionState::inputSync>},
        {"re", Switch, "", Sync, Full, "read the input at its own rate, as a live source",
            SetOn<&TOptionState::rateEmulation>},
        {"copyinkf", Value, "0|1", Sync, Full, "in copied streams, keep the frames before the first key frame",
            SetInt<&TOptionState::copyInitialNonKeyFrames>},
        {"muxdelay", Value, "SECONDS", Sync, Full, "most delay between demuxing and decoding the muxer allows",
            SetDouble<&TOptionState::muxMaxDelay>},
        {"muxpreload", Value, "SECONDS", Sync, Full, "initial demux-decode delay the muxer writes",
            SetDouble<&TOptionState::muxPreload>},
        {"dframes", Value, "N", Sync, Full, "stop after N data frames", SetMaxFrames<2>},

        // The run
        {"pipeline", Value, "0|1", Run, Main,
            "1 (default): reading, decoding, picture conversion, encoding and writing run on threads of their "
            "own; 0: one loop, same result",
            SetOn<&TOptionState::pipelined>},
        {"stopped", Value, "replace|aside", Run, Full,
            "where a stopped run's output goes when a file of its name stands there: replace it (default), "
            "or aside: the earlier file stays and the stopped output is kept beside it as NAME.partial.EXT",
            [](const TOptionCall& c) {
                // Only these two spellings are accepted, in lower case. Any other word is an error
                // and does not fall back to "replace", because a typing error in "aside" would
                // then cost the user the earlier file.
                if (c.value != "replace" && c.value != "aside")
                    throw EngineException("Invalid value '" + c.value + "' for option 'stopped': replace or aside");
                // Naming "replace" sets the field to false, so it can take back an "aside" given
                // earlier, for example by a preset.
                c.opt.stopAside = c.value == "aside";
            }},
        {"threads", Value, "N|auto", Run, Full, "threads of each codec (0 or auto: the libraries' choice)",
            [](const TOptionCall& c) {
                // Today's codecs take a thread count (0 = automatic) instead of failing.
                c.opt.threadCount = c.value == "auto" ? 0 : ToInt(c.value);
                // Calls the library step directly: going through ApplyOption would find this same
                // row again and never end. The text is passed unchanged, "auto" included, while
                // threadCount holds it as 0. ApplyLibraryOption leaves out its unknown-option
                // warning for this one name.
                c.task.ApplyLibraryOption("threads", c.value);
            }},
        {"loglevel", Value, "LEVEL", Run, Full,
            "messages of this task: quiet, panic, fatal, error, warning, info, verbose, debug, or a library "
            "level number",
            [](const TOptionCall& c) {
                // Left without a value because LogLevelByName fills it; it is read only after that
                // call has returned true.
                TLogLevel level;
                if (!LogLevelByName(c.value, &level))
                    throw EngineException("Invalid loglevel \"" + c.value + "\"");
                // logLevel is an optional, so this assignment also ends the task's use of the
                // process-wide level. A library debug flag set afterwards still raises it to
                // llDebug in ApplyLibraryOption.
                c.opt.logLevel = level;
            }},
        {"v", Value, "N", Run, Full, "how much the run reports: below 0 no progress, above 2 every sync step",
            SetInt<&TOptionState::verbose>},
        {"xerror", Switch, "", Run, Full, "fail at the first error of a decoder or encoder",
            [](const TOptionCall& c) { c.opt.exitOnError = true; }},
        {"dump", Switch, "", Run, Full, "log every packet read", SetOn<&TOptionState::doPacketDump>},
        {"hex", Switch, "", Run, Full, "log every packet read with its bytes", SetOn<&TOptionState::doHexDump>},

        // Kept for old command lines
        {"y", Switch, "", Ignored, Full, "accepted and ignored: outputs always replace what stood there", doNothing},
        {"benchmark", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"h", Switch, "", Ignored, Full, "accepted and ignored after the first argument", doNothing},
        {"version", Switch, "", Ignored, Full, "accepted and ignored after the first argument", doNothing},
        {"L", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"formats", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"codecs", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"bsfs", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"protocols", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
        {"filters", Switch, "", Ignored, Full, "accepted and ignored", doNothing},
    };
    return rows;
}

// Names match exactly, with case: "L" is a row and "l" is not. Null means the engine does not know
// the name, and ApplyOption then offers it to the libraries. A name listed here therefore hides a
// library option of the same name, as happens with "b" and "threads", whose rows pass the value on
// themselves.
const TOptionRow* TEngineOptions::Find(std::string_view name)
{
    const std::span<const TOptionRow> rows = Rows();
    // A plain walk through the rows is enough, since it runs once for each option applied and not
    // for each frame or packet.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TOptionRow& r) { return name == r.name; });
    // Turns the iterator into a pointer to the row in the static table; the caller must not free
    // it and may keep it. The end iterator must not be dereferenced, so it is tested first.
    return row == rows.end() ? nullptr : &*row;
}

const char* TEngineOptions::TopicTitle(TOptionTopic topic)
{
    // Has no default case, so that compilers which check switches over enums can point out a topic
    // added without a title.
    switch (topic) {
    case Files: return "Files and timing";
    case Video: return "Video";
    case Audio: return "Audio";
    case Subtitles: return "Subtitles";
    case Sync: return "Sync and muxing";
    case Run: return "The run";
    case Ignored: return "Kept for old command lines";
    }
    // Reached only by a value outside the cases above; the empty string gives the caller something
    // printable instead of a null pointer.
    return "";
}
