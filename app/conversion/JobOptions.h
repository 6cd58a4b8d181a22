// How a task-list entry becomes engine option records: encoder-name mapping, the rules by output
// extension, crop lines, the letterbox that keeps the source's shape, clip times and the output
// name that never overwrites a file. Plain functions, tested without a window.
#pragma once

#include <QString>

#include <QStringList>

#include <functional>
#include <vector>

#include "ConverterOptions.h"
#include "FitToSize.h"
#include "FrameEffects.h"
#include "TTree.h"

struct JobContext {
    QString outputFolder;       // the output box's folder
    QString mergeFolder;        // where first-pass files of merged groups go
    bool clipAccuracy = true;   // ClipMode 1: seek by decoding ("Accuracy"); 0: seek the input ("Speed")
    bool joinPass = false;      // building the join pass of merged groups
    // Whether a file exists; the real file system unless a test says otherwise.
    std::function<bool(const QString&)> exists;
    // The library name of a file's first video codec ("h264"), empty when unknown: a clip that
    // keeps the source's packets re-encodes up to the next keyframe only for codecs that allow it.
    std::function<std::string(const QString&)> videoCodecOf;
    // Whether a clip of a file can keep its packets: one picture, at most one sound track and no
    // subtitles are cut that way; other files are converted. Unset: every file can.
    std::function<bool(const QString&)> cutKeepsPackets;
};

// Why a clip in "Keep original quality" mode is converted all the same; empty when it is not.
QString KeepQualityConvertedNote(const TTree& entry, const JobContext& context);

// The encoder value of both kinds in the "Same as source (no re-encoding)" profile.
inline const char* const CopyEncoder = "copy";
// The entry's output holds the source's own packets: a clip in "Keep original quality" mode or the
// "Same as source" profile, when nothing changes the pictures (crop, effects, burned subtitles).
// Never for a merged group or its join, which decide copying for themselves.
bool KeepsOriginalPackets(const TTree& entry, const JobContext& context);

// Audio-only input extensions: such inputs are read with their video disabled.
bool IsAudioOnlyInput(const QString& filePath);

struct EncoderChoice {
    std::string codec;   // empty: the format's own
    std::string tag;     // video tag ("DIVX")
    std::string preset;  // video preset ("libx264-default")
};
EncoderChoice MapVideoEncoder(const QString& entryValue);
std::string MapAudioEncoder(const QString& entryValue);

// Padding that keeps the source's shape inside a width x height frame.
struct Letterbox {
    int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;
    int width = 0, height = 0;  // the picture inside the bars
    std::string aspect;         // width / height, shortest decimal text
};
Letterbox ComputeLetterbox(int width, int height, int sourceWidth, int sourceHeight);

// The first of folder/base_(new)ext, folder/base_(new_1)ext, ... that does not exist.
QString UniqueOutputName(const QString& folder, const QString& base, const QString& extension,
    const std::function<bool(const QString&)>& exists);

// Shortest decimal text of a number, as the engine's options read it.
std::string ShortestDecimal(double value);

// --- Rate control ---------------------------------------------------------------------------
// The encoder a file of this extension gets when the profile names none; empty when unknown.
std::string DefaultVideoCodec(const QString& extension);
std::string DefaultAudioCodec(const QString& extension);
// Quality mode of a video encoder: RF (x264's scale, 0 best .. 51) turned into the encoder's own
// option lines. keepBitrate: the encoder needs the bit rate as a ceiling beside its quality.
// Empty for an encoder without a quality mode: it keeps its bit rate.
std::string VideoQualityLines(const std::string& codec, int rf, bool* keepBitrate);
// Quality mode of an audio encoder: its variable-rate setting at about the given bit rate.
// Empty for an encoder whose quality mode is not worth using (the native AAC's is experimental).
std::string AudioQualityLines(const std::string& codec, int bitrate, bool* keepBitrate);
// Quality mode never scales the picture up: the picture size the output gets instead of a
// larger profile size, or empty when the profile's size is no larger than the source.
std::string NoUpscaleSize(int width, int height, int sourceWidth, int sourceHeight);

TInputOptions BuildInputOptions(const TTree& entry, const JobContext& context);
// The entry's effects as the frame hook applies them: a plain copy, read by the worker thread.
TEffectJob BuildEffectJob(const TTree& entry);
// Also normalises the entry's encoder fields ("Default" emptied, lower case), as the job does.
TOutputOptions BuildOutputOptions(TTree& entry, const JobContext& context);

// Fit to size: the passes' job for an entry in Size mode whose output options are built. format
// is the container's name (the passes write under names that do not show it); allowBelowFloor:
// the user chose to keep a picture the target leaves too few bits for.
TFitJob BuildFitJob(const TTree& entry, const TOutputOptions& output, const std::string& format, bool allowBelowFloor);
// The picture an entry's output gets (its size, else its source's after the crop); 0 x 0 unknown.
std::pair<int, int> OutputPictureSize(const TTree& entry);
// Whether an entry in Size mode leaves its picture too few bits (under FitBitsPerPixelFloor),
// and the smaller picture that would look right; checked before the batch starts.
struct TFitFloorCheck {
    bool belowFloor = false;
    int width = 0, height = 0;                    // the picture as it is
    int suggestedWidth = 0, suggestedHeight = 0;  // the smaller one offered
};
TFitFloorCheck CheckFitFloor(const TTree& entry);

// Subtitle files beside a video: its base name with .srt, .ass, .ssa or .vtt, also with a
// language between ("film.en.srt"), sorted by name.
QStringList SubtitleFilesBeside(const QString& videoPath);
// The language of "film.en.srt" for the video "film.mkv": the middle part when it is a two- or
// three-letter code (a known two-letter one as its three-letter code), else empty.
QString SubtitleLanguageOf(const QString& videoPath, const QString& subtitlePath);
// A subtitle file's text as UTF-8: read as UTF-8, as UTF-16 after its byte-order mark, or else as
// Windows-1252 (Latin-1 text reads the same). Empty, with problem naming the file and why, when
// the file is no subtitle text: unreadable, empty, binary, or one line longer than any cue.
QByteArray SubtitleTextAsUtf8(const QString& path, QString* problem);
// The entry's ticked subtitle files as inputs after its video, each written as UTF-8 into folder;
// a file that cannot be used is left out with a line in problems, and the video converts without it.
std::vector<TInputOptions> BuildSubtitleInputs(const TTree& entry, const QString& folder, QStringList* problems);

// Whether an entry's burned subtitle ("N", else a file's path) is a stream of its source.
bool BurnsSourceStream(const QString& burn);
// The burned subtitle file of output (see BuildOutputOptions) as the engine gets it: a text file
// as its UTF-8 copy written into folder, whose path is returned (a temporary of the job). A file
// that is no subtitle text is not burned: problem names it and why, and the video converts
// without it. Source streams and picture-subtitle files stay as they are.
QString PrepareBurnedSubtitle(TOutputOptions& output, const TTree& entry, const QString& folder, QString* problem);
