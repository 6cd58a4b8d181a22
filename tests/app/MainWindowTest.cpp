// Main window, About window and splash window on the offscreen platform, and the main-thread
// dispatcher the program installs.
#include <QAction>
#include <QComboBox>
#include <QActionGroup>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QSlider>

#include <stdexcept>
#include <thread>

#include "AboutWindow.h"
#include "ConversionController.h"
#include "CropDialog.h"
#include "EffectDialog.h"
#include "LibraryLoader.h"
#include "LinkLabel.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "PreferencesWindow.h"
#include "QtDispatcher.h"
#include "SplashWindow.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "Tool.h"
#include "UpdateSchedule.h"

class MainWindowTest : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's handlers of web, mail and file addresses.
    void captureUrl(const QUrl& url) { opened_ << url.toString(); }

private:
    QStringList opened_;
    QTemporaryDir program_;
    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

private slots:
    void init()
    {
        QDir(program_.path()).removeRecursively();
        QDir().mkpath(program_.path());
        // The program reads its built-in profiles from its own folder.
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), QDir(program_.path()).filePath("format.dat"));
    }

    void menusInOrderWithTheirInitialState()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        struct Item {
            const char* text;  // "-" for a separator
            bool enabled;
        };
        const std::vector<std::pair<const char*, std::vector<Item>>> expected = {
            {"File", {{"Add Files", true}, {"Add Folder", true}, {"Information", false}, {"Preferences...", true},
                         {"-", true}, {"Exit", true}}},
            {"Edit", {{"Remove", false}, {"Clear", false}, {"Select All", false}, {"Profile Settings", false},
                         {"Check All", false}, {"Uncheck All", false}}},
            {"Tools", {{"Add Profile", false}, {"Merge", false}, {"Clip", false}, {"Crop", false},
                          {"Effects", false}}},
            {"Actions", {{"Start Conversion", true}, {"After Done", true}}},
            {"Help", {{"Home Page", true}, {"Product Page", true}, {"Help", true}, {"Email", true},
                         {"About", true}}},
        };
        const QList<QAction*> menus = window.menuBar()->actions();
        QCOMPARE(menus.size(), qsizetype(expected.size()));
        for (size_t m = 0; m < expected.size(); ++m) {
            QCOMPARE(menus[m]->text().remove('&'), QString::fromLatin1(expected[m].first));
            const QList<QAction*> items = menus[m]->menu()->actions();
            QCOMPARE(items.size(), qsizetype(expected[m].second.size()));
            for (qsizetype i = 0; i < items.size(); ++i) {
                const Item& want = expected[m].second[size_t(i)];
                if (QByteArray(want.text) == "-") {
                    QVERIFY(items[i]->isSeparator());
                    continue;
                }
                QCOMPARE(items[i]->text().remove('&'), QString::fromLatin1(want.text));
                QCOMPARE(items[i]->isEnabled(), want.enabled);
                QVERIFY2(!items[i]->objectName().isEmpty(), want.text);
            }
        }
        const QStringList afterDone = {"No Action", "Exit", "Open Destination Folder",
            "Exit and Open Destination Folder", "Restart Computer", "Shut Down"};
        const QList<QAction*> choices = window.Menus().AfterDone->actions();
        QCOMPARE(choices.size(), afterDone.size());
        for (qsizetype i = 0; i < choices.size(); ++i) {
            QCOMPARE(choices[i]->text(), afterDone[i]);
            QVERIFY(choices[i]->isCheckable());
            QCOMPARE(choices[i]->isChecked(), i == 0);
        }
        choices[4]->trigger();  // a radio group: one choice at a time
        QVERIFY(!choices[0]->isChecked());
        QCOMPARE(window.Menus().AfterDoneGroup->checkedAction(), choices[4]);
    }

    void windowAndAreas()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QString("TForm1"));
        QCOMPARE(window.windowTitle(), QString("Clipwright"));
        QCOMPARE(window.centralWidget()->size(), QSize(824, 528));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        struct Area {
            const char* name;
            QSize size;
        };
        for (const Area& area : {Area{"Panel1", {280, 209}}, Area{"Tree1", {518, 368}}, Area{"MAIN_LOGO", {520, 369}}}) {
            auto* widget = window.findChild<QWidget*>(area.name);
            QVERIFY2(widget, area.name);
            QCOMPARE(widget->size(), area.size);
        }
        QCOMPARE(window.findChild<QWidget*>("MAIN_LOGO")->pos(), QPoint(299, 23));
        const QImage preview = window.findChild<QWidget*>("Panel1")->grab().toImage();
        QCOMPARE(preview.pixelColor(140, 100), QColor(Qt::black));
        QVERIFY(window.findChild<QWidget*>("profile_bar"));
        auto* start = window.findChild<QPushButton*>("StartButton");
        // Enabled as built; the list's first repaint disables it again while nothing is ready.
        QVERIFY(start);
        QCOMPARE(window.Menus().StartConversion->isEnabled(), start->isEnabled());
        for (const char* label : {"Resolution:", "Video Bit Rate:", "Audio Bit Rate:", "Profile:", "Output:"}) {
            bool found = false;
            for (QLabel* l : window.findChildren<QLabel*>())
                found = found || l->text() == label;
            QVERIFY2(found, label);
        }
        QCOMPARE(window.findChild<QPushButton*>("AdvancedButton")->text(), QString("Advanced"));
        QCOMPARE(window.findChild<QPushButton*>("OpenButton")->text(), QString("Open"));
    }

    void outputBoxShowsOutputDir()
    {
        {
            MainWindow window(Settings());
            QVERIFY(window.RunStartupWork());
            auto* box = window.findChild<QLineEdit*>("video_name1");
            QVERIFY(box->isReadOnly());
            QCOMPARE(box->text(), QDir(program_.path()).filePath("Output"));
        }
        Settings().Setup().WriteString("setup", "outputdir", "/srv/videos/converted");
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QCOMPARE(window.findChild<QLineEdit*>("video_name1")->text(), QString("/srv/videos/converted"));
    }

    void firstShowCountsTheDayOnce()
    {
        const QString today = DateText(QDate::currentDate());
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QVERIFY(!QFile::exists(Settings().Paths().SetupIniPath()));
        QSignalSpy due(&window, &MainWindow::scheduledUpdateCheckDue);
        window.show();
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date), today);
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date_count), 1);
        window.hide();
        window.show();  // showing again is not a new start
        MainWindow second(Settings());
        second.show();
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date_count), 1);
        QCOMPARE(due.count(), 0);
    }

    void dueCheckIsSignalledWhenChecksAreOn()
    {
        for (bool checksOn : {true, false}) {
            Settings().Setup().Edit([&](TIniEditor& e) {
                e.Set(SetupKeys::Autoupdate, 0);
                e.Set(SetupKeys::Update, checksOn);
                e.Set(SetupKeys::Date, QString("2011-01-01"));
                e.Set(SetupKeys::Date_count, 0);
            });
            MainWindow window(Settings());
            QSignalSpy due(&window, &MainWindow::scheduledUpdateCheckDue);
            window.show();
            QCOMPARE(due.count(), checksOn ? 1 : 0);
            QCOMPARE(Settings().Setup().Read(SetupKeys::Date_count), 0);
        }
    }

    void secondStartRestoresTheWindow()
    {
        MainWindow window(Settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        QVERIFY(window.isMinimized());
        window.ActivateFromOtherInstance();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void toolsMarkTheEntryAfterOk()
    {
        QDir(program_.path()).mkpath("data");
        QVERIFY(QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/oldfilm.dat"), program_.filePath("data/oldfilm.dat")));
        const QString clip = program_.filePath("clip.avi");
        QVERIFY(testsupport::Ffmpeg()
                    .Words("-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4")
                    .Arg(clip.toStdString())
                    .Run()
                    .Ok());
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QCOMPARE(window.List()->AddFiles({clip}), 1);
        TaskListModel* model = window.ListModel();
        const QModelIndex entry = model->index(0, 0);
        window.Controls().Tree1->selectionModel()->select(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(window.Controls().EffectButton->isEnabled());

        auto markers = [&](TNodeKind kind) {
            QList<QModelIndex> found;
            for (int row = 0; row < model->rowCount(entry); ++row)
                if (model->Record(model->index(row, 0, entry))->Kind == kind)
                    found << model->index(row, 0, entry);
            return found;
        };
        auto lines = [&](const QModelIndex& marker) {
            QStringList texts;
            for (int row = 0; row < model->rowCount(marker); ++row)
                texts << model->Record(model->index(row, 0, marker))->ItemText;
            return texts;
        };

        // "OK" with every value 0 still marks the entry, with no lines.
        QTimer::singleShot(0, window.Effects(), [&] { window.Effects()->accept(); });
        window.Controls().EffectButton->click();
        QVERIFY(model->Record(entry)->EffectsOn);
        QCOMPARE(markers(TNodeKind::EffectMarker).size(), 1);
        QVERIFY(model->IsChecked(markers(TNodeKind::EffectMarker).first()));
        QCOMPARE(lines(markers(TNodeKind::EffectMarker).first()), QStringList());

        // Again from the menu, with a value: the item is replaced, not added.
        window.Controls().Tree1->selectionModel()->select(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTimer::singleShot(0, window.Effects(), [&] {
            window.Effects()->Slider(0)->setValue(10);
            window.Effects()->accept();
        });
        window.Menus().Effects->trigger();
        QCOMPARE(markers(TNodeKind::EffectMarker).size(), 1);
        QCOMPARE(lines(markers(TNodeKind::EffectMarker).first()), QStringList{"Brightness = 10"});
        QVERIFY(window.Controls().Tree1->selectionModel()->isRowSelected(0, entry));
        QVERIFY(window.Controls().Tree1->isExpanded(entry));
        QVERIFY(window.Controls().Tree1->isExpanded(markers(TNodeKind::EffectMarker).first()));

        QTimer::singleShot(0, window.Crop(), [&] { window.Crop()->accept(); });
        window.Menus().Crop->trigger();
        QVERIFY(model->Record(entry)->CropOn);
        QCOMPARE(lines(markers(TNodeKind::CropMarker).first()),
            (QStringList{"Left = 0", "Right   = 320", "Top = 0", "Bottom = 240", "Cropped area size = 320 X 240"}));
    }

    // Files from the command line wait for the window; folders add their media files only.
    void openedFilesAreAddedOnceTheWindowShows()
    {
        QTemporaryDir media;
        const QString clip = media.filePath("clip one.mp4");
        QDir().mkpath(media.filePath("folder"));
        for (const QString& file : {clip, media.filePath("folder/two.mkv")})
            QVERIFY(testsupport::Ffmpeg().Words("-f lavfi -i testsrc2=s=160x120:d=0.4").Arg(file.toStdString()).Run().Ok());
        QFile notes(media.filePath("folder/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.OpenFiles({clip, media.filePath("folder")});
        QCOMPARE(window.ListModel()->rowCount(), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.ListModel()->rowCount(), 2);
        window.OpenFiles({clip});
        QCOMPARE(window.ListModel()->rowCount(), 3);
        // While a batch converts the window is disabled: the files wait for it.
        window.setEnabled(false);
        window.OpenFiles({clip});
        QTest::qWait(700);
        QCOMPARE(window.ListModel()->rowCount(), 3);
        window.setEnabled(true);
        QTRY_COMPARE(window.ListModel()->rowCount(), 4);
    }

    void closingStopsTheEngineOnlyAfterABatch()
    {
        MainWindow window(Settings());
        QSignalSpy stop(&window, &MainWindow::stopEngineRequested);
        window.show();
        QVERIFY(window.close());
        QCOMPARE(stop.count(), 0);
        QCOMPARE(window.RunMarker(), TRunMarker::Closing);

        window.show();
        window.SetRunMarker(TRunMarker::Idle);
        QVERIFY(window.close());
        QCOMPARE(stop.count(), 1);
        QCOMPARE(window.RunMarker(), TRunMarker::Closing);
    }

    void closeTimerClosesTheWindow()
    {
        MainWindow window(Settings());
        QTimer* timer = window.findChild<QTimer*>("Timer_close");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(!timer->isActive());
        window.show();
        timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }

    void brokenLibAvShowsTheWarningAndStops()
    {
        QDir(program_.path()).mkpath("LibAV");
        QFile broken(QDir(program_.path()).filePath("LibAV/libavcodec.so.59"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is not a shared library");
        broken.close();

        TLibraryLoader& loader = TLibraryLoader::Instance();
        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);
        QStringList messages;
        SetMessageHook([&](const QString& text) { messages << text; });
        MainWindow window(Settings());
        const bool started = window.RunStartupWork();
        SetMessageHook(nullptr);

        QVERIFY(!started);
        QCOMPARE(messages, QStringList{"Can not find required files, please reinstall!"});
        QVERIFY(QString::fromStdString(loader.LastError()).contains(broken.fileName()));
        QVERIFY(!loader.IsLoaded(libAvCodec));
        QVERIFY(window.findChild<QLineEdit*>("video_name1")->text().isEmpty());  // later steps skipped

        QFile::remove(broken.fileName());
        loader.SetFolder("");
        QVERIFY(MainWindow(Settings()).RunStartupWork());
    }

    void helpItemsOpenTheBuildAddresses()
    {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(scheme, this, "captureUrl");
        opened_.clear();
        MainWindow window(Settings());
        for (QAction* item : {window.Menus().HomePage, window.Menus().ProductPage, window.Menus().HelpFile,
                 window.Menus().Email})
            item->trigger();
        AboutWindow about;
        for (LinkLabel* link : {about.MailLink(), about.WebLink()})
            QTest::mouseClick(link, Qt::LeftButton);
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(scheme);

        QCOMPARE(opened_.size(), 6);
        const QString home = opened_[0];
        QVERIFY(home.startsWith("http"));
        QCOMPARE(opened_[1], home + "/clipwright/");
        QCOMPARE(opened_[2], QUrl::fromLocalFile(QDir(program_.path()).filePath("Help.CHM")).toString());
        QVERIFY(opened_[3].startsWith("mailto:"));
        QCOMPARE(opened_[4], "mailto:" + about.MailLink()->text());
        QCOMPARE(opened_[3], opened_[4]);
        QCOMPARE(opened_[5], about.WebLink()->text());
        QCOMPARE(opened_[5], home);
    }

    void libAvFolderIsPreferredToTheSystem()
    {
        TLibraryLoader& loader = TLibraryLoader::Instance();
        loader.SetFolder("");
        QVERIFY(loader.LoadSet(ConverterLibraries));
        QDir(program_.path()).mkpath("LibAV");
        const QString bundled = QDir(program_.path()).filePath("LibAV");
        for (TLibraryId id : {libAvUtil, libAvCodec}) {
            const QString system = QFileInfo(QString::fromStdString(loader.LoadedPath(id))).canonicalFilePath();
            QVERIFY(!system.startsWith(bundled));
            QVERIFY(QFile::copy(system, QDir(bundled).filePath(QString::fromStdString(loader.FileName(id)))));
        }
        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);

        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QCOMPARE(QString::fromStdString(loader.LoadedPath(libAvCodec)), bundled + "/libavcodec.so.59");
        QCOMPARE(QString::fromStdString(loader.LoadedPath(libAvUtil)), bundled + "/libavutil.so.57");
        QVERIFY(!QString::fromStdString(loader.LoadedPath(libAvFormat)).startsWith(bundled));

        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);
        loader.SetFolder("");
    }

    void preferencesOpenFromTheMenuAndDriveTheAfterDoneChoice()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        PreferencesWindow preferences(Settings(), &window);
        window.SetPreferencesWindow(&preferences);
        window.Menus().AfterDoneItems[1]->trigger();  // "Exit" in the menu
        bool shown = false;
        QTimer::singleShot(0, &preferences, [&] {
            shown = preferences.isVisible();
            QCOMPARE(preferences.AfterDone(), 1);
            auto* list = preferences.findChild<QComboBox*>("ComboBox1");
            list->setCurrentIndex(4);
            emit list->activated(4);  // "Restart Computer"
            preferences.findChild<QPushButton*>("Button_OK")->click();
        });
        window.Menus().Preferences->trigger();
        QVERIFY(shown);
        QVERIFY(window.Menus().AfterDoneItems[4]->isChecked());
        QCOMPARE(window.Conversion()->AfterDone(), 4);
    }

    void aboutWindow()
    {
        AboutWindow about;
        QCOMPARE(about.objectName(), QString("TForm_About"));
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.size(), QSize(375, 240));
        QCOMPARE(about.findChild<QLabel*>("ver")->text(), QString("2.0"));
        const QColor rest(115, 137, 202), hover(185, 207, 252);
        for (LinkLabel* link : {about.MailLink(), about.WebLink()}) {
            QCOMPARE(link->CurrentColour(), rest);
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(link->font().underline());
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(link, &enter);
            QCOMPARE(link->CurrentColour(), hover);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(link, &leave);
            QCOMPARE(link->CurrentColour(), rest);
        }
        QVERIFY(about.MailLink()->Address().startsWith("mailto:"));
        QCOMPARE(about.MailLink()->Address(), "mailto:" + about.MailLink()->text());
        QCOMPARE(about.WebLink()->Address(), about.WebLink()->text());

        about.show();
        QTest::mouseClick(about.findChild<QPushButton*>("OK"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void splashClickDuringFadeInHolds()
    {
        SplashWindow splash;
        QCOMPARE(splash.objectName(), QString("Tlogo_flash"));
        QCOMPARE(splash.size(), QSize(450, 227));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        auto* timer1 = splash.findChild<QTimer*>("Timer1");
        auto* timer2 = splash.findChild<QTimer*>("Timer2");
        QCOMPARE(timer1->interval(), 30);
        QCOMPARE(timer2->interval(), 2000);
        QVERIFY(!timer1->isActive() && !timer2->isActive());
        splash.show();
        QVERIFY(timer1->isActive());
        QTest::mousePress(&splash, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!timer1->isActive());
        QVERIFY(timer2->isActive());
        QCOMPARE(splash.Timing().Opacity(), 255);
        QCOMPARE(splash.windowOpacity(), 1.0);
        // The release is a second click: it starts the fade-out at once.
        QTest::mouseRelease(&splash, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(timer1->isActive());
        QVERIFY(splash.Timing().FadingOut());
    }

    void dispatcherRunsCallsInTheMainThread()
    {
        QtDispatcher dispatcher;
        Dispatcher::Install(&dispatcher);
        const std::thread::id mainThread = std::this_thread::get_id();
        std::thread::id ranOn;
        bool rethrown = false;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            Dispatcher::Current().RunInMainThread([&] { ranOn = std::this_thread::get_id(); });
            try {
                Dispatcher::Current().RunInMainThread([] { throw std::runtime_error("boom"); });
            } catch (const std::runtime_error&) {
                rethrown = true;
            }
            finished = true;
        });
        // Only the Qt event loop runs here: the wake-up must schedule the pump.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
        worker.join();
        Dispatcher::Install(nullptr);
        QCOMPARE(ranOn, mainThread);
        QVERIFY(rethrown);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
