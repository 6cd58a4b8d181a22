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
#include "ClipDialog.h"
#include "ConvertWindow.h"
#include "CropDialog.h"
#include "CustomPlayer.h"
#include "EffectDialog.h"
#include "MergeDialog.h"
#include "MainWindow.h"
#include "PreferencesWindow.h"
#include "ProfileSettingsDialog.h"
#include "Tool.h"
#include "TaskListController.h"
#include "TaskListModel.h"

namespace {

// Shown controls a user acts on or reads: whatever Tab can reach, and every button, box, slider,
// list, edit and progress bar. The parts of another control (a spin box's edit, a list's header
// and scroll bars) are announced with it.
bool Interactive(const QWidget* widget)
{
    if (!widget->isVisibleTo(widget->window()))
        return false;
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget)
        || qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))
        return false;
    return (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QProgressBar*>(widget);
}

QString Describe(const QWidget* widget, const QString& name)
{
    return QStringLiteral("'%1' (%2 %3)").arg(name, widget->metaObject()->className(), widget->objectName());
}

// Each interactive control of window whose announced name is empty or padded with spaces, is not
// the name it was given (a box announced by its chosen item), or is another control's too.
QStringList UnnamedControls(QWidget* window)
{
    QStringList faults;
    QHash<QString, const QWidget*> named;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !Interactive(widget))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        if (name.isEmpty() || name != name.trimmed())
            faults << Describe(widget, name);
        else if (!widget->accessibleName().isEmpty() && name != widget->accessibleName())
            faults << Describe(widget, name) + QStringLiteral(" instead of '%1'").arg(widget->accessibleName());
        else if (named.contains(name))
            faults << Describe(widget, name) + QStringLiteral(" as %1 is").arg(named[name]->objectName());
        else
            named.insert(name, widget);
    }
    return faults;
}

// The same for each page of every tab widget of window: a page's controls show one page at a time.
QStringList UnnamedControlsOnEveryPage(QWidget* window)
{
    QStringList faults = UnnamedControls(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (const QString& fault : UnnamedControls(window))
                if (!faults.contains(fault))
                    faults << tabs->tabText(page) + QStringLiteral(": ") + fault;
        }
    }
    return faults;
}

}  // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir program_;
    QString clip_;

    TSettings Settings() const
    {
        return TSettings(TProgramPaths(program_.path(), [](const QString&) { return true; }), QLocale::c());
    }

    // A shown main window holding two entries, so that every control is in use.
    std::unique_ptr<MainWindow> WindowWithEntries(QStringList* unnamedWhileEmpty = nullptr)
    {
        auto window = std::make_unique<MainWindow>(Settings());
        if (!window->RunStartupWork())
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        if (unnamedWhileEmpty)
            *unnamedWhileEmpty = UnnamedControls(window.get());
        window->List()->AddFiles({clip_, clip_});
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(program_.isValid());
        QFile::copy(QStringLiteral(CLIPWRIGHT_DATA_DIR "/format.dat"), program_.filePath("format.dat"));
        clip_ = program_.filePath("clip.mp4");
        QVERIFY(testsupport::Ffmpeg()
                    .Words("-f lavfi -i testsrc2=s=160x120:d=0.4 -f lavfi -i sine=d=0.4 -shortest")
                    .Arg(clip_.toStdString())
                    .Run()
                    .Ok());
    }

    void everyInteractiveControlHasAName()
    {
        QStringList unnamed;
        auto window = WindowWithEntries(&unnamed);
        QVERIFY(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable("empty main window: " + unnamed.join(", ")));
        unnamed = UnnamedControls(window.get());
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
        TDERazere player;
        ClipDialog clip(player);
        MergeDialog merge([] { return TEntryId(1); });
        merge.Load({{clip_, 1}, {clip_, 2}}, {{"Merged Item 1", 3, {{clip_, 4}, {clip_, 5}}}});
        EffectDialog effects(QStringLiteral(CLIPWRIGHT_DATA_DIR "/oldfilm.dat"));
        for (QWidget* other : std::initializer_list<QWidget*>{&about, &progress, &profileSettings, &saveProfile,
                 &preferences, &crop, &clip, &merge, &effects}) {
            other->show();
            unnamed = UnnamedControlsOnEveryPage(other);
            QVERIFY2(unnamed.isEmpty(), qPrintable(other->objectName() + ": " + unnamed.join(", ")));
            other->hide();
        }
    }

    void tabGoesThroughTheControlsInReadingOrder()
    {
        auto window = WindowWithEntries();
        QVERIFY(window);
        window->activateWindow();
        window->Controls().Tree1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->Controls().Tree1));
        QStringList visited = {QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 30; ++i) {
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
        QVERIFY2(visited == expected, qPrintable(visited.join(QLatin1Char(','))));
    }

    void menuCommandsHaveTheDesktopShortcuts()
    {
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
        for (const auto& [action, keys] : expected)
            QVERIFY2(action->shortcuts().contains(keys), qPrintable(action->objectName()));
        // Each menu of the bar has its own mnemonic letter.
        QSet<QChar> letters;
        for (QAction* menu : window.menuBar()->actions()) {
            const qsizetype amp = menu->text().indexOf('&');
            QVERIFY2(amp >= 0 && amp + 1 < menu->text().size(), qPrintable(menu->text()));
            QVERIFY2(!letters.contains(menu->text()[amp + 1].toLower()), qPrintable(menu->text()));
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
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(window->ListModel()->rowCount(), 0);

        // Alt+F opens the File menu.
        QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(window->Menus().File->isVisible());
        window->Menus().File->close();
    }
};

QTEST_MAIN(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"
