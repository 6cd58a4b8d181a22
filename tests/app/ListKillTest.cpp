// The kept list against kill -9: the real program, offscreen, with folders of its own, killed while
// adding files, during a profile change, while converting, during a join and at the rename of an
// output, and restarted over a list write that was cut off. After each restart the list is the one
// saved last, nothing is converted twice, no temporary output is left and nothing half-written
// stands under a final name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "Fixture.h"
#include "ListFile.h"
#include "ListRestore.h"
#include "Probe.h"

namespace {

// One program folder: the program, its read-only data and its own user folders, kept across runs.
class Installation {
public:
    Installation()
    {
        QDir().mkpath(Path("data"));
        QFile::copy(CLIPWRIGHT_EXE, Path("clipwright"));
        QFile::setPermissions(Path("clipwright"), QFile::permissions(CLIPWRIGHT_EXE));
        QFile::copy(CLIPWRIGHT_DATA_DIR "/format.dat", Path("format.dat"));
        QFile::copy(CLIPWRIGHT_DATA_DIR "/oldfilm.dat", Path("data/oldfilm.dat"));
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    // The portable layout: the list sits beside the settings, in the program folder.
    QString ListPath() const { return Path("list.json"); }

    // extra: more of the program's test switches, "NAME=VALUE".
    std::unique_ptr<QProcess> Start(const QStringList& files, bool startBatch, const QStringList& extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Path("runtime"));
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("share"));
        env.insert("XDG_CACHE_HOME", Path("cache"));  // the journal of temporary outputs
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("CLIPWRIGHT_DISMISS_MESSAGES", "1");
        env.remove("CLIPWRIGHT_TEST_START_BATCH");
        if (startBatch)
            env.insert("CLIPWRIGHT_TEST_START_BATCH", "1");
        for (const QString& setting : extra)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(Path("clipwright"), files);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    QJsonObject List() const
    {
        QFile file(ListPath());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Outputs under their final names (hidden temporaries left out).
    QFileInfoList FinalOutputs() const { return QDir(Path("Output")).entryInfoList(QDir::Files); }

    // Each write renames a new file into place: a new inode means a new write.
    ino_t ListInode() const
    {
        struct stat st {};
        return ::stat(QFile::encodeName(ListPath()).constData(), &st) == 0 ? st.st_ino : 0;
    }

    QStringList Matching(const QString& pattern) const
    {
        QStringList found;
        QDirIterator it(dir_.path(), {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private:
    QTemporaryDir dir_;
};

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

void Kill(QProcess& process, int signal)
{
    ::kill(pid_t(process.processId()), signal);
    ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
}

QJsonObject Entry(const QJsonObject& list, int row)
{
    const QJsonArray entries = list["entries"].toArray();
    return row < entries.size() ? entries.at(row).toObject() : QJsonObject();
}

// The entries a start makes of a saved list: the saved ones with the start's state rules applied.
QJsonArray AfterRestart(const QJsonObject& saved)
{
    TKeptList list;
    QString error;
    EXPECT_TRUE(ListFile::Read(QJsonDocument(saved).toJson(), list, error)) << error.toStdString();
    ListRestore::Apply(list.entries, [](const QString& file) { return QFileInfo::exists(file); });
    return QJsonDocument::fromJson(ListFile::Write(list)).object()["entries"].toArray();
}

// Starts the program over an existing list and waits for its first write (the restored list).
std::unique_ptr<QProcess> Restart(const Installation& program, bool startBatch)
{
    const ino_t before = program.ListInode();
    auto process = program.Start({}, startBatch);
    EXPECT_TRUE(WaitFor([&] { return program.ListInode() != before; }, 60000));
    return process;
}

}  // namespace

// Killed while files are being added, then restarted over a cut-off write of the list (a
// truncated temporary file and a whole stale one beside it): the list saved last comes back.
TEST(ListKill, WhileAddingFilesAndDuringTheListWrite)
{
    Installation program;
    const QString clip = program.Path("clip.avi");
    ASSERT_TRUE(testsupport::MakeMedia(clip.toStdString(), testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -c:a mp2"));
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        files << program.Path(QString("in/file%1.avi").arg(i));
        QDir().mkpath(program.Path("in"));
        ASSERT_TRUE(QFile::copy(clip, files.last()));
    }
    auto first = program.Start(files, false);
    ASSERT_TRUE(WaitFor([&] { return !program.List()["entries"].toArray().isEmpty(); }, 60000));
    Kill(*first, SIGKILL);
    const QJsonObject saved = program.List();
    ASSERT_TRUE(saved["running"].toBool());

    // A write cut short, and one whose rename never came.
    QJsonObject stale = saved;
    stale["entries"] = QJsonArray();
    const QByteArray staleBytes = QJsonDocument(stale).toJson();
    for (const auto& [name, bytes] : {std::pair{QString(".list.json.99999.tmp"), staleBytes.left(staleBytes.size() / 2)},
             std::pair{QString(".list.json.99998.tmp"), staleBytes}}) {
        QFile file(program.Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    auto second = Restart(program, false);
    const QJsonObject restored = program.List();
    EXPECT_EQ(restored["entries"], saved["entries"]);
    EXPECT_EQ(restored["selection"], saved["selection"]);
    EXPECT_EQ(restored["nextEntryId"], saved["nextEntryId"]);
    EXPECT_EQ(program.Matching(".list.json.*.tmp"), QStringList());
    EXPECT_EQ(program.Matching("list.json.broken-*"), QStringList());

    // A normal end marks the list, so the next start is not taken for one after a crash.
    Kill(*second, SIGTERM);
    EXPECT_FALSE(program.List()["running"].toBool());
    EXPECT_EQ(program.List()["entries"], saved["entries"]);
}

// Killed while converting: the finished entry stays done and is not converted again, the
// interrupted one is ready with its note and its temporary output gone; killed a second time
// on the same entry, that entry fails with the reason and is not started again by itself.
TEST(ListKill, DuringAConversionTwice)
{
    Installation program;
    const QString shortClip = program.Path("short.avi");
    const QString longClip = program.Path("long.avi");
    ASSERT_TRUE(testsupport::MakeMedia(shortClip.toStdString(), testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -c:a mp2"));
    ASSERT_TRUE(testsupport::MakeMedia(longClip.toStdString(),
        testsupport::TestClipInputs("640x480", "25", 60) + " -c:v mpeg4 -q:v 5 -c:a mp2 -shortest"));
    const auto converting = [&program] {
        const QJsonObject list = program.List();
        return Entry(list, 0)["State"].toInt() == int(TEntryState::Done) && Entry(list, 1)["State"].toInt() == int(TEntryState::Converting)
            && Entry(list, 1)["LastPercent"].toInt() > 0;
    };
    const auto finalOutputs = [&program] {
        return QDir(program.Path("Output")).entryInfoList(QDir::Files);  // hidden temporaries left out
    };

    auto run = program.Start({shortClip, longClip}, true);
    ASSERT_TRUE(WaitFor(converting, 120000)) << QJsonDocument(program.List()).toJson().toStdString();
    ASSERT_FALSE(program.Matching("*.part").isEmpty());
    Kill(*run, SIGKILL);
    const QJsonObject saved = program.List();
    const QFileInfoList doneOutputs = finalOutputs();
    ASSERT_EQ(doneOutputs.size(), 1);  // the short clip's; the long one only under its hidden name
    const QDateTime doneTime = doneOutputs[0].lastModified();

    run = Restart(program, false);
    QJsonObject list = program.List();
    EXPECT_EQ(Entry(list, 0)["State"].toInt(), int(TEntryState::Done));
    EXPECT_EQ(Entry(list, 1)["State"].toInt(), int(TEntryState::Ready));
    EXPECT_EQ(Entry(list, 1)["StateReason"].toString(), ListRestore::InterruptedNote(Entry(saved, 1)["LastPercent"].toInt()));
    EXPECT_EQ(Entry(list, 1)["InterruptCount"].toInt(), 1);
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    EXPECT_EQ(finalOutputs().size(), 1);
    // Nothing starts by itself.
    QThread::msleep(1500);
    EXPECT_EQ(Entry(program.List(), 1)["State"].toInt(), int(TEntryState::Ready));
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    Kill(*run, SIGTERM);

    // The user starts the batch again; the program dies on the same file a second time.
    run = Restart(program, true);
    const auto convertingAgain = [&program] {
        const QJsonObject l = program.List();
        return Entry(l, 1)["State"].toInt() == int(TEntryState::Converting) && Entry(l, 1)["LastPercent"].toInt() > 0;
    };
    ASSERT_TRUE(WaitFor(convertingAgain, 120000));
    EXPECT_EQ(Entry(program.List(), 0)["State"].toInt(), int(TEntryState::Done));
    Kill(*run, SIGKILL);
    ASSERT_EQ(finalOutputs().size(), 1);
    EXPECT_EQ(finalOutputs()[0].lastModified(), doneTime);  // the done entry was not converted again

    run = Restart(program, false);
    list = program.List();
    EXPECT_EQ(Entry(list, 1)["State"].toInt(), int(TEntryState::Failed));
    EXPECT_FALSE(Entry(list, 1)["checked"].toBool());  // left out of a plain Start until ticked
    EXPECT_EQ(Entry(list, 1)["StateReason"].toString(), ListRestore::StoppedTwiceReason());
    EXPECT_EQ(Entry(list, 1)["InterruptCount"].toInt(), 2);
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    QThread::msleep(1500);
    EXPECT_EQ(Entry(program.List(), 1)["State"].toInt(), int(TEntryState::Failed));
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    EXPECT_EQ(finalOutputs().size(), 1);
    Kill(*run, SIGTERM);
}

// Killed while the profile of every entry keeps changing: the list saved last is a whole change
// (every entry with the same profile, never half of one) and comes back as it was.
TEST(ListKill, DuringAProfileChange)
{
    Installation program;
    const QString clip = program.Path("clip.avi");
    ASSERT_TRUE(testsupport::MakeMedia(clip.toStdString(), testsupport::TestClipInputs("160x120", "25", 1) + " -c:v mpeg4 -c:a mp2"));
    QStringList files;
    QDir().mkpath(program.Path("in"));
    for (int i = 0; i < 12; ++i) {
        files << program.Path(QString("in/file%1.avi").arg(i));
        ASSERT_TRUE(QFile::copy(clip, files.last()));
    }
    auto run = program.Start(files, false, {"CLIPWRIGHT_TEST_CYCLE_PROFILES=1"});
    QSet<int> profilesSeen;
    ino_t lastWrite = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (program.ListInode() != lastWrite) {
                lastWrite = program.ListInode();
                const QJsonObject list = program.List();
                if (list["entries"].toArray().size() == files.size())
                    profilesSeen << Entry(list, 0)["ProfileIndex"].toInt();
            }
            return profilesSeen.size() >= 4;
        },
        60000));
    Kill(*run, SIGKILL);
    const QJsonObject saved = program.List();
    const QJsonArray entries = saved["entries"].toArray();
    ASSERT_EQ(entries.size(), files.size());
    for (int row = 1; row < entries.size(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Entry(saved, row)["ProfileIndex"], Entry(saved, 0)["ProfileIndex"]);
        EXPECT_EQ(Entry(saved, row)["ProfileText"], Entry(saved, 0)["ProfileText"]);
        EXPECT_EQ(Entry(saved, row)["Extension"], Entry(saved, 0)["Extension"]);
    }

    run = Restart(program, false);
    const QJsonObject restored = program.List();
    EXPECT_EQ(restored["entries"], saved["entries"]);
    EXPECT_EQ(restored["selection"], saved["selection"]);
    EXPECT_EQ(program.Matching(".list.json.*.tmp"), QStringList());
    EXPECT_EQ(program.FinalOutputs(), QFileInfoList());
    Kill(*run, SIGTERM);
}

// Killed while a merged group converts: the group comes back with its name and members, ready
// with its note, its temporary output gone and nothing under its final name; started again it
// makes the one whole output of both files.
TEST(ListKill, DuringAJoin)
{
    Installation program;
    QStringList files;
    for (const char* name : {"a.avi", "b.avi"}) {
        files << program.Path(name);
        ASSERT_TRUE(testsupport::MakeMedia(files.last().toStdString(),
            testsupport::TestClipInputs("640x480", "25", 15) + " -c:v mpeg4 -q:v 5 -c:a mp2 -shortest"));
    }
    const auto joining = [&program] {
        const QJsonObject list = program.List();
        return list["entries"].toArray().size() == 1 && Entry(list, 0)["MergeGroup"].toBool()
            && Entry(list, 0)["State"].toInt() == int(TEntryState::Converting) && Entry(list, 0)["LastPercent"].toInt() > 0;
    };
    auto run = program.Start(files, true, {"CLIPWRIGHT_TEST_MERGE_ALL=1"});
    ASSERT_TRUE(WaitFor(joining, 120000)) << QJsonDocument(program.List()).toJson().toStdString();
    Kill(*run, SIGKILL);
    const QJsonObject saved = program.List();
    const QJsonArray members = Entry(saved, 0)["children"].toArray();
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(program.FinalOutputs(), QFileInfoList());

    run = Restart(program, false);
    QJsonObject list = program.List();
    EXPECT_EQ(list["entries"], AfterRestart(saved));
    EXPECT_EQ(Entry(list, 0)["State"].toInt(), int(TEntryState::Ready));
    EXPECT_EQ(Entry(list, 0)["StateReason"].toString(), ListRestore::InterruptedNote(Entry(saved, 0)["LastPercent"].toInt()));
    EXPECT_EQ(Entry(list, 0)["ItemText"], Entry(saved, 0)["ItemText"]);
    EXPECT_EQ(Entry(list, 0)["children"], members);
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    EXPECT_EQ(program.FinalOutputs(), QFileInfoList());
    QThread::msleep(1500);  // nothing starts by itself
    EXPECT_EQ(Entry(program.List(), 0)["State"].toInt(), int(TEntryState::Ready));
    EXPECT_EQ(program.Matching("*.part"), QStringList());
    Kill(*run, SIGTERM);

    run = Restart(program, true);
    ASSERT_TRUE(WaitFor([&] { return Entry(program.List(), 0)["State"].toInt() == int(TEntryState::Done); }, 300000));
    Kill(*run, SIGTERM);
    const QFileInfoList outputs = program.FinalOutputs();
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_NEAR(testsupport::DurationOf(outputs[0].filePath().toStdString()), 30.0, 0.5);
    EXPECT_EQ(program.Matching("*.part"), QStringList());
}

// Killed at the rename of a finished output into place, just before it and just after it: the
// entry comes back ready with its note, every temporary file is gone, and the final name holds
// either nothing or the whole output. The second, longer file is still converting at the kill.
TEST(ListKill, AtTheRenameOfAnOutput)
{
    struct Case {
        const char* moment;
        bool outputThere;  // under its final name after the kill
    };
    for (const Case& c : {Case{"before", false}, Case{"after", true}}) {
        SCOPED_TRACE(c.moment);
        Installation program;
        QStringList files;
        for (const auto& [name, inputs] : {std::pair{"first.avi", testsupport::TestClipInputs("160x120", "25", 2)},
                 std::pair{"second.avi", testsupport::TestClipInputs("640x480", "25", 30)}}) {
            files << program.Path(name);
            ASSERT_TRUE(testsupport::MakeMedia(files.last().toStdString(), inputs + " -c:v mpeg4 -c:a mp2 -shortest"));
        }
        const QString marker = program.Path("paused");
        auto run = program.Start(files, true, {QString("CLIPWRIGHT_TEST_PAUSE_RENAME=%1:%2").arg(c.moment, marker)});
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(marker); }, 120000));
        // The list shows the conversion under way before the kill.
        ASSERT_TRUE(WaitFor([&] { return Entry(program.List(), 0)["State"].toInt() == int(TEntryState::Converting); }, 30000));
        Kill(*run, SIGKILL);
        const QJsonObject saved = program.List();
        QFile markerFile(marker);
        ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly));
        const QString final = QString::fromUtf8(markerFile.readAll()).trimmed();
        EXPECT_EQ(QFileInfo::exists(final), c.outputThere);
        // The hidden temporary of that output (the other entry may be converting beside it).
        EXPECT_EQ(program.Matching("." + QFileInfo(final).fileName() + ".clipwright-*.part").isEmpty(), c.outputThere);

        run = Restart(program, false);
        const QJsonObject list = program.List();
        EXPECT_EQ(list["entries"], AfterRestart(saved));
        EXPECT_EQ(Entry(list, 0)["State"].toInt(), int(TEntryState::Ready));
        EXPECT_EQ(Entry(list, 0)["InterruptCount"].toInt(), 1);
        EXPECT_EQ(Entry(list, 1)["State"].toInt(), int(TEntryState::Ready));
        EXPECT_EQ(program.Matching("*.part"), QStringList());
        EXPECT_EQ(program.Matching("*.clipwright-*"), QStringList());
        const QFileInfoList outputs = program.FinalOutputs();
        ASSERT_EQ(outputs.size(), c.outputThere ? 1 : 0);
        if (c.outputThere) {
            EXPECT_EQ(outputs[0].absoluteFilePath(), QFileInfo(final).absoluteFilePath());
            EXPECT_NEAR(testsupport::DurationOf(final.toStdString()), 2.0, 0.2);
        }
        QThread::msleep(1500);  // nothing starts by itself
        EXPECT_EQ(program.Matching("*.part"), QStringList());
        EXPECT_EQ(program.FinalOutputs().size(), outputs.size());
        Kill(*run, SIGTERM);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
