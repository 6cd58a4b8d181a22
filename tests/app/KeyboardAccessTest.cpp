// The windows from the keyboard and for screen readers: every interactive control has a name a
// screen reader can announce, Tab goes through the main window in reading order, and the menu
// commands answer their shortcuts and mnemonics.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "AboutWindow.h"
#include "AccessWalk.h"
#include "AVProbe.h"
#include "ClipDialog.h"
#include "ConvertWindow.h"
#include "CropDialog.h"
#include "CustomPlayer.h"
#include "EffectDialog.h"
#include "InfoWindow.h"
#include "LinkLabel.h"
#include "MergeDialog.h"
#include "MainWindow.h"
#include "PreferencesWindow.h"
#include "ProfileBar.h"
#include "ProfileController.h"
#include "ProfileMenu.h"
#include "ProfileSettingsDialog.h"
#include "QuietUpdateHost.h"
#include "Tool.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "UpdateHost.h"
#include "UpdateTransfer.h"
#include "UpdateWindow.h"

namespace {

using testsupport::AccessFaults;
using testsupport::UnnamedControls;

}  // namespace

// Drives the real windows with simulated keys and reads them through Qt's accessibility
// interfaces, as a screen reader would. Before the tests run, initTestCase fills a temporary
// program folder with the format data and a short generated clip. Most tests then take a shown
// main window with two entries from WindowWithEntries, while the others build the window they
// need. Settings are created anew for each window over that shared folder. Focus and menus change
// through the event loop, so tests activate the window first and wait for results that may arrive
// late.
class KeyboardAccessTest : public QObject {
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices, so it must remain a slot with this exact name and a
    // QUrl parameter. It stands among the public slots because Qt Test runs the private ones as
    // tests.
    void captureUrl(const QUrl& url) { opened_ << url.toString(); }

private:
    // Addresses in the order they were opened; the link test clears it before use.
    QStringList opened_;
    // Removed with its contents when the test object goes, so it outlasts the windows that the
    // tests create.
    QTemporaryDir program_;
    QString clip_;

    // The fixed C locale takes the place of the machine's own, so results do not depend on where
    // the test runs.
    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

    // A shown main window holding two entries, so that every control is in use.
    std::unique_ptr<MainWindow> WindowWithEntries(QStringList* unnamedWhileEmpty = nullptr)
    {
        // QVERIFY contains a plain return and cannot be used in a function with a result. Failures
        // here are passed on as a null pointer, which callers check before using the window.
        auto window = std::make_unique<MainWindow>(Settings());
        if (!window->RunStartupWork())
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // Must be collected before the files are added, as this is the one moment when the list is
        // still empty.
        if (unnamedWhileEmpty)
            *unnamedWhileEmpty = UnnamedControls(window.get());
        // The same clip is added twice on purpose: the list keeps both, and keysActOnTheList
        // counts on two rows.
        window->List()->AddFiles({clip_, clip_});
        return window;
    }

private slots:
    // Qt Test calls this by its name before the first test, and a failed check here keeps the
    // tests from running.
    void initTestCase()
    {
        QVERIFY(program_.isValid());
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), program_.filePath("format.dat"));
        clip_ = program_.filePath("clip.mp4");
        // Makes 0.4 seconds of 160x120 picture with a tone, so the clip has both a video and an
        // audio stream for the windows that read it.
        QVERIFY(testsupport::Ffmpeg()
                    .Words("-f lavfi -i testsrc2=s=160x120:d=0.4 -f lavfi -i sine=d=0.4 -shortest")
                    .Arg(clip_.toStdString())
                    .Run()
                    .Ok());
    }

    // The main window is examined twice, empty and with entries, because the controls in use
    // differ between the two states. The other windows follow one at a time.
    void everyInteractiveControlHasAName()
    {
        QStringList unnamed;
        auto window = WindowWithEntries(&unnamed);
        QVERIFY(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable("empty main window: " + unnamed.join(", ")));
        unnamed = AccessFaults(window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable("main window: " + unnamed.join(", ")));

        // The boxes under the list are announced by their labels, not by the values they show.
        const std::pair<QWidget*, const char*> labelled[] = {{window->Controls().ResolutionBox, "Resolution"},
            {window->Controls().VideoBitRateBox, "Video bit rate"}, {window->Controls().AudioBitRateBox, "Audio bit rate"}};
        for (const auto& [box, label] : labelled)
            QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), QString(label));

        AboutWindow about;
        ConvertWindow progress;
        ProfileSettingsDialog profileSettings;
        SaveProfileDialog saveProfile;
        PreferencesWindow preferences(Settings());
        CropDialog crop;
        // Declared before the dialog that takes a reference to it, so that it is destroyed after
        // it. The network and host stand before the update window for the same reason.
        TDERazere player;
        ClipDialog clip(player);
        MergeDialog merge([] { return TEntryId(1); });
        // Loads two single files and one merged group of two, so the dialog is examined with
        // content in it. The numbers 1 to 5 are distinct throughout.
        merge.Load({{clip_, 1}, {clip_, 2}}, {{"Merged Item 1", 3, {{clip_, 4}, {clip_, 5}}}});
        EffectDialog effects(QStringLiteral(CLIPWRIGHT_DATA_DIR "/oldfilm.dat"));
        InfoWindow info;
        TAVProbe probe;
        QVERIFY(info.Fill(probe, clip_));
        TUpdateNetwork network;
        QuietUpdateHost host;
        UpdateWindow update(network, host, Settings());
        // The element type is spelled out because pointers to different window classes give the
        // compiler no common type to deduce.
        for (QWidget* other : std::initializer_list<QWidget*>{&about, &progress, &profileSettings, &saveProfile,
                 &preferences, &crop, &clip, &merge, &effects, &info, &update}) {
            other->show();
            QVERIFY(QTest::qWaitForWindowExposed(other));
            unnamed = AccessFaults(other);
            QVERIFY2(unnamed.isEmpty(), qPrintable(other->objectName() + ": " + unnamed.join(", ")));
            other->hide();
        }
    }

    // The profile bar is the drop-down box it looks like: its value is the chosen profile and its
    // actions open the profile menu.
    void profileBarIsOperatedAsADropDownBox()
    {
        auto window = WindowWithEntries();
        QVERIFY(window);
        TProfileBar* bar = window->Profiles()->Bar();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::ComboBox);
        QCOMPARE(face->text(QAccessible::Name), QString("Profile"));
        // Without this check the comparison below would also pass if both the caption and the
        // announced value were empty.
        QVERIFY(!bar->Caption().isEmpty());
        QCOMPARE(face->text(QAccessible::Value), bar->Caption());
        QAccessibleActionInterface* actions = face->actionInterface();
        QVERIFY(actions);
        for (const QString& action : {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()}) {
            QVERIFY2(actions->actionNames().contains(action), qPrintable(action));
            QMenu* menu = window->Profiles()->Menu();
            // Each action has to open the menu itself. A menu still open from the previous round
            // would let the second action pass without doing anything, which is also why the round
            // ends by hiding it.
            QVERIFY(!menu->isVisible());
            actions->doAction(action);
            QTRY_VERIFY2(menu->isVisible(), qPrintable(action));
            menu->hide();
        }
    }

    // The About window's addresses are links to a screen reader and open from the keyboard.
    void aboutLinksOpenFromTheKeyboard()
    {
        // Sends these three schemes to captureUrl, so the test records addresses instead of
        // starting a browser or mail program.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "captureUrl");
        opened_.clear();
        AboutWindow about;
        about.show();
        // Waits for an active window, not just a visible one, because keyboard focus depends on
        // it.
        QVERIFY(QTest::qWaitForWindowActive(&about));
        for (LinkLabel* link : {about.MailLink(), about.WebLink()}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
            QCOMPARE(face->role(), QAccessible::Link);
            QCOMPARE(face->text(QAccessible::Name), link->text());
            QVERIFY(face->actionInterface());
            QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        // Tab from the start reaches the mail link first; Enter opens it, Space the web link.
        about.MailLink()->setFocus();
        QTRY_VERIFY(about.MailLink()->hasFocus());
        QTest::keyClick(about.MailLink(), Qt::Key_Return);
        QTest::keyClick(about.MailLink(), Qt::Key_Tab);
        QTRY_VERIFY(about.WebLink()->hasFocus());
        QTest::keyClick(about.WebLink(), Qt::Key_Space);
        // Opens the web link a second time, now by the route a screen reader takes.
        QAccessible::queryAccessibleInterface(about.WebLink())->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        // The handlers apply to the whole process and point to this object. They are removed
        // before the comparison, so a mismatch there does not leave them behind.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
        // Three openings are expected: the mail link by Enter, the web link by Space, and the web
        // link again by the accessible press action.
        QCOMPARE(opened_, QStringList({about.MailLink()->Address(), about.WebLink()->Address(), about.WebLink()->Address()}));
        QVERIFY(about.isVisible());  // the links do not close the window as the default button would
    }

    void tabGoesThroughTheControlsInReadingOrder()
    {
        auto window = WindowWithEntries();
        QVERIFY(window);
        window->activateWindow();
        window->Controls().Tree1->setFocus();
        // The cast gives both sides the same type, which the comparison macro requires.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->Controls().Tree1));
        QStringList visited = {QApplication::focusWidget()->objectName()};
        // The expected round has 19 stops, so the nineteenth Tab should return to the list and end
        // the loop. The limit of 30 stops a round that never comes back, and its longer record
        // then fails the comparison.
        for (int i = 0; i < 30; ++i) {
            // The key goes to whichever widget has the focus now, so each step continues from
            // where the last one landed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (focus == window->Controls().Tree1)
                break;
            visited << focus->objectName();
        }
        const QStringList expected = {"Tree1", "AddButton", "RemoveButton", "MergeButton", "ClipButton", "CropButton",
            "EffectButton", "profile_bar", "video_name1", "FolderButton", "OpenButton", "ResolutionBox",
            "VideoBitRateBox", "AudioBitRateBox", "AdvancedButton", "StartButton",
            // then round to the preview pane in the top-left corner: the controls enabled before playing
            "YCLButton_play", "YCLButton_open", "SOUND_ON"};
        // Compares object names and prints the whole visited order on failure, which shows where a
        // control was moved or skipped.
        QVERIFY2(visited == expected, qPrintable(visited.join(QLatin1Char(','))));
    }

    void menuCommandsHaveTheDesktopShortcuts()
    {
        // The window is never shown here, since shortcuts and menu titles can be read from the
        // actions directly.
        MainWindow window(Settings());
        QVERIFY(window.RunStartupWork());
        const TMainMenus& m = window.Menus();
        const std::pair<QAction*, QKeySequence> expected[] = {
            {m.AddFiles, QKeySequence(Qt::CTRL | Qt::Key_O)},
            {m.Remove, QKeySequence(Qt::Key_Delete)},
            {m.SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
            {m.Exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {m.HelpFile, QKeySequence(Qt::Key_F1)},
            {m.StartConversion, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        };
        // Asks whether the key is among the action's shortcuts, so further alternatives are
        // allowed.
        for (const auto& [action, keys] : expected)
            QVERIFY2(action->shortcuts().contains(keys), qPrintable(action->objectName()));
        // Each menu of the bar has its own mnemonic letter.
        QSet<QChar> letters;
        for (QAction* menu : window.menuBar()->actions()) {
            // The mnemonic is the character after the ampersand: "&File" gives position 0 and the
            // letter f. An ampersand at the very end has no letter and fails the next check, which
            // also keeps the index within the text.
            const qsizetype amp = menu->text().indexOf('&');
            QVERIFY2(amp >= 0 && amp + 1 < menu->text().size(), qPrintable(menu->text()));
            QVERIFY2(!letters.contains(menu->text()[amp + 1].toLower()), qPrintable(menu->text()));
            // Stored in lower case, because Alt with a letter does not distinguish case and
            // "&File" would clash with "Of&fset".
            letters << menu->text()[amp + 1].toLower();
        }
    }

    void keysActOnTheList()
    {
        auto window = WindowWithEntries();
        QVERIFY(window);
        window->activateWindow();
        QTreeView* list = window->Controls().Tree1;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        // Counts the rows selected across all their columns, so both entries must be fully
        // selected before Delete is pressed.
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(window->ListModel()->rowCount(), 0);

        // Alt+F opens the File menu.
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(window->Menus().File->isVisible());
        // An open menu takes the keyboard and mouse input, so it is closed before the window is
        // destroyed.
        window->Menus().File->close();
    }
};

// Supplies a main function that creates the QApplication widgets need and runs the private slots.
// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"
