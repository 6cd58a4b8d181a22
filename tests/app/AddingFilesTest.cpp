// Adding files as a new user does: the add dialog's filters and starting folder, files that play
// in today's formats, and one message naming every file that was not added, with its reason.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Catalogue.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "ProfileController.h"
#include "ProfileMenu.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "Tool.h"

class AddingFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir program_;
    QTemporaryDir home_;
    QStringList messages_;

    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }
    QString Videos() const { return home_.filePath("Videos"); }
    QString Media(const QString& name) const { return home_.filePath("Videos/" + name); }

    static void Make(const QString& file, const std::string& source)
    {
        QVERIFY2(testsupport::Ffmpeg().Words(source).Arg(file.toStdString()).Run().Ok(), qPrintable(file));
    }

    // Runs what the open dialog should do once it is up, then presses the add button.
    void WithOpenDialog(MainWindow& window, std::function<void(QFileDialog&)> work)
    {
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = true;
            work(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        window.Controls().AddButton->click();
        QVERIFY(seen);
    }

    // Types the file's path into the name box and presses Open, as a user does.
    static void Choose(QFileDialog& dialog, const QString& path)
    {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QMetaObject::invokeMethod(&dialog, "accept");
        QVERIFY(!dialog.isVisible());
    }

    // The names the dialog lists in its folder under its current filter.
    static QStringList Listed(QFileDialog& dialog)
    {
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        if (!view)
            return {};
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    }

    QString StateTip(MainWindow& window, int row) const
    {
        TaskListModel* model = window.ListModel();
        return model->index(row, TaskListModel::StatesColumn).data(Qt::ToolTipRole).toString();
    }

private slots:
    void initTestCase()
    {
        // The videos folder comes from the desktop's user folders, as on a real desktop.
        QDir().mkpath(Videos());
        QDir().mkpath(home_.filePath("config"));
        QFile dirs(home_.filePath("config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_VIDEOS_DIR=\"" + Videos().toUtf8() + "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());

        Make(Media("phone.webm"), "-f lavfi -i testsrc2=s=160x120:d=0.4 -c:v libvpx");
        Make(Media("talk.mp3"), "-f lavfi -i sine=d=0.4");
        Make(Media("song.opus"), "-f lavfi -i sine=d=0.4 -c:a libopus");
        Make(Media("camera.m2ts"), "-f lavfi -i testsrc2=s=160x120:d=0.4 -c:v mpeg2video -f mpegts");
        QFile text(Media("notes.mp4"));  // text under a video name
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are my notes, not a video.\n");
        text.close();
        QFile(Media("empty.avi")).open(QIODevice::WriteOnly);
        QFile subtitles(home_.filePath("subs.srt"));
        QVERIFY(subtitles.open(QIODevice::WriteOnly));
        subtitles.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        subtitles.close();
        QVERIFY(testsupport::Ffmpeg()
                    .Words("-i")
                    .Arg(home_.filePath("subs.srt").toStdString())
                    .Arg(Media("subtitles.mkv").toStdString())
                    .Run()
                    .Ok());
        SetMessageSeam([this](const TMessage& message) {
            messages_ << message.text;
            return QMessageBox::Ok;
        });
    }

    void cleanupTestCase() { SetMessageSeam(nullptr); }

    void init()
    {
        messages_.clear();
        QDir(program_.path()).removeRecursively();
        QDir().mkpath(program_.path());
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), QDir(program_.path()).filePath("format.dat"));
    }

    // The dialog is made when it opens, so a slow folder cannot hold up the start.
    void noFileDialogExistsAfterStartUp()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QVERIFY(window.findChildren<QFileDialog*>().isEmpty());
    }

    // Five filters, starting on the video one; WebM shows and adds through it; the next opening
    // starts where the files came from.
    void webmShowsAndAddsThroughTheVideoFilter()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        WithOpenDialog(window, [&](QFileDialog& dialog) {
            const QStringList filters = dialog.nameFilters();
            QCOMPARE(filters.size(), 5);
            QCOMPARE(filters[0], QString("Flash Video (*.SWF *.swf)"));
            // Both cases: the desktop's own dialogs match patterns exactly.
            QVERIFY(filters[1].startsWith("All Supported Video Formats (*.AVI *.avi *.AVM *.avm"));
            QVERIFY(filters[1].contains("*.WEBM *.webm") && filters[1].contains("*.M2TS *.m2ts"));
            QVERIFY(filters[2].startsWith("All Supported Audio Formats (*.MP3 *.mp3 *.AAC *.aac"));
            QVERIFY(filters[2].contains("*.OPUS *.opus"));
            QVERIFY(filters[3].startsWith("All Supported Media Files ("));
            QCOMPARE(filters[4], QString("All Files (*)"));
            QCOMPARE(dialog.selectedNameFilter(), filters[1]);
            QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(Videos()).canonicalPath());
            QTRY_VERIFY(Listed(dialog).contains("phone.webm"));
            QVERIFY(Listed(dialog).contains("camera.m2ts"));
            QVERIFY(!Listed(dialog).contains("talk.mp3"));
            Choose(dialog, Media("phone.webm"));
        });
        QCOMPARE(window.ListModel()->EntryCount(), 1);
        QCOMPARE(window.ListModel()->Record(window.ListModel()->index(0, 0))->ItemText, QString("phone.webm"));
        QVERIFY(messages_.isEmpty());

        // A folder used once is where the dialog opens next, in this run and the next.
        QDir().mkpath(home_.filePath("elsewhere"));
        Make(home_.filePath("elsewhere/clip.webm"), "-f lavfi -i testsrc2=s=160x120:d=0.4 -c:v libvpx");
        WithOpenDialog(window, [&](QFileDialog& dialog) {
            Choose(dialog, home_.filePath("elsewhere/clip.webm"));
        });
        MainWindow again(Settings());
        QVERIFY(again.RunStartupWork());
        WithOpenDialog(again, [&](QFileDialog& dialog) {
            QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(home_.filePath("elsewhere")).canonicalPath());
        });
    }

    void mp3ShowsThroughAllSupportedMediaFiles()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        WithOpenDialog(window, [&](QFileDialog& dialog) {
            dialog.selectNameFilter(dialog.nameFilters().at(3));
            QTRY_VERIFY(Listed(dialog).contains("talk.mp3"));
            for (const char* name : {"phone.webm", "song.opus", "camera.m2ts"})
                QVERIFY2(Listed(dialog).contains(name), name);
            Choose(dialog, Media("talk.mp3"));
        });
        QCOMPARE(window.ListModel()->EntryCount(), 1);
        // Under the default video profile the MP3 gets no profile: its row says why.
        QCOMPARE(StateText(*window.ListModel()->Record(window.ListModel()->index(0, 0))), QString("---"));
        QVERIFY2(StateTip(window, 0).contains("no video"), qPrintable(StateTip(window, 0)));
        QVERIFY2(StateTip(window, 0).contains("audio profile"), qPrintable(StateTip(window, 0)));
    }

    // A sound-only profile chosen for a song is what the next song gets, not the next video.
    void aSongsProfileIsNotTheNextVideos()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        TaskListModel* model = window.ListModel();
        const auto profileOf = [model](int row) { return model->Record(model->index(row, 0))->ProfileIndex; };
        QCOMPARE(window.List()->AddFiles({Media("talk.mp3")}), 1);
        TProfileItem* sound = window.Profiles()->Menu()->Items(2).at(0);  // the first of "Common Audio"
        QCOMPARE(window.Catalogue()->Formats[size_t(sound->ProfileIndex())].Width, 0);
        sound->trigger();
        QCOMPARE(profileOf(0), sound->ProfileIndex());

        QCOMPARE(window.List()->AddFiles({Media("phone.webm")}), 1);
        QCOMPARE(window.List()->AddFiles({Media("song.opus")}), 1);
        QVERIFY(profileOf(1) >= 0);
        QVERIFY(window.Catalogue()->Formats[size_t(profileOf(1))].Width != 0);
        QCOMPARE(profileOf(2), sound->ProfileIndex());
    }

    // Files that cannot be converted are named once, each with its reason; the others are added.
    void refusedFilesAreNamedInOneMessage()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        const QStringList files = {Media("notes.mp4"), Media("phone.webm"), Media("empty.avi"), Media("subtitles.mkv"),
            Media("song.opus")};
        QCOMPARE(window.List()->AddFiles(files), 2);
        QCOMPARE(messages_.size(), 1);
        const QStringList lines = messages_[0].split('\n');
        QCOMPARE(lines[0], QString("These files were not added:"));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QString("notes.mp4: unknown format"));
        QCOMPARE(lines[3], QString("empty.avi: the file is empty"));
        QCOMPARE(lines[4], QString("subtitles.mkv: it holds no video or audio"));

        // A folder with them says so once too, and takes today's extensions.
        messages_.clear();
        window.List()->Clear();
        window.List()->AddFolder(Videos());
        QStringList added;
        for (int row = 0; row < window.ListModel()->EntryCount(); ++row)
            added << window.ListModel()->Record(window.ListModel()->index(row, 0))->ItemText;
        added.sort();
        QCOMPARE(added, (QStringList{"camera.m2ts", "phone.webm", "song.opus", "talk.mp3"}));
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].count('\n'), 4);
    }
};

QTEST_MAIN(AddingFilesTest)
#include "AddingFilesTest.moc"
