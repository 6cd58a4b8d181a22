// Tracks of a job: every stream kept unless the entry chose, subtitle files beside a video found
// with their languages, read in their encodings as UTF-8, and bad ones left out with a reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "JobOptions.h"

namespace {

// Each test runs the track and subtitle functions on small made-up entries and compares the
// options, texts and reasons they return. The option tests take their JobContext from here: fixed
// folder names and an exists callback that answers false for every path, so no result depends on
// the disk. The file tests write exact bytes into a temporary folder of their own, let the
// functions find, decode or copy them, and read the copies back. A burned subtitle needs two calls
// in order: BuildOutputOptions fills the options, then PrepareBurnedSubtitle changes them in
// place.
JobContext Context()
{
    JobContext context;
    context.outputFolder = "/out";
    context.mergeFolder = "/merge";
    context.exists = [](const QString&) { return false; };
    return context;
}

// An ASSERT failing in here only leaves this helper: the test is marked failed but goes on with a
// missing or short file. ASSERT also needs a function returning void, so keep that return type.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A cue's number and time line without its words, which the tests append. It is plain ASCII, so
// the same bytes hold in UTF-8, Latin-1 and Windows-1252.
const QByteArray kCue = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";

}  // namespace

// The choice "2,5" is still set on the entry when the group and the join pass are tried, which
// shows that both override an explicit choice, not only the default "all".
TEST(TrackOptions, EveryTrackUnlessChosenAndNoneForJoins)
{
    TTree entry{};
    entry.FilePath = entry.NamePath = "/videos/film.mkv";
    entry.Extension = ".mp4";
    entry.Width = 320, entry.Height = 240;
    TOutputOptions o = BuildOutputOptions(entry, Context());
    EXPECT_EQ(o.Tracks, "all");
    EXPECT_FALSE(o.NoSubtitles);

    entry.TrackChoice = "2,5";
    EXPECT_EQ(BuildOutputOptions(entry, Context()).Tracks, "2,5");

    TTree group = entry;
    group.MergeGroup = true;
    o = BuildOutputOptions(group, Context());
    EXPECT_EQ(o.Tracks, "");
    EXPECT_TRUE(o.NoSubtitles);
    JobContext join = Context();
    join.joinPass = true;
    o = BuildOutputOptions(entry, join);
    EXPECT_EQ(o.Tracks, "");
    EXPECT_TRUE(o.NoSubtitles);
}

// The names alone decide here: even film.mkv holds just cue text. The extension may be in capitals
// (.ASS), while a longer name (filmfest), a word that is no language (commentary) and a code with
// a region (pt-br) keep a file out. The comparison also fixes the order of the result.
TEST(TrackOptions, SubtitleFilesBesideAVideoAndTheirLanguages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + "/";
    for (const char* name : {"film.mkv", "film.srt", "film.en.srt", "film.de.ASS", "film.pt-br.srt", "film.vtt",
             "film.ssa", "film.txt", "filmfest.srt", "film.commentary.srt", "other.srt", "film.fra.vtt"})
        Write(f + name, kCue);
    QStringList names;
    for (const QString& path : SubtitleFilesBeside(f + "film.mkv"))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList({"film.de.ASS", "film.en.srt", "film.fra.vtt", "film.srt", "film.ssa", "film.vtt"}));

    // Two-letter codes become three-letter ones (de gives ger), a three-letter code stays as
    // written (fra), and an unknown one passes through (xx). No language, a longer word or another
    // video's name gives an empty string. film.xx.srt and other.en.srt are never written, so no
    // file has to exist.
    const struct {
        const char* name;
        const char* language;
    } cases[] = {{"film.en.srt", "eng"}, {"film.de.ASS", "ger"}, {"film.fra.vtt", "fra"}, {"film.xx.srt", "xx"},
        {"film.srt", ""}, {"film.commentary.srt", ""}, {"other.en.srt", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(SubtitleLanguageOf(f + "film.mkv", f + c.name), QString(c.language)) << c.name;
}

TEST(TrackOptions, SubtitleTextReadInItsEncoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = QStringLiteral("Müller sagt: \u201eSchön\u201c \u2013 ça va");
    // This text keeps to characters Latin-1 has. The low quotation mark and the dash in the first
    // text lie outside it, and toLatin1 would lose them.
    const QString latin = QStringLiteral("Müller: déjà vu");
    // Puts the byte order mark first, then both bytes of each UTF-16 unit: U+201E becomes 1E 20
    // little-endian and 20 1E big-endian. The explicit length of 1 matters because a single char
    // has no terminator and is often zero, as in 4D 00 for M.
    auto utf16 = [](const QString& s, bool little) {
        QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : s) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            bytes += little ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
        }
        return bytes;
    };
    const QString full = QString::fromUtf8(kCue) + text;
    // Windows-1252: ä=E4 ö=F6 „=84 “=93 –=96 ç=E7.
    const QByteArray cp1252 = kCue + QByteArray("M\xFCller sagt: \x84Sch\xF6n\x93 \x96 \xE7""a va");
    // The expected text has no byte order mark, so a reader that passes it on fails here. The line
    // ends must survive as CR LF.
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"utf8.srt", full.toUtf8(), full},
        {"utf8bom.srt", "\xEF\xBB\xBF" + full.toUtf8(), full},
        {"utf16le.srt", utf16(full, true), full},
        {"utf16be.srt", utf16(full, false), full},
        {"cp1252.srt", cp1252, full},
        {"latin1.srt", kCue + latin.toLatin1(), QString::fromUtf8(kCue) + latin},
    };
    for (const auto& c : cases) {
        const QString path = dir.path() + "/" + c.name;
        Write(path, c.bytes);
        QString problem;
        EXPECT_EQ(QString::fromUtf8(SubtitleTextAsUtf8(path, &problem)), c.expected) << c.name;
        EXPECT_EQ(problem, "") << c.name;
    }
}

TEST(TrackOptions, BadSubtitleFilesLeftOutWithTheirNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray garbage;
    // 7919 is odd, so the low byte runs through all 256 values before repeating: 00, EF, DE and so
    // on, each 16 times in 4096 bytes. The content is the same on every run and includes zero
    // bytes.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919) & 0xFF);
    // oneline.srt is both too big and a single endless line, and the size is the reason expected.
    // longline.srt starts with a proper cue, so one bad line later on is enough to reject a file.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"garbage.srt", garbage, "it is not text"},
        {"empty.srt", QByteArray(), "it is empty"},
        {"blank.srt", QByteArray("\r\n \n"), "it is empty"},
        {"oneline.srt", QByteArray(50 * 1024 * 1024, 'a'), "it is too big for a subtitle file"},
        {"longline.srt", kCue + QByteArray(100 * 1024, 'a'), "it has a line too long for a subtitle"},
    };
    TTree entry{};
    entry.EntryId = 4;
    entry.FilePath = dir.path() + "/film.mkv";
    for (const auto& c : cases) {
        const QString path = dir.path() + "/" + c.name;
        Write(path, c.bytes);
        entry.SubtitleFiles << path;
        QString problem;
        EXPECT_TRUE(SubtitleTextAsUtf8(path, &problem).isEmpty()) << c.name;
        EXPECT_EQ(problem, QStringLiteral("Subtitle file \u201c%1\u201d left out: %2").arg(c.name, c.why));
    }
    // Only the start of the message is compared for a file that does not exist; the reason after
    // it is left open.
    QString missing;
    EXPECT_TRUE(SubtitleTextAsUtf8(dir.path() + "/none.srt", &missing).isEmpty());
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Subtitle file \u201cnone.srt\u201d left out: "))) << qPrintable(missing);

    // The good one among them becomes an input after the video, as UTF-8 with its language.
    const QString good = dir.path() + "/film.de.srt";
    // The literal is split before the e because that letter is a hex digit and would otherwise be
    // read as part of the \xDF escape.
    Write(good, kCue + QByteArray("Gr\xFC\xDF""e"));
    // Position 2 puts the good file between bad ones, so a bad file must neither end the loop nor
    // take the good one with it. Six files go in: one input and five problems come out.
    entry.SubtitleFiles.insert(2, good);
    QStringList problems;
    const std::vector<TInputOptions> inputs = BuildSubtitleInputs(entry, dir.path() + "/work", &problems);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].ExtraOptions, "ilang=ger");
    QFile copy(QString::fromStdString(inputs[0].FileName));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), kCue + QStringLiteral("Grüße").toUtf8());
    EXPECT_EQ(problems.size(), qsizetype(std::size(cases)));
}

TEST(TrackOptions, BurnedSubtitleGoesToTheEngineOnceAndIsNotKeptToo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + "/";
    // Windows-1252 text: the engine gets a UTF-8 copy, the words unchanged.
    const QString latin = f + "film.fr.srt";
    Write(latin, kCue + QByteArray("\xC9t\xE9 \xE0 gauche"));
    const QString kept = f + "film.en.srt";
    Write(kept, kCue + QByteArray("Kept"));
    const QString garbage = f + "film.de.srt";
    // The length is given because the first byte is zero; without it the array would be empty and
    // the case would test an empty file instead.
    Write(garbage, QByteArray("\x00\x01\x02\x03\xFF", 5));
    const QString pictures = f + "film.sup";
    Write(pictures, QByteArray("PG\x00\x01", 4));

    struct Case {
        const char* name;
        QString burn;
        bool joinPass;
        QString engineValue;    // what the engine is given after the copy; "copy": the UTF-8 copy
        QByteArray copyText;    // of the copy
        int keptInputs;         // subtitle files kept as streams
        bool problem;
    };
    // A burn value is either a stream number or a path. Only a text file is replaced by a copy; a
    // picture subtitle goes on under its own path, and unreadable text leaves the engine value
    // empty.
    const std::vector<Case> cases = {
        {"none", "", false, "", {}, 2, false},
        {"source stream", "3", false, "3", {}, 2, false},
        {"file in Windows-1252", latin, false, "copy", kCue + QStringLiteral("Été à gauche").toUtf8(), 1, false},
        {"picture subtitle file", pictures, false, pictures, {}, 2, false},
        {"not subtitle text", garbage, false, "", {}, 2, true},
        {"join pass", "3", true, "", {}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTree entry{};
        entry.EntryId = 7;
        entry.FilePath = entry.NamePath = f + "film.mkv";
        entry.Extension = ".mp4";
        entry.Width = 320, entry.Height = 240;
        entry.SubtitleFiles = {kept, latin};
        entry.BurnSubtitle = c.burn;
        JobContext context = Context();
        context.joinPass = c.joinPass;
        TOutputOptions o = BuildOutputOptions(entry, context);
        QString problem;
        // The join pass is not among these arguments, so it can take effect only through what
        // BuildOutputOptions left in the options.
        const QString copy = PrepareBurnedSubtitle(o, entry, f + "work", &problem);
        if (QString(c.engineValue) == "copy") {
            ASSERT_FALSE(copy.isEmpty());
            EXPECT_EQ(o.BurnSubtitles, copy.toStdString());
            EXPECT_NE(copy, latin);
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.copyText);
        } else {
            EXPECT_TRUE(copy.isEmpty());
            EXPECT_EQ(o.BurnSubtitles, c.engineValue.toStdString());
        }
        EXPECT_EQ(!problem.isEmpty(), c.problem) << problem.toStdString();
        if (c.problem) {
            EXPECT_TRUE(problem.contains(QFileInfo(c.burn).fileName())) << problem.toStdString();
        }
        // The burned file is in the picture; the others stay streams of their own.
        entry.SubtitleFiles = {kept, latin, garbage};
        // The unreadable garbage file drops out in every case, so two of the three remain, and one
        // when film.fr.srt is the burned file. Burning the .sup file takes nothing away, as it is
        // not in the list.
        QStringList problems;
        const std::vector<TInputOptions> inputs = BuildSubtitleInputs(entry, f + "work", &problems);
        EXPECT_EQ(int(inputs.size()), c.keptInputs);
    }
}
