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
#include <QFileInfo>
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
#include <QLabel>
#include <QRegularExpression>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QFileDialog>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "AboutWindow.h"
#include "ConversionController.h"
#include "ConversionTray.h"
#include "ConvertWindow.h"
#include "ProfileBar.h"
#include "SettingKeys.h"
#include "ProfileController.h"
#include "ProfileMenu.h"
#include "ProfileSettingsDialog.h"
#include "ProgramStyle.h"
#include "TaskListView.h"
#include "CropDialog.h"
#include "EffectDialog.h"
#include "LibraryLoader.h"
#include "DesktopActions.h"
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
#include "VideoSurfaceWidget.h"

// Drives the main window, its dialogs, list and controllers through Qt Test and checks what a user
// would see. Qt Test runs the private slots as test cases in their order here, calling init()
// before each to empty the program folder. A case typically builds TSettings over that folder,
// creates a window, calls RunStartupWork(), shows it and then acts through menus, buttons or
// controllers. The folder carries values from one settings object or window to the next within a
// case. The application style, message seam, URL handlers, library loader and dispatcher are
// process-wide, so a change to them outlasts the case unless it is undone.
class MainWindowTest : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's handlers of web, mail and file addresses.
    void captureUrl(const QUrl& url) { opened_ << url.toString(); }

private:
    // Filled by captureUrl(). init() does not clear it, so a case that counts the addresses has to
    // empty it first.
    QStringList opened_;
    // Lives as long as the test object and is deleted with it. init() renews the content under an
    // unchanged path, so cases share the path but not the files.
    QTemporaryDir program_;
    // Builds a new object on each call over the same program folder. A check that reads through
    // Settings() after a window has acted therefore sees what a newly built settings object sees,
    // not a value held by that window. The C locale keeps the results independent of the language
    // of the machine.
    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

    // Runs ffmpeg with the given words followed by the target path and returns that path, or an
    // empty string when the run fails. A file that already has the name is returned as it is,
    // whatever the words say, so two different clips in one case need two names.
    QString MakeMedia(const QString& name, const char* words)
    {
        const QString path = QDir(program_.path()).filePath(name);
        if (!QFile::exists(path) && !testsupport::Ffmpeg().Words(words).Arg(path.toStdString()).Run().Ok())
            return QString();
        return path;
    }

private slots:
    void init()
    {
        // removeRecursively() deletes the directory itself along with its content, so it has to be
        // made again before anything is copied into it. Starting from nothing also matters to
        // QFile::copy(), which refuses to replace a file that exists.
        QDir(program_.path()).removeRecursively();
        QDir().mkpath(program_.path());
        // The program reads its built-in profiles from its own folder.
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), QDir(program_.path()).filePath("format.dat"));
    }

    // Compares the menu bar with a table, in order: the captions, the enabled state and the
    // separators. No file has been added at this point, so the items that work on list entries,
    // such as "Remove" or "Crop", are expected to be disabled.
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
            {"Edit", {{"Remove", false}, {"Clear", false}, {"Clear Done Entries", false}, {"Select All", false}, {"Profile Settings", false},
                         {"Check All", false}, {"Uncheck All", false}}},
            {"Tools", {{"Add Profile", false}, {"Merge", false}, {"Clip", false}, {"Crop", false},
                          {"Effects", false}}},
            {"Actions", {{"Start Conversion", true}, {"After Done", true}}},
            {"Help", {{"Home Page", true}, {"Product Page", true}, {"Help", true}, {"Email", true},
                         {"About", true}}},
        };
        const QList<QAction*> menus = window.menuBar()->actions();
        // QCOMPARE leaves the function on a mismatch, so this check also guards the indexing in
        // the loop below; the same holds for the item counts of each menu.
        QCOMPARE(menus.size(), qsizetype(expected.size()));
        for (size_t m = 0; m < expected.size(); ++m) {
            // An ampersand marks the keyboard mnemonic in a Qt caption. It is taken out so that
            // the table holds plain texts and a moved mnemonic does not break the case.
            QCOMPARE(menus[m]->text().remove('&'), QString::fromLatin1(expected[m].first));
            const QList<QAction*> items = menus[m]->menu()->actions();
            QCOMPARE(items.size(), qsizetype(expected[m].second.size()));
            for (qsizetype i = 0; i < items.size(); ++i) {
                const Item& want = expected[m].second[size_t(i)];
                if (QByteArray(want.text) == "-") {
                    // A separator has no caption or name to compare, so the remaining checks are
                    // skipped for it.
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
        QVERIFY(window.findChild<QWidget*>("Panel1")->width() >= 280);
        QVERIFY(window.findChild<QWidget*>("Panel1")->height() >= 200);
        // The picture lies over the empty list.
        QCOMPARE(window.findChild<QWidget*>("MAIN_LOGO")->geometry(), window.findChild<QWidget*>("Tree1")->geometry());
        QVERIFY(window.findChild<QWidget*>("MAIN_LOGO")->isVisible());
        const QImage preview = window.findChild<QWidget*>("Panel1")->grab().toImage();
        // The point (140, 100) is the middle of the smallest accepted panel of 280 x 200, so the
        // two size checks above guarantee that it lies inside the grabbed picture.
        QCOMPARE(preview.pixelColor(140, 100), QColor(Qt::black));
        QVERIFY(window.findChild<QWidget*>("profile_bar"));
        auto* start = window.findChild<QPushButton*>("StartButton");
        // Enabled as built; the list's first repaint disables it again while nothing is ready.
        QVERIFY(start);
        // The menu item and the button are compared with each other instead of with a fixed state,
        // because the state depends on whether the first repaint has already come. What must hold
        // at either moment is that the two agree.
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

    // Without a stored folder the box shows "Output" under the program folder; with one it shows
    // the stored path as written. The inner block destroys the first window before the setting is
    // written, so the second window has to read it from the settings.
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
        // Startup work alone must not create the ini file. The day is counted by the first show,
        // which the reads after show() confirm.
        QVERIFY(!QFile::exists(Settings().Paths().SetupIniPath()));
        QSignalSpy due(&window, &MainWindow::scheduledUpdateCheckDue);
        window.show();
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date), today);
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date_count), 1);
        window.hide();
        window.show();  // showing again is not a new start
        // A second window in the same folder stands for another start on the same day. The stored
        // date already equals today, so the count has to stay at 1.
        MainWindow second(Settings());
        second.show();
        QCOMPARE(Settings().Setup().Read(SetupKeys::Date_count), 1);
        QCOMPARE(due.count(), 0);
    }

    void dueCheckIsSignalledWhenChecksAreOn()
    {
        for (bool checksOn : {true, false}) {
            // Both passes use the same folder, so the four keys are written again before each
            // window; otherwise the second pass would begin with whatever the first window left.
            // The old date with a count of 0 makes the next show count as a start on a new day.
            Settings().Setup().Edit([&](TIniEditor& e) {
                e.Set(SetupKeys::Autoupdate, 0);
                e.Set(SetupKeys::Update, checksOn);
                e.Set(SetupKeys::Date, QString("2011-01-01"));
                e.Set(SetupKeys::Date_count, 0);
            });
            MainWindow window(Settings());
            // The spy has to exist before show(), because the signal is expected during it: the
            // count is read straight afterwards, without waiting.
            QSignalSpy due(&window, &MainWindow::scheduledUpdateCheckDue);
            window.show();
            QCOMPARE(due.count(), checksOn ? 1 : 0);
            // The count reads 0 after the show in both passes, so whether checks are switched on
            // decides about the signal but not about the count.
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
        // Called directly in place of a real second process, so the case covers what the window
        // does with the request and not how the request reaches it.
        window.ActivateFromOtherInstance();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    // The offscreen screen is 800 x 600: a 1600 x 1200 screen at scale factor 2.
    void windowResizesAndFitsASmallScreen()
    {
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);  // the program's look, as it runs
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize available = window.screen()->availableGeometry().size();
        // boundedTo() takes the smaller value for width and height separately. With 800 x 600
        // available the limit is 792 x 568, so a wanted 824 x 554 becomes 792 x 554: the width is
        // cut and the height stays.
        QCOMPARE(window.minimumSize(), QSize(824, 554).boundedTo(available - QSize(8, 32)));
        QVERIFY(window.maximumSize().width() > 4000 && window.maximumSize().height() > 4000);
        QVERIFY(window.frameGeometry().width() <= available.width());

        // At the smallest size every control gets what it needs and lies inside the window.
        window.resize(window.minimumSize());
        // A resize may reach the window and its layout with a delay, so the size is polled. The
        // geometry checks below would otherwise measure the old layout.
        QTRY_COMPARE(window.size(), window.minimumSize());
        QVERIFY(window.centralWidget()->layout()->minimumSize().width() <= window.centralWidget()->width());
        QVERIFY(window.centralWidget()->layout()->minimumSize().height() <= window.centralWidget()->height());
        for (const char* name : {"Panel1", "PlayerBar", "Tree1", "EffectButton", "profile_bar", "OpenButton",
                 "AudioBitRateBox", "AdvancedButton", "StartButton"}) {
            auto* widget = window.findChild<QWidget*>(name);
            QVERIFY2(widget, name);
            // The controls sit in different parents, so their own positions cannot be compared
            // with the window. mapTo() brings the top left corner into window coordinates first.
            const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            QVERIFY2(window.rect().contains(inWindow), name);
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name);
        }
        // "States" is in view without scrolling sideways; the usual widths are kept where they fit.
        TaskListView* list = window.ListView();
        QHeaderView* header = list->header();
        QCOMPARE(header->count(), 6);
        // Column 5, the last of the six, is "States". Its left edge in the viewport plus its
        // minimum width must not go past the viewport's right edge, or part of it could be reached
        // only by scrolling.
        QVERIFY(header->sectionViewportPosition(5) + TaskListView::StatesMinimumWidth <= list->viewport()->width());
        QTRY_COMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(list->columnWidth(1) >= 60 && list->columnWidth(2) >= 60 && list->columnWidth(4) >= 86);
        QVERIFY(list->columnWidth(0) >= TaskListView::FileNameMinimumWidth);
        QVERIFY(list->columnWidth(3) >= TaskListView::ProfileMinimumWidth);

        // Larger: the list and the preview take the room; the file name gets its usual width.
        const QSize listBefore = list->size();
        const QSize previewBefore = window.Controls().Panel1->size();
        window.resize(1400, 900);
        QTRY_COMPARE(window.size(), QSize(1400, 900));
        // From 792 x 554 to 1400 x 900 the window gains 608 in width and 346 in height. The list
        // must take more than 300 of each, and the checks on Panel1 make sure that the preview
        // grows as well.
        QVERIFY(list->width() > listBefore.width() + 300);
        QVERIFY(list->height() > listBefore.height() + 300);
        QVERIFY(window.Controls().Panel1->width() > previewBefore.width());
        QVERIFY(window.Controls().Panel1->height() > previewBefore.height());
        // The room beyond the usual widths goes mostly to the file name and the profile.
        QVERIFY(list->columnWidth(0) > 180 + 100);
        // The usual widths are 180 for the file name and 100 for the profile. The first must
        // therefore have gained more than 100 and the second more than 60.
        QVERIFY(list->columnWidth(3) > 100 + 60);
        QVERIFY(list->columnWidth(0) > list->columnWidth(5));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(header->sectionViewportPosition(5) + TaskListView::StatesMinimumWidth <= list->viewport()->width());
        // The picture has to keep covering the list after a resize, not just in the first layout.
        QCOMPARE(window.findChild<QWidget*>("MAIN_LOGO")->geometry(), list->geometry());
        // Back to the smallest size: the extra room is taken back and "States" stays in view.
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
        QTRY_COMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(header->sectionViewportPosition(5) + TaskListView::StatesMinimumWidth <= list->viewport()->width());
        window.resize(1400, 900);
        QTRY_COMPARE(window.size(), QSize(1400, 900));

        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.showNormal();
        QTRY_VERIFY(!window.isMaximized());
    }

    void controlsFollowTheSelectedEntry()
    {
        const QString video = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        const QString song = MakeMedia("song.mp3", "-f lavfi -i sine=d=1 -c:a libmp3lame");
        QVERIFY(!video.isEmpty() && !song.isEmpty());
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QCOMPARE(window.List()->AddFiles({video, song}), 2);
        const TMainControls& c = window.Controls();
        auto* bar = window.findChild<TProfileBar*>("profile_bar");
        QVERIFY(bar);
        // Makes the row current and selects it whole, replacing the earlier selection, as a plain
        // click would. Rows follow the order of adding: 0 is the video and 1 the song.
        auto select = [&](int row) {
            c.Tree1->selectionModel()->setCurrentIndex(window.ListModel()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        // The disabled state is checked first, on the song, so that selecting the video afterwards
        // has to switch the controls on. Starting with the video would not show that transition.
        const QList<QComboBox*> boxes = {c.ResolutionBox, c.VideoBitRateBox, c.AudioBitRateBox};

        // The MP3 under the default video profile has no profile: nothing to set.
        select(1);
        QVERIFY(!c.AdvancedButton->isEnabled());
        QVERIFY(!window.Menus().ProfileSettings->isEnabled());
        for (QComboBox* box : boxes)
            QVERIFY(!box->isEnabled());
        QVERIFY(bar->ShowsHint());

        // Then the video: its settings are usable, and the bar names its profile once.
        select(0);
        QVERIFY(c.AdvancedButton->isEnabled());
        QVERIFY(window.Menus().ProfileSettings->isEnabled());
        for (QComboBox* box : boxes) {
            QVERIFY(box->isEnabled());
            QVERIFY(box->count() > 0);
        }
        const TTree* entry = window.ListModel()->Record(window.ListModel()->index(0, 0));
        QVERIFY(!bar->ShowsHint());
        // The bar must show the entry's profile text exactly. The check after it rejects a caption
        // put in front of the text, which would name the profile twice.
        QCOMPARE(bar->ShownText(), entry->ProfileText);
        QVERIFY(!bar->ShownText().startsWith("Profile"));

        // Clear: nothing is left in the boxes and nothing to open.
        window.Menus().Clear->trigger();
        for (QComboBox* box : boxes) {
            QCOMPARE(box->count(), 0);
            QVERIFY(!box->isEnabled());
        }
        QVERIFY(!c.AdvancedButton->isEnabled());
        QVERIFY(!window.Menus().ProfileSettings->isEnabled());
    }

    void profileSettingsOpenOnceAndAddProfileOpensTheMenu()
    {
        const QString video = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.List()->AddFiles({video}), 1);
        ProfileSettingsDialog* dialog = window.Profiles()->SettingsDialog();
        int opened = 0;
        // The dialog reports its own activation, which is counted here and answered by closing it.
        // The button and the menu item must each open it exactly once, so the count goes from 0 to
        // 1 to 2.
        connect(dialog, &ProfileSettingsDialog::activated, dialog, [&] {
            ++opened;
            // Closing is queued instead of done inside the signal, so that the dialog has finished
            // opening by then. A dialog run modally would otherwise keep click() from returning.
            QTimer::singleShot(0, dialog, &QDialog::accept);
        });
        window.Controls().AdvancedButton->click();
        QCOMPARE(opened, 1);
        window.Menus().ProfileSettings->trigger();
        QCOMPARE(opened, 2);

        QVERIFY(window.Menus().AddProfile->isEnabled());
        TProfileMenu* menu = window.Profiles()->Menu();
        QVERIFY(!menu->isVisible());
        window.Menus().AddProfile->trigger();
        // The menu may appear after trigger() has returned, so its visibility is polled.
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!menu->AutoOpen());
        menu->hide();
    }

    void profileMenuFitsTheScreen()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        TProfileMenu* menu = window.Profiles()->Menu();
        // Nothing chosen yet: "Recent" has nothing to show.
        QVERIFY(!menu->Group(0)->menuAction()->isEnabled());
        QMenu* video = menu->Group(1);
        // A precondition of the case: the menu has to be taller than the screen, or the geometry
        // and scroll arrow checks below would pass without testing anything.
        QVERIFY(video->sizeHint().height() > window.screen()->availableGeometry().height());
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        menu->setActiveAction(video->menuAction());
        video->popup(QPoint(150, 10));
        QTRY_VERIFY(video->isVisible());
        QVERIFY(window.screen()->availableGeometry().contains(video->geometry()));
        // The items leave the bottom scroll arrow in view.
        const int arrow = video->style()->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, video);
        for (QWidget* item : video->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!item->isVisible() || item->geometry().bottom() < video->height() - arrow)
                continue;
            // An item may be cut off by a mask instead of being moved, so the part that counts is
            // the mask clipped to the widget. An empty mask in Qt means that the whole widget
            // shows.
            const QRegion shown = (item->mask().isEmpty() ? QRegion(item->rect()) : item->mask()).intersected(item->rect());
            // An item with nothing left to show cannot cover the arrow. For the others the visible
            // part is moved into menu coordinates. bottom() is the last row inside a rectangle,
            // hence the strict comparison: in a menu 600 high with an arrow of 10, the last
            // visible row may be 589 at most.
            if (!shown.isEmpty())
                QVERIFY(shown.boundingRect().translated(item->pos()).bottom() < video->height() - arrow);
        }
        menu->hide();

        // After a choice "Recent" holds it.
        const QString clip = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        QCOMPARE(window.List()->AddFiles({clip}), 1);
        menu->Items(1).at(1)->trigger();  // not the default profile, which Recent leaves out
        QVERIFY(menu->Group(0)->menuAction()->isEnabled());
    }

    void secondStartBringsBackAHiddenWindow()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        window.ActivateFromOtherInstance();
        QVERIFY(window.isVisible());

        // Sent to the tray by "Background": a second start brings it back as "Open Window" does.
        window.Conversion()->Tray()->SetAvailabilityQuery([] { return true; });
        // The query set above answers that a tray is available, so the case does not depend on the
        // platform offering one.
        window.Conversion()->MinimiseToTray();
        QVERIFY(window.Conversion()->InTray());
        QVERIFY(!window.isVisible());
        window.ActivateFromOtherInstance();
        QVERIFY(window.isVisible());
        // The window being visible is not enough: the controller's tray state has to be cleared
        // and the tray icon taken away too, or the program would appear in both places.
        QVERIFY(!window.Conversion()->InTray());
        QVERIFY(!window.Conversion()->Tray()->IsShown());
    }

    void userGuideShipsWithItsPictures()
    {
        QFile guide(QStringLiteral(CLIPWRIGHT_DATA_DIR "/help/index.html"));
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(guide.readAll());
        for (const char* topic : {"Profile", "Start", "Background", "Clip", "Crop", "Effect", "Merge"})
            QVERIFY2(text.contains(QLatin1String(topic)), topic);
        QStringList pictures;
        static const QRegularExpression source(QStringLiteral("src=\"([^\"]+)\""));
        for (auto match = source.globalMatch(text); match.hasNext();)
            pictures << match.next().captured(1);
        // The loop below would pass on an empty list, so a minimum number of pictures is demanded
        // first. It also catches a guide whose src attributes no longer match the expression.
        QVERIFY(pictures.size() >= 3);
        for (const QString& picture : pictures) {
            // Rejecting ".." and ":" leaves relative paths that stay below the help folder: no
            // parent directory, no URL scheme and no drive letter. Loading the image next proves
            // that the file is there and can be decoded.
            QVERIFY2(!picture.contains("..") && !picture.contains(':'), qPrintable(picture));
            const QImage image(QStringLiteral(CLIPWRIGHT_DATA_DIR "/help/") + picture);
            QVERIFY2(!image.isNull() && image.width() >= 300, qPrintable(picture));
        }
    }

    // An output folder that cannot take the outputs is marked in the box with the reason when it
    // is read or chosen, not first at Start.
    void anUnusableOutputFolderIsMarkedWithTheReason()
    {
        // An ordinary file is used as if it were a directory. A path that runs through it fails
        // with ENOTDIR for every user, even one whom missing write permission would not stop.
        QFile plain(QDir(program_.path()).filePath("plainfile"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        struct Case {
            QString folder;
            bool problem;
        };
        // The first path goes through the plain file and can never be made. In the second neither
        // "fresh" nor "out" exists yet, but both could be made, so a folder that is merely missing
        // must not be marked.
        const Case cases[] = {{plain.fileName() + "/out", true}, {QDir(program_.path()).filePath("fresh/out"), false}};
        for (const Case& c : cases) {
            Settings().Write(SetupKeys::OutputDir, c.folder);
            MainWindow window(Settings());
            QVERIFY(window.RunStartupWork());
            QLineEdit* box = window.Controls().video_name1;
            QCOMPARE(box->text(), c.folder);
            QCOMPARE(box->property("problem").toBool(), c.problem);
            if (c.problem) {
                // The expected reason comes from strerror(), so it matches the system's own
                // wording. The tooltip has to end with it after a colon, while the accessible
                // description holds the reason alone.
                QVERIFY2(box->toolTip().endsWith(": " + QString::fromLocal8Bit(std::strerror(ENOTDIR))),
                    qPrintable(box->toolTip()));
                QCOMPARE(box->accessibleDescription(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
            } else {
                QVERIFY(box->accessibleDescription().isEmpty());
            }
        }
        QVERIFY(!QFileInfo::exists(QDir(program_.path()).filePath("fresh")));  // looked at, not made
    }

    void aMissingHandlerIsReported()
    {
        QStringList messages;
        // The seam receives messages in place of a real box and answers "Ok". Without it a box
        // would wait for a click that never comes.
        SetMessageSeam([&](const TMessage& message) {
            messages << message.text;
            return QMessageBox::Ok;
        });
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.Menus().HelpFile->trigger();
        window.Controls().OpenButton->click();
        // Done > Open Destination Folder says the same as the Open button.
        TSystemDesktopActions().OpenFolder(window.Controls().video_name1->text());
        // The seam holds a reference to the local list, so it has to be removed before the list
        // goes out of scope. By now the messages are, in order, those of the help item, the Open
        // button and the direct call.
        SetMessageSeam(nullptr);
        const QString guide = QDir(program_.path()).filePath("help/index.html");
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages[0].contains(guide), qPrintable(messages[0]));
        QVERIFY2(messages[1].contains(window.Controls().video_name1->text()), qPrintable(messages[1]));
        QCOMPARE(messages[2], messages[1]);
    }

    // A live switch of the look re-tints the button icons: enabled ones in the new text colour,
    // disabled ones in the new muted one.
    void buttonIconsFollowALiveSwitchOfTheLook()
    {
        // Looks for at least one pixel of exactly this colour. Converting to ARGB32 gives plain,
        // not premultiplied values that can be compared with rgba(); alpha is part of the
        // comparison, so half transparent edge pixels do not match an opaque colour.
        const auto hasColour = [](const QPixmap& pixmap, const QColor& colour) {
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == colour.rgba())
                        return true;
            return false;
        };
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        // The window was built in the dark look, so both passes are real switches: dark to light,
        // then light to dark. The second one also leaves the application dark for the cases that
        // follow.
        for (ProgramStyle::TScheme look : {ProgramStyle::TScheme::Light, ProgramStyle::TScheme::Dark}) {
            ProgramStyle::Apply(*qApp, look);
            const ProgramStyle::TColors colours = ProgramStyle::Colors();
            // If the two colours were equal, finding one and not finding the other could not both
            // hold, and the icon checks below would say nothing about enabled and disabled.
            QVERIFY(colours.Text != colours.TextDisabled);
            for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
                     window.Controls().AddButton, window.Controls().RemoveButton}) {
                const QIcon icon = button->icon();
                QVERIFY2(hasColour(icon.pixmap(20, QIcon::Normal), colours.Text), qPrintable(button->objectName()));
                QVERIFY2(!hasColour(icon.pixmap(20, QIcon::Normal), colours.TextDisabled), qPrintable(button->objectName()));
                QVERIFY2(hasColour(icon.pixmap(20, QIcon::Disabled), colours.TextDisabled), qPrintable(button->objectName()));
            }
        }
    }

    void listFollowsTheLightOrDarkLook()
    {
        const QString video = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        struct Look {
            ProgramStyle::TScheme scheme;
            QColor ground;
        };
        for (const Look& look : {Look{ProgramStyle::TScheme::Dark, QColor(0x1e, 0x21, 0x28)},
                 Look{ProgramStyle::TScheme::Light, QColor(242, 242, 242)}}) {
            ProgramStyle::Apply(*qApp, look.scheme);
            MainWindow window(Settings());
            QVERIFY(window.RunStartupWork());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.List()->AddFiles({video}), 1);
            TaskListView* list = window.ListView();
            QTRY_VERIFY(list->isVisible());
            const QImage shot = list->viewport()->grab().toImage();
            // With a single entry the lower part of the list stays empty, so a point halfway
            // across and 10 pixels above the bottom shows the bare background.
            QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 10), look.ground);

            // The selected row shows its tick and its glyph: a white tick on an accent box.
            const QRect row = list->visualRect(window.ListModel()->index(0, 0));
            bool accent = false, white = false;
            // The first 60 pixels of the row are searched instead of one fixed point, so small
            // shifts in the layout do not matter. The accent has to match exactly, while white is
            // accepted from 241 per channel because the thin tick is blended with the box.
            for (int x = row.left(); x < row.left() + 60; ++x)
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    const QColor pixel = shot.pixelColor(x, y);
                    accent = accent || pixel == ProgramStyle::Colors().Accent;
                    white = white || (pixel.red() > 240 && pixel.green() > 240 && pixel.blue() > 240);
                }
            QVERIFY(accent);
            QVERIFY(white);
            const QIcon glyph = window.ListModel()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
            const QImage selected = glyph.pixmap(16, QIcon::Selected).toImage();
            const QImage normal = glyph.pixmap(16, QIcon::Normal).toImage();
            QVERIFY(selected != normal);
            // Fully opaque pixels are the ones judged, since partly covered ones at the edges do
            // not carry the plain glyph colour. On a scale up to 255 their lightness must exceed
            // 200, which keeps the glyph readable on the selection.
            for (int y = 0; y < selected.height(); ++y)
                for (int x = 0; x < selected.width(); ++x)
                    if (selected.pixelColor(x, y).alpha() == 255)
                        QVERIFY(selected.pixelColor(x, y).lightness() > 200);
        }
        // The style belongs to the application and not to the window, so the light look of the
        // last pass would otherwise carry over into later cases.
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
    }

    void aChangeOfLookRedrawsTheWindow()
    {
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Fetches the icon from the model on each call, so it sees the icon as drawn for the look
        // now in force. The first fully opaque pixel stands for the colour of the whole glyph.
        auto glyphColour = [&] {
            const QIcon icon = window.ListModel()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
            const QImage glyph = icon.pixmap(16).toImage();
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x)
                    if (glyph.pixelColor(x, y).alpha() == 255)
                        return glyph.pixelColor(x, y);
            // An icon with no opaque pixel gives an invalid colour, which equals no theme colour,
            // so the comparison fails instead of passing by accident.
            return QColor();
        };
        QWidget* logo = window.Controls().MAIN_LOGO;
        QCOMPARE(logo->grab().toImage().pixelColor(3, 3), ProgramStyle::Colors().Base);
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Light);
        // A fixed colour is used here on purpose: comparing with Colors() alone would also pass if
        // neither the palette nor the picture had changed. The dark value at the end of the case
        // does the same for the glyph.
        QCOMPARE(logo->grab().toImage().pixelColor(3, 3), QColor(255, 255, 255));

        const QString video = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        QCOMPARE(window.List()->AddFiles({video}), 1);
        QCOMPARE(glyphColour(), ProgramStyle::Colors().Text);
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
        QCOMPARE(glyphColour(), QColor(228, 232, 240));
    }

    void boxesShowTheirWholeTexts()
    {
        const QString video = MakeMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mpeg4");
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        window.show();
        // At the smallest window size the boxes have the least room, so texts that fit here are
        // tested under the hardest condition the window allows.
        window.resize(window.minimumSize());
        QCOMPARE(window.List()->AddFiles({video}), 1);
        ProfileSettingsDialog* dialog = window.Profiles()->SettingsDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QList<QComboBox*> boxes = dialog->Boxes();
        boxes << window.Controls().ResolutionBox << window.Controls().VideoBitRateBox << window.Controls().AudioBitRateBox;
        for (QComboBox* box : boxes) {
            // A hidden box may not have been laid out yet, so its width would mean nothing.
            if (!box->isVisible())
                continue;
            for (int i = 0; i < box->count(); ++i) {
                // Asks the style for the text field of the box, which leaves out the frame and the
                // arrow. Each item is measured, not just the current one, so a long text further
                // down the list is found as well.
                QStyleOptionComboBox option;
                option.initFrom(box);
                option.currentText = box->itemText(i);
                const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                    QStyle::SC_ComboBoxEditField, box);
                const int needed = box->fontMetrics().horizontalAdvance(box->itemText(i));
                QVERIFY2(needed <= field.width(),
                    qPrintable(box->objectName() + ": " + box->itemText(i) + " in " + QString::number(field.width())));
            }
        }
        dialog->hide();
    }

    void progressTimesKeepASpaceAfterTheirCaptions()
    {
        ConvertWindow progress;
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        for (const auto& [caption, name] : {std::pair{"Elapsed time:", "Label5"}, std::pair{"Remaining time:", "Label7"}}) {
            QLabel* label = nullptr;
            // The captions are found by their text, while the values beside them are found by
            // object name.
            for (QLabel* l : progress.findChildren<QLabel*>())
                if (l->text() == caption)
                    label = l;
            QVERIFY2(label, caption);
            auto* time = progress.findChild<QLabel*>(name);
            // Measured from the end of the text and not from the label's right edge, because a
            // label can be wider than what it shows. A caption that starts at 20 and is 80 wide,
            // with a space of 4, needs its value at 104 or further right.
            const int textEnd = label->mapTo(&progress, QPoint(0, 0)).x() + label->fontMetrics().horizontalAdvance(label->text());
            const int space = label->fontMetrics().horizontalAdvance(QLatin1Char(' '));
            QVERIFY2(time->mapTo(&progress, QPoint(0, 0)).x() >= textEnd + space, caption);
        }
    }

    void fileDialogButtonsShowTheirIcons()
    {
        ProgramStyle::Apply(*qApp, ProgramStyle::TScheme::Dark);
        QFileDialog dialog;
        // A native dialog has no Qt child widgets to look through, so Qt's own one is asked for.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        int checked = 0;
        for (QToolButton* button : dialog.findChildren<QToolButton*>()) {
            if (!button->isVisible() || button->icon().isNull())
                continue;
            // Grabs the button with its icon and again without it. If the two pictures are equal,
            // the icon was set but never painted, which a check for a non-null icon would miss.
            const QImage with = button->grab().toImage();
            const QIcon icon = button->icon();
            button->setIcon(QIcon());
            const QImage without = button->grab().toImage();
            // Put back before the check, so the dialog looks as before when the next button is
            // grabbed.
            button->setIcon(icon);
            QVERIFY2(with != without, qPrintable(button->objectName()));
            ++checked;
        }
        // Buttons that are hidden or have no icon are skipped, so without this minimum the case
        // could pass without comparing anything.
        QVERIFY(checked >= 3);
    }

    void toolsMarkTheEntryAfterOk()
    {
        // init() puts just format.dat into the folder, so this data file has to be supplied by the
        // case before the window is built.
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

        // Collects the entry's child rows of one kind. It is called anew for each check because
        // the tools replace a marker, and an index kept from before might point at a row that is
        // gone.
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
        // accept() was queued above and runs in the event loop that the dialog starts during this
        // click. It has to be queued first, since the click does not return while a modal dialog
        // is open.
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
        // Replacing the marker must leave the view as the user had it: the entry still selected,
        // and both the entry and its new marker unfolded.
        QVERIFY(window.Controls().Tree1->selectionModel()->isRowSelected(0, entry));
        QVERIFY(window.Controls().Tree1->isExpanded(entry));
        QVERIFY(window.Controls().Tree1->isExpanded(markers(TNodeKind::EffectMarker).first()));

        QTimer::singleShot(0, window.Crop(), [&] { window.Crop()->accept(); });
        window.Menus().Crop->trigger();
        QVERIFY(model->Record(entry)->CropOn);
        // Nothing was moved in the dialog, so the crop covers the whole 320 x 240 frame: from 0 to
        // 320 and from 0 to 240, which gives an area of 320 X 240. The uneven spaces in "Right   =
        // 320" are part of the compared text.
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
        // An empty text file beside the video checks that a folder adds its media and skips the
        // rest. The clip and the folder therefore give 1 + 1 = 2 rows, not 3.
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
        // With the window shown and enabled the file is added before OpenFiles() returns, so no
        // waiting is needed. The clip is already in the list, and a second entry for it is
        // accepted.
        QCOMPARE(window.ListModel()->rowCount(), 3);
        // While a batch converts the window is disabled: the files wait for it.
        window.setEnabled(false);
        window.OpenFiles({clip});
        // Gives a delayed attempt time to run. Checking at once would pass even if the files were
        // added a moment later in spite of the disabled window.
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
        // The spy counts over the whole case: 0 after the first close and 1 after the second, so
        // exactly one request comes from the second close.
        QCOMPARE(stop.count(), 0);
        QCOMPARE(window.RunMarker(), TRunMarker::Closing);

        window.show();
        // Sets the marker by hand to the state that makes closing ask for the engine to stop,
        // without running a conversion. It has to be set again because the first close left it at
        // Closing.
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
        // The timer must stay idle until something starts it, or the window would close by itself
        // a second after being built.
        QVERIFY(!timer->isActive());
        window.show();
        timer->start();
        // The timer fires after one second; the limit of five leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }

    void brokenLibAvShowsTheWarningAndStops()
    {
        QDir(program_.path()).mkpath("LibAV");
        QFile broken(QDir(program_.path()).filePath("LibAV/libavcodec.so.59"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file has the name the loader looks for but is not a library, so it is found and then
        // fails to load. That is a different path from a file that is missing.
        broken.write("this is not a shared library");
        broken.close();

        TLibraryLoader& loader = TLibraryLoader::Instance();
        // The loader is one object for the whole process, and earlier cases may have left
        // libraries loaded. They have to go first, or the broken file would never be tried.
        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);
        QStringList messages;
        SetMessageSeam([&](const TMessage& message) {
            messages << message.text;
            return QMessageBox::Ok;
        });
        MainWindow window(Settings());
        const bool started = window.RunStartupWork();
        // Removed before the checks, because a failing QVERIFY leaves the function at once and
        // would keep a seam that refers to a list no longer there.
        SetMessageSeam(nullptr);

        QVERIFY(!started);
        QCOMPARE(messages, QStringList{"Can not find required files, please reinstall!"});
        QVERIFY(QString::fromStdString(loader.LastError()).contains(broken.fileName()));
        QVERIFY(!loader.IsLoaded(libAvCodec));
        QVERIFY(window.findChild<QLineEdit*>("video_name1")->text().isEmpty());  // later steps skipped

        // The loader outlives the case, so the broken file is deleted and the folder setting
        // reset. The start after that proves that the failure was not remembered and that later
        // cases find their libraries.
        QFile::remove(broken.fileName());
        loader.SetFolder("");
        QVERIFY(MainWindow(Settings()).RunStartupWork());
    }

    void helpItemsOpenTheBuildAddresses()
    {
        // Qt calls the handler by its name as text, so captureUrl() has to remain a slot with that
        // spelling. With these four schemes diverted, no browser or mail program is started.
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
        // The handlers are registered for the whole process and would go on catching addresses in
        // later cases, so they are removed before the first check that could leave the function.
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(scheme);

        // Four menu items and two links give six addresses in the order of the clicks: 0 home
        // page, 1 product page, 2 guide, 3 mail from the menu, 4 mail and 5 home page from the
        // About window. The comparisons below rely on that order.
        QCOMPARE(opened_.size(), 6);
        const QString home = opened_[0];
        QVERIFY(home.startsWith("http"));
        QCOMPARE(opened_[1], home + "/clipwright/");
        QCOMPARE(opened_[2], QUrl::fromLocalFile(QDir(program_.path()).filePath("help/index.html")).toString());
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
        // The system's libraries are loaded first simply to learn where their files are, so that
        // real ones can be copied.
        QVERIFY(loader.LoadSet(ConverterLibraries));
        QDir(program_.path()).mkpath("LibAV");
        const QString bundled = QDir(program_.path()).filePath("LibAV");
        for (TLibraryId id : {libAvUtil, libAvCodec}) {
            // The loaded path may be a symbolic link. Its canonical form names the actual file,
            // which is then copied under the name the loader asks for.
            const QString system = QFileInfo(QString::fromStdString(loader.LoadedPath(id))).canonicalFilePath();
            QVERIFY(!system.startsWith(bundled));
            QVERIFY(QFile::copy(system, QDir(bundled).filePath(QString::fromStdString(loader.FileName(id)))));
        }
        // Libraries still loaded from the system would be kept as they are, so they are released
        // before the window's startup gets to choose.
        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);

        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        QCOMPARE(QString::fromStdString(loader.LoadedPath(libAvCodec)), bundled + "/libavcodec.so.59");
        QCOMPARE(QString::fromStdString(loader.LoadedPath(libAvUtil)), bundled + "/libavutil.so.57");
        // Just two libraries were copied, so this one has to come from the system: the choice is
        // made for each library and not for the set as a whole.
        QVERIFY(!QString::fromStdString(loader.LoadedPath(libAvFormat)).startsWith(bundled));

        // Released so that later cases do not go on using copies from a folder that init() is
        // about to delete.
        loader.UnloadSet(ConverterLibraries | ProbeLibraries | PlayerLibraries);
        loader.SetFolder("");
    }

    void preferencesOpenFromTheMenuAndDriveTheAfterDoneChoice()
    {
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        // Declared after the window, which is its parent, and so destroyed before it. In the
        // opposite order the window would try to delete a child that lives on the stack.
        PreferencesWindow preferences(Settings(), &window);
        window.SetPreferencesWindow(&preferences);
        window.Menus().AfterDoneItems[1]->trigger();  // "Exit" in the menu
        bool shown = false;
        // Runs while the menu action below is still busy showing the dialog. A QCOMPARE that fails
        // in here leaves just the lambda, so the dialog would stay open; "shown" tells the outer
        // function that the steps were reached.
        QTimer::singleShot(0, &preferences, [&] {
            shown = preferences.isVisible();
            QCOMPARE(preferences.AfterDone(), 1);
            auto* list = preferences.findChild<QComboBox*>("ComboBox1");
            list->setCurrentIndex(4);
            // QComboBox sends activated() for a choice made by the user and not for
            // setCurrentIndex(), so the signal is sent by hand to have the window take the new
            // value.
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
            // The pointer events are sent straight to the label, so the colour change does not
            // depend on where a real pointer is. Entering gives the hover colour and leaving must
            // bring back the first one.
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
        // Hiding alone would also follow from a cancelled dialog, so the result is checked to show
        // that "OK" accepts it.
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
        // The two timers share the work: Timer1 ticks every 30 ms while the window fades in or
        // out, and Timer2 holds the full picture for 2000 ms. Neither runs before the window is
        // shown.
        QCOMPARE(timer1->interval(), 30);
        QCOMPARE(timer2->interval(), 2000);
        QVERIFY(!timer1->isActive() && !timer2->isActive());
        splash.show();
        QVERIFY(timer1->isActive());
        // A press during the fade-in skips the rest of it: the step timer stops, the opacity jumps
        // to 255, which is 1.0 for the window, and the hold begins.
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
        // The installed pointer refers to a local object, so it has to be withdrawn before the
        // function ends.
        Dispatcher::Install(&dispatcher);
        const std::thread::id mainThread = std::this_thread::get_id();
        std::thread::id ranOn;
        bool rethrown = false;
        // The worker writes this while the main thread polls it, hence the atomic. The two plain
        // variables are read after join(), which orders the worker's writes before those reads.
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            Dispatcher::Current().RunInMainThread([&] { ranOn = std::this_thread::get_id(); });
            try {
                // The exception is thrown in the main thread and has to arrive in the worker, so
                // the call must wait for the function and hand its failure back to the caller.
                Dispatcher::Current().RunInMainThread([] { throw std::runtime_error("boom"); });
            } catch (const std::runtime_error&) {
                rethrown = true;
            }
            finished = true;
        });
        // Only the Qt event loop runs here: the wake-up must schedule the pump.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
        // A std::thread that is destroyed while still joinable ends the program, so the join comes
        // before the checks that may leave the function.
        worker.join();
        Dispatcher::Install(nullptr);
        QCOMPARE(ranOn, mainThread);
        QVERIFY(rethrown);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the class. The .moc file has
// to be included here because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
