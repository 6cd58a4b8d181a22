// Files being added are probed in helper processes: a file that crashes its helper is named in the
// refusal message with the reason, the files around it and the next one are added, and a helper that
// is missing or stops answering changes nothing else.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "AVProbe.h"
#include "EngineLog.h"
#include "LibraryLoader.h"
#include "ListProbe.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListView.h"
#include "Tool.h"

namespace {

// Compares field by field, the failure text and report included, so two probes that both fail must
// also fail with the same words.
bool SameProbe(const ProbedFile& a, const ProbedFile& b)
{
    return a.opened == b.opened && a.failure == b.failure && a.report == b.report && a.duration == b.duration
        && a.audioStreams == b.audioStreams && a.videoStreams == b.videoStreams && a.width == b.width
        && a.height == b.height;
}

}  // namespace

// initTestCase builds the media files, the message hook and the environment once for all tests;
// the tests then pick files by name. The crash and the hang are triggered by parts of file names,
// so otherwise valid files can play the bad ones.
class ProbeIsolationTest : public QObject {
    Q_OBJECT

private:
    // Stands in for the program's folder and holds its copy of format.dat.
    QTemporaryDir program_;
    QTemporaryDir media_;
    // Texts caught by the message hook. It is shared by the tests, so a test clears it before
    // counting.
    QStringList messages_;

    QString Media(const QString& name) const { return media_.filePath(name); }

    // A failed QVERIFY2 returns from this function only; the caller goes on to its next line with
    // the failure already recorded.
    static void Make(const QString& file, const std::string& source)
    {
        QVERIFY2(testsupport::Ffmpeg().Words(source).Arg(file.toStdString()).Run().Ok(), qPrintable(file));
    }

    // Names in row order, so a comparison checks the order of the list as well as its content.
    QStringList Names(MainWindow& window) const
    {
        QStringList names;
        for (int row = 0; row < window.ListModel()->EntryCount(); ++row)
            names << window.ListModel()->Record(window.ListModel()->index(row, 0))->ItemText;
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(ListProber::HelperBesideProgram()).isExecutable(), "the probe helper is not built");
        // Set before any window exists, so that settings looked up through this variable land in
        // the temporary folder.
        qputenv("XDG_CONFIG_HOME", media_.filePath("config").toUtf8());
        Make(Media("first.webm"), "-f lavfi -i testsrc2=s=160x120:d=0.4 -c:v libvpx");
        Make(Media("talk.mp3"), "-f lavfi -i sine=d=0.4");
        // The one file with both a picture and sound; its 176x144 size is checked after the add.
        Make(Media("clip.mkv"), "-f lavfi -i testsrc2=s=176x144:d=0.4 -f lavfi -i sine=d=0.4 -c:v mpeg4 -shortest");
        // Plain copies of files that open normally. Any failure therefore comes from the name, not
        // from the content.
        QVERIFY(QFile::copy(Media("first.webm"), Media("crashes-here.webm")));
        QVERIFY(QFile::copy(Media("talk.mp3"), Media("hangs-here.mp3")));
        QFile garbage(Media("noise.avi"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, '\x5a'));
        garbage.close();
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), QDir(program_.path()).filePath("format.dat"));
        // Answers Ok at once and keeps the text, so no dialog waits for a user during the run.
        SetMessageSeam([this](const TMessage& message) {
            messages_ << message.text;
            return QMessageBox::Ok;
        });
        // Helpers started later inherit these variables. Each value matches the start of one
        // copied file's name.
        qputenv("CLIPWRIGHT_PROBE_TEST_CRASH", "crashes-");
        qputenv("CLIPWRIGHT_PROBE_TEST_HANG", "hangs-");
    }

    void cleanupTestCase()
    {
        // The hook holds a pointer to this object, so it is removed before the object goes away.
        SetMessageSeam(nullptr);
        qunsetenv("CLIPWRIGHT_PROBE_TEST_CRASH");
        qunsetenv("CLIPWRIGHT_PROBE_TEST_HANG");
    }

    // The window: the crashing file is refused with the reason, the others of its batch and the
    // next file added are in the list.
    void aCrashingFileIsRefusedAndTheOthersAreAdded()
    {
        MainWindow window(TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c()));
        QVERIFY(window.RunStartupWork());
        // Drops whatever startup reported, so the count below covers the add alone.
        messages_.clear();
        QCOMPARE(window.List()->AddFiles({Media("first.webm"), Media("crashes-here.webm"), Media("talk.mp3")}), 2);
        QCOMPARE(Names(window), (QStringList{"first.webm", "talk.mp3"}));
        QCOMPARE(messages_.size(), 1);
        const QStringList lines = messages_[0].split('\n');
        QVERIFY2(lines.contains("crashes-here.webm: the media libraries crashed while reading this file"),
            qPrintable(messages_[0]));

        messages_.clear();
        // Uses the same window after the crash, which shows that probing still works. The new file
        // takes row 2, behind the two already added.
        QCOMPARE(window.List()->AddFiles({Media("clip.mkv")}), 1);
        QVERIFY(messages_.isEmpty());
        TTree* clip = window.ListModel()->Record(window.ListModel()->index(2, 0));
        QCOMPARE(clip->SourceWidth, 176);
        QCOMPARE(clip->SourceHeight, 144);
        QVERIFY(clip->HasAudio && clip->HasVideo);
    }

    // An add command probes its files in one batch (an empty file and a repeated name left out) and
    // adds them in their order from its answers.
    void anAddCommandProbesItsFilesInOneBatch()
    {
        TaskListModel model;
        TaskListView view;
        view.setModel(&model);
        // Records single probes, which must stay empty once a batch probe is set; batches keeps
        // one entry per batch call.
        QStringList alone;
        QList<QStringList> batches;
        const auto fake = [](const QString& path) {
            ProbedFile probed;
            probed.opened = !path.contains("noise");
            probed.failure = probed.opened ? QString() : QStringLiteral("Unknown format");
            probed.videoStreams = probed.opened ? 1 : 0;
            // The path length serves as a fingerprint: it shows later that each record got the
            // answer for its own path.
            probed.width = int(path.size());
            return probed;
        };
        TaskListController list(&model, &view, [&](const QString& path) {
            alone << path;
            return fake(path);
        }, {});
        list.SetBatchProbe([&](const QStringList& paths) {
            batches << paths;
            QList<ProbedFile> answers;
            for (const QString& path : paths)
                answers << fake(path);
            return answers;
        });
        // Opening for writing creates the file with no bytes, and the temporary QFile closes it at
        // the end of the statement.
        QFile(Media("empty.avi")).open(QIODevice::WriteOnly);
        const QStringList files = {Media("first.webm"), Media("empty.avi"), Media("noise.avi"), Media("talk.mp3"),
            Media("first.webm")};
        // Of five names, empty.avi is never probed and noise.avi is refused by the fake.
        // first.webm is probed once but added twice, which makes three entries with talk.mp3 in
        // row 1.
        QCOMPARE(list.AddFiles(files), 3);
        QCOMPARE(batches, (QList<QStringList>{{Media("first.webm"), Media("noise.avi"), Media("talk.mp3")}}));
        QVERIFY(alone.isEmpty());
        QCOMPARE(model.EntryCount(), 3);
        QCOMPARE(model.Record(model.index(1, 0))->FilePath, Media("talk.mp3"));
        QCOMPARE(model.Record(model.index(1, 0))->SourceWidth, int(Media("talk.mp3").size()));

        batches.clear();
        list.AddFolder(media_.path());
        QCOMPARE(batches.size(), 1);
        QVERIFY(alone.isEmpty());
    }

    // Through the helper, without one and in this process, a file gives the same record; a helper
    // that stops answering is ended at the limit.
    void theHelperAnswersAsTheProgramItselfWould()
    {
        // Needed because this test also probes in its own process, through ProbeForList and
        // through the prober that has no helper.
        QVERIFY(TLibraryLoader::Instance().LoadSet(ProbeLibraries));
        TAVProbe probe;
        const QStringList files = {Media("first.webm"), Media("noise.avi"), Media("clip.mkv"), Media("gone.mp4"),
            Media("talk.mp3")};
        ListProber helped(probe);
        // The path names no existing program, which forces the fallback to probing in this
        // process.
        ListProber alone(probe, media_.filePath("no-helper-here"));
        QStringList logged;
        TEngineLogger::Instance().SetOnLog([&logged](const void*, unsigned long, TLogLevel, const std::string& text) {
            logged << QString::fromStdString(text);
        });
        const QList<ProbedFile> throughHelper = helped.ProbeAll(files);
        const QList<ProbedFile> withoutHelper = alone.ProbeAll(files);
        // A further probe after the batch, to show that the missing helper is not reported again.
        alone.Probe(files[0]);
        // The callback refers to the local list, so it is detached before that list goes out of
        // scope.
        TEngineLogger::Instance().SetOnLog(nullptr);
        // The missing helper is told once, however often the program probes without it.
        QCOMPARE(logged.filter("No probe helper").size(), 1);
        QCOMPARE(throughHelper.size(), files.size());
        QCOMPARE(withoutHelper.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            // The direct probe is the reference that both probers must match, for files that fail
            // as well as for those that open.
            const ProbedFile here = ProbeForList(probe, files[i]);
            QVERIFY2(SameProbe(throughHelper[i], here), qPrintable(files[i]));
            QVERIFY2(SameProbe(withoutHelper[i], here), qPrintable(files[i]));
        }
        // Equal results alone would also pass if every file failed alike, so this pins one file
        // that opens, the noise and the nonexistent one.
        QVERIFY(throughHelper[0].opened && !throughHelper[1].opened && !throughHelper[3].opened);

        // A two-second limit keeps the wait for the hanging helper short. talk.mp3 comes after the
        // hanging file, so its success shows that the batch continues once that helper is ended.
        ListProber impatient(probe, ListProber::HelperBesideProgram(), std::chrono::seconds(2));
        const QList<ProbedFile> hung = impatient.ProbeAll({Media("hangs-here.mp3"), Media("talk.mp3")});
        QCOMPARE(hung.size(), 2);
        QVERIFY(!hung[0].opened);
        QCOMPARE(hung[0].failure, QString("The media libraries stopped responding while reading this file"));
        QVERIFY(hung[1].opened);
    }
};

QTEST_MAIN(ProbeIsolationTest)
#include "ProbeIsolationTest.moc"
