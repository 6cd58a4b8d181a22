// Every built-in profile of format.dat converts: a two-second clip goes through the profile, the
// job options and the engine, and ffprobe finds the profile's container, codecs, frame size and
// sample rate in the output. All profiles run in this one process, one after the other.
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Catalogue.h"
#include "Converter.h"
#include "Fixture.h"
#include "JobOptions.h"
#include "LibraryLoader.h"
#include "MediaApi.h"
#include "Probe.h"
#include "ProfileRules.h"
#include "Settings.h"

#ifndef CLIPWRIGHT_DATA_DIR
#error "CLIPWRIGHT_DATA_DIR names the source data folder"
#endif

namespace {

// First stream of a kind ("video", "audio") in ffprobe's answer; null when there is none.
const testsupport::Json& FirstStream(const testsupport::Json& answer, const char* kind)
{
    // Static, because the function returns a reference that must outlive the call. Callers read
    // fields from the result before they know whether a stream was found, so a missing stream
    // still needs an object to stand for it.
    static const testsupport::Json none;
    for (const testsupport::Json& stream : answer["streams"].Items())
        if (stream["codec_type"].Text() == kind)
            return stream;
    return none;
}

QString Text(const testsupport::Json& value)
{
    return QString::fromStdString(value.Text());
}

// ffprobe's format name for an output extension (as the job's CallerNote ends).
QString ContainerOf(const QString& extension)
{
    // Several extensions share one name, because ffprobe reports the demuxer and not the
    // extension: .webm reads as "matroska,webm" and .mp2 as "mp3". Each entry starts with its only
    // dot, so at most one can match an ending and the order of the table does not matter.
    static const std::pair<const char*, const char*> containers[] = {
        {".3gp", "mov,mp4,m4a,3gp,3g2,mj2"}, {".mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {".m4a", "mov,mp4,m4a,3gp,3g2,mj2"}, {".mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {".aac", "aac"},
        {".ac3", "ac3"}, {".aiff", "aiff"}, {".avi", "avi"}, {".flac", "flac"}, {".flv", "flv"},
        {".mkv", "matroska,webm"}, {".webm", "matroska,webm"}, {".mp2", "mp3"}, {".mp3", "mp3"},
        {".mpg", "mpeg"}, {".ogg", "ogg"}, {".ogv", "ogg"}, {".opus", "ogg"}, {".rm", "rm"},
        {".swf", "swf"}, {".ts", "mpegts"}, {".wav", "wav"}, {".wma", "asf"}, {".wmv", "asf"},
    };
    for (auto [ext, name] : containers)
        if (extension.endsWith(QLatin1String(ext)))
            return QLatin1String(name);
    // This text equals no format name, so an extension missing from the table fails the container
    // check and shows up in its message.
    return QStringLiteral("(unknown extension %1)").arg(extension);
}

// ffprobe's codec name for an encoder name of the options; empty when the format chooses.
QString CodecOf(const std::string& encoder)
{
    if (encoder.empty())
        return {};
    std::string name = encoder;
    if (name == "libfaac")
        name = "aac";  // the engine's successor of an encoder FFmpeg no longer has
    // Encoder and codec names differ, libmp3lame against mp3 for instance, so the name goes
    // through the codec id. The lookup uses the loaded FFmpeg libraries, so LoadSet has to succeed
    // first.
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    // Both encoders produce the same codec id, so the expected name is mpeg4 whether or not this
    // FFmpeg has libxvid.
    if (!codec && name == "libxvid")
        codec = ff::avcodec_find_encoder_by_name("mpeg4");
    // A name that is no encoder comes back unchanged. The test relies on this for "copy", which it
    // then compares with the source's own codec.
    return codec ? QString::fromLatin1(ff::avcodec_get_name(codec->id)) : QString::fromStdString(encoder);
}

}  // namespace

// Only a failed setup step or a refused AddTask ends the test early. Everything else that goes
// wrong with a profile is collected and reported after its run, so one broken profile does not
// hide the ones behind it.
TEST(ProfileOutputs, EveryBuiltInProfileConverts)
{
    ASSERT_TRUE(TLibraryLoader::Instance().LoadSet(ConverterLibraries));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("out");
    const QString source = dir.filePath("source.avi");
    // Later checks depend on these values: copied streams must read as mpeg4 and mp2, and 160x120
    // is repeated in the entry's source size. Change them together.
    ASSERT_TRUE(testsupport::MakeMedia(source.toStdString(), "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v mpeg4 -c:a mp2 -shortest"));

    TProfileCatalogue catalogue;
    TSettings settings(TProgramPaths(dir.path(), [](const QString&) { return true; }));
    QString error;
    ASSERT_TRUE(LoadCatalogue(catalogue, CLIPWRIGHT_DATA_DIR "/format.dat", settings, error)) << error.toStdString();
    // With no built-in profiles the loop below would run zero times and the test would pass
    // without converting anything.
    ASSERT_GT(catalogue.BuiltinCount, 0);

    JobContext context;
    context.outputFolder = dir.filePath("out");
    context.mergeFolder = dir.filePath("out");
    TConverter converter;
    TTerminateInfo ended;
    converter.OnTerminate = [&](TCustomConverter*, const TTerminateInfo& info) {
        // Reports with a negative task number are skipped, so they cannot overwrite the result of
        // the task itself.
        if (info.Task >= 0)
            ended = info;
    };

    QStringList failed;
    for (int index = 0; index < catalogue.BuiltinCount; ++index) {
        const TFormat& profile = catalogue.Formats[size_t(index)];
        const std::string name = QStringLiteral("%1 (%2%3)").arg(profile.Name, profile.Extension, profile.Variant).toStdString();
        QStringList problems;
        // Records a mismatch and carries on, so a single run lists all that is wrong with a
        // profile.
        auto check = [&problems](bool condition, const QString& problem) {
            if (!condition)
                problems << problem;
        };

        TTree entry{};
        entry.FilePath = entry.NamePath = source;
        entry.SourceWidth = 160;
        entry.SourceHeight = 120;
        entry.HasAudio = entry.HasVideo = true;
        entry.Volume = -1;
        CopyProfileToEntry(entry, profile, index);
        const TInputOptions input = BuildInputOptions(entry, context);
        const TOutputOptions output = BuildOutputOptions(entry, context);
        const QString file = QString::fromStdString(output.FileName);

        QElapsedTimer clock;
        clock.start();
        // The converter is shared by all profiles. Clearing it lets each new task get number 0,
        // which the assertion below demands.
        converter.ClearTasks();
        const int task = converter.AddTask(input.FileName, &input);
        ASSERT_EQ(task, 0) << converter.LastFailure();
        if (!converter.SetOutputFile(task, output.FileName, &output)) {
            problems << "SetOutputFile: " + QString::fromStdString(converter.LastFailure());
        } else {
            // Reset, so that the previous profile's success cannot be taken for this one's. The
            // result is read right after StartTask, so OnTerminate has to have fired before that
            // call returns.
            ended = TTerminateInfo{};
            converter.StartTask(0);
            check(ended.Completed && !ended.Failed, "engine: " + QString::fromStdString(ended.FailureText));

            const testsupport::Json answer = testsupport::ProbeJson(file.toStdString());
            const QString container = Text(answer["format"]["format_name"]);
            const QString wantContainer = ContainerOf(QString::fromStdString(output.CallerNote));
            check(container == wantContainer, container + " want " + wantContainer);
            const testsupport::Json& video = FirstStream(answer, "video");
            const QString videoText = QStringLiteral("%1 %2x%3").arg(Text(video["codec_name"]), Text(video["width"]),
                Text(video["height"]));
            if (output.NoVideo) {
                check(video.IsNull(), "unexpected video " + videoText);
            } else {
                const QString codec = CodecOf(output.VideoCodec);
                // An empty codec means the format chose the encoder: any codec passes then, but
                // the frame size is still checked.
                if (!codec.isEmpty() && codec != "copy")
                    check(Text(video["codec_name"]) == codec, videoText + " want video " + codec);
                else if (codec == "copy")
                    check(Text(video["codec_name"]) == "mpeg4", videoText + " want the source's mpeg4");
                // A profile keeping the source's size gives the source's size, and so does a
                // quality-mode profile whose box is larger than the source (never scaled up).
                const bool keepsSource = entry.Width <= 0 ||
                    (entry.RateMode == TRateMode::Quality && entry.Width >= entry.SourceWidth &&
                        entry.Height >= entry.SourceHeight);
                // In quality mode a 320x240 box expects 160x120, while a 128x96 box expects
                // 128x96. In another rate mode the 320x240 box expects 320x240.
                const QString size = keepsSource ? QStringLiteral("%1x%2").arg(entry.SourceWidth).arg(entry.SourceHeight)
                                                 : QStringLiteral("%1x%2").arg(entry.Width).arg(entry.Height);
                check(Text(video["width"]) + "x" + Text(video["height"]) == size, videoText + " want " + size);
            }
            const testsupport::Json& audio = FirstStream(answer, "audio");
            const QString audioText = Text(audio["codec_name"]) + " " + Text(audio["sample_rate"]) + " Hz";
            const QString audioCodec = CodecOf(output.AudioCodec);
            // Unlike video, sound is expected from every profile: when no encoder is named, a
            // stream must at least exist.
            if (!audioCodec.isEmpty() && audioCodec != "copy")
                check(Text(audio["codec_name"]) == audioCodec, audioText + " want audio " + audioCodec);
            else if (audioCodec == "copy")
                check(Text(audio["codec_name"]) == "mp2", audioText + " want the source's mp2");
            else
                check(!audio.IsNull(), "no audio stream");
            // Without a positive rate in the options, the output's sample rate is left unchecked.
            if (output.SampleRate > 0) {
                const QString rate = QString::number(output.SampleRate);
                check(Text(audio["sample_rate"]) == rate, audioText + " want " + rate + " Hz");
            }
        }
        // The time covers probing and checking as well as the conversion.
        std::printf("[ profile  ] %-55s %6lld ms %s\n", name.c_str(), static_cast<long long>(clock.elapsed()),
            problems.isEmpty() ? "ok" : "FAILED");
        if (!problems.isEmpty()) {
            ADD_FAILURE() << name << ": " << problems.join(" | ").toStdString();
            failed << QString::fromStdString(name);
        }
        // Done for failed profiles too, so outputs do not pile up in the temporary folder during
        // the run.
        QFile::remove(file);
    }
    // Each failure was already reported with its details; this gathers the names in one closing
    // line.
    EXPECT_TRUE(failed.isEmpty()) << "profiles that do not convert: " << failed.join("; ").toStdString();
}
