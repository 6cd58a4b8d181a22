// Main window TForm1: the program's spine. Its work is split by topic: layout
// (MainWindowLayout.cpp), menus and Help actions (MainWindowMenus.cpp), start-up and show work
// (MainWindowStartup.cpp), closing (MainWindow.cpp).
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>

#include "Settings.h"
#include "TaskKinds.h"
#include "TaskListRules.h"

class AboutWindow;
class InfoWindow;
class PreferencesWindow;
class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class ListKeeper;
class QGridLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QScreen;
class QTimer;
class QTreeView;
class QVBoxLayout;
class PreviewPane;
class TAVProbe;
class TDERazere;
class VideoSurfaceWidget;
class TConverter;
class TProfileCatalogue;
class TProfileController;
class TaskListController;
class TaskListModel;
class TaskListSelection;
class TaskListView;
class JobBuilder;
class ConversionController;
class CropDialog;
class EffectDialog;
class QModelIndex;
struct TTree;

// The menu bar's items; later work connects the commands of the list, tools and conversion.
struct TMainMenus {
    QMenu* File = nullptr;
    QAction* AddFiles = nullptr;
    QAction* AddFolder = nullptr;
    QAction* Information = nullptr;
    QAction* Preferences = nullptr;
    QAction* Exit = nullptr;

    QMenu* Edit = nullptr;
    QAction* Remove = nullptr;
    QAction* Clear = nullptr;
    QAction* ClearDone = nullptr;  // "Clear Done Entries"
    QAction* SelectAll = nullptr;
    QAction* ProfileSettings = nullptr;
    QAction* CheckAll = nullptr;
    QAction* UncheckAll = nullptr;

    QMenu* Tools = nullptr;
    QAction* AddProfile = nullptr;
    QAction* Merge = nullptr;
    QAction* Clip = nullptr;
    QAction* Crop = nullptr;
    QAction* Effects = nullptr;

    QMenu* Actions = nullptr;
    QAction* StartConversion = nullptr;
    QMenu* AfterDone = nullptr;
    QActionGroup* AfterDoneGroup = nullptr;
    // "No Action", "Exit", "Open Destination Folder", "Exit and Open Destination Folder",
    // "Restart Computer", "Shut Down".
    std::array<QAction*, 6> AfterDoneItems{};

    QMenu* Help = nullptr;
    QAction* HomePage = nullptr;
    QAction* ProductPage = nullptr;
    QAction* HelpFile = nullptr;
    QAction* Email = nullptr;
    QAction* About = nullptr;
};

// The window's areas; the task list, preview and profile work fill them.
struct TMainControls {
    VideoSurfaceWidget* Panel1 = nullptr;  // preview panel: the player draws here
    QFrame* PlayerBar = nullptr;       // the bar under the preview
    QWidget* PlayerControls = nullptr; // the player's controls, centred in the bar
    QTreeView* Tree1 = nullptr;        // the task list
    QWidget* MAIN_LOGO = nullptr;      // picture over the empty list
    QPushButton* LogoAddButton = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* MergeButton = nullptr;
    QPushButton* ClipButton = nullptr;
    QPushButton* CropButton = nullptr;
    QPushButton* EffectButton = nullptr;
    QWidget* profile_bar = nullptr;
    QLineEdit* video_name1 = nullptr;  // output folder, read-only
    QPushButton* FolderButton = nullptr;
    QPushButton* OpenButton = nullptr;
    QComboBox* ResolutionBox = nullptr;
    QComboBox* VideoBitRateBox = nullptr;
    QComboBox* AudioBitRateBox = nullptr;
    QPushButton* AdvancedButton = nullptr;
    QPushButton* StartButton = nullptr;
    QLabel* RestoreBanner = nullptr;   // one line above the list after a crash: what came back
};

class MergeDialog;
class ClipDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window's original client size: its smallest size where the screen allows.
    static constexpr int ClientWidth = 824;
    static constexpr int ClientHeight = 528;
    // The original size (client and menu bar), bounded by the screen's free area.
    static QSize MinimumSizeOn(const QScreen* screen);
    // The size the window opens with on that screen.
    QSize OpeningSize(const QScreen* screen) const;

    explicit MainWindow(TSettings settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The creation work, run once before any other window exists. False when the program must
    // end: the message has been shown and nothing after the failed step was done.
    bool RunStartupWork();

    // A second start of the program asks for the window: restore, raise and activate it.
    void ActivateFromOtherInstance();
    // The program is asked to end (SIGTERM, SIGINT, SIGHUP): a running batch is stopped as by
    // Cancel, its temporary files go, and the window closes as by File > Exit. Settings are
    // written as they change, so nothing is lost.
    void EndGracefully();
    // Files and folders from the command line or handed over by a second start: added like a
    // drop (folders as by Add Folder); kept until the window has been shown and while a batch
    // converts or a dialog is open.
    void OpenFiles(const QStringList& paths);

    // The list is kept in this file across restarts and crashes: read back by the start-up work,
    // written on every change and at the end. Without a call the list lives only as long as the run.
    void KeepListIn(const QString& path);
    ListKeeper* Keeper() const { return keeper_; }

    void SetAboutWindow(AboutWindow* about) { about_ = about; }
    // The preferences open from File > "Preferences..." and mirror the after-done menu.
    void SetPreferencesWindow(PreferencesWindow* preferences);
    PreferencesWindow* Preferences() const { return preferences_; }

    const TMainMenus& Menus() const { return menus_; }
    const TMainControls& Controls() const { return controls_; }
    const TSettings& Settings() const { return settings_; }
    QTimer* CloseTimer() const { return timerClose_; }

    // -1: no batch was started (or the window is closing); 1: a batch runs; 0: it has ended.
    TRunMarker RunMarker() const { return runMarker_; }
    void SetRunMarker(TRunMarker marker) { runMarker_ = marker; }

    // What the window owns for the whole run; created by the start-up work.
    TaskListModel* ListModel() const { return listModel_; }
    TaskListView* ListView() const;
    TaskListController* List() const { return list_; }
    MergeDialog* Merge() const { return merge_; }
    ClipDialog* Clip() const { return clip_; }
    TAVProbe* Probe() const { return probe_.get(); }
    TConverter& Converter() const { return *converter_; }
    TProfileCatalogue* Catalogue() const { return catalogue_.get(); }
    TProfileController* Profiles() const { return profiles_; }
    ConversionController* Conversion() const { return conversion_; }
    // The one player and the pane that shows it; the Clip tool takes the player's events over
    // through Preview()->Events().
    TDERazere& Player() const { return *player_; }
    PreviewPane* Preview() const { return preview_; }
    EffectDialog* Effects() const { return effectDialog_; }
    CropDialog* Crop() const { return cropDialog_; }

    // The tools' commands: open the dialog for the first selected entry and, after "OK", mark the
    // entry and show its lines.
    void EffectCommand();
    void CropCommand();

signals:
    // The update schedule found the check due and automatic checks are on; the online update
    // connects here and runs its "Update Now" work.
    void scheduledUpdateCheckDue();
    // The window is closing after a batch was started: the engine must stop its tasks.
    void stopEngineRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    // The smallest and the opening size for the screen the window shows on.
    void FitToScreen(const QScreen* screen);
    void CreatePreview();
    QVBoxLayout* BuildPreviewColumn(QWidget* client);
    QGridLayout* BuildListArea(QWidget* client);
    QWidget* BuildListButtons(QWidget* client);
    QWidget* BuildSettingsPanel(QWidget* client);
    void SetTabOrder();
    void AddPendingFiles();
    void BuildMenus();
    void BuildFileAndEditMenus();
    void BuildToolsAndActionsMenus();
    void BuildHelpMenu();
    void ShowAbout();
    void ShowPreferences();
    void OpenAddress(const QString& address);

    bool LoadMediaLibraries();
    void ReadOutputFolder();
    // Shows folder in the output box, marked with the reason when it cannot take the outputs.
    void ShowOutputFolder(const QString& folder);
    void RunUpdateSchedule();

    // The task list and the profiles (MainWindowList.cpp).
    void CreateTaskList();
    // The list's glyphs in the colours of the look in use.
    void SetListGlyphs();
    bool LoadProfiles();
    void ConnectListCommands();
    void ApplyControlStates(const ControlStates& states);
    void ShowListContextMenu(const QModelIndex& entry, const QPoint& globalPosition);
    // File > "Information" and the list's context menu: the preview file's facts.
    void ShowInformation();
    void ShowEntrySettings(TTree* entry);
    void AddFilesCommand();
    void AddFolderCommand();
    // Where the add dialogs open: the folder last added from, else the user's videos folder.
    QString AddStartFolder() const;
    // Tools > "Merge": the dialog over the list's grouping; "OK" rebuilds the list.
    void MergeCommand();
    // Tools > "Clip": the Clip dialog over the player for the selected entry.
    void ClipCommand();
    void ChooseOutputFolder();
    void OpenOutputFolder();

    // The Crop and Effects tools (MainWindowTools.cpp).
    void CreateTools();
    QModelIndex FirstSelectedEntry() const;
    void ShowMarker(const QModelIndex& marker);

    // The kept list (MainWindowKeptList.cpp): restored at start, the banner after a crash, the
    // message about an unusable file once the window shows.
    void RestoreKeptList();
    void TellKeptListProblem();

    // The start button, the progress window and what follows a batch (MainWindowConversion.cpp).
    void CreateConversion();
    void StopEngineForClose();

    TSettings settings_;
    TMainMenus menus_;
    TMainControls controls_;
    QTimer* timerClose_ = nullptr;
    AboutWindow* about_ = nullptr;
    PreferencesWindow* preferences_ = nullptr;
    MergeDialog* merge_ = nullptr;
    ClipDialog* clip_ = nullptr;  // made once: its name counter lives as long as the program

    TRunMarker runMarker_ = TRunMarker::Closing;
    bool shown_ = false;       // the show work runs on the first showing only
    QStringList pendingFiles_; // given while the list could not take them

    std::unique_ptr<TConverter> converter_;
    std::unique_ptr<TDERazere> player_;
    PreviewPane* preview_ = nullptr;            // owned by the window (Qt parent)
    InfoWindow* info_ = nullptr;                // owned by the window (Qt parent), made on first use
    std::unique_ptr<TAVProbe> probe_;
    TaskListModel* listModel_ = nullptr;        // owned by the window (Qt parent)
    TaskListController* list_ = nullptr;        // owned by the window (Qt parent)
    std::unique_ptr<TaskListSelection> selection_;
    std::unique_ptr<TProfileCatalogue> catalogue_;
    TProfileController* profiles_ = nullptr;    // owned by the window (Qt parent)
    std::unique_ptr<JobBuilder> jobs_;
    ConversionController* conversion_ = nullptr; // owned by the window (Qt parent)
    EffectDialog* effectDialog_ = nullptr;      // owned by the window (Qt parent)
    CropDialog* cropDialog_ = nullptr;          // owned by the window (Qt parent)
    ListKeeper* keeper_ = nullptr;              // owned by the window (Qt parent); null: list not kept
    QString keptListProblem_;                   // told once the window shows
};
