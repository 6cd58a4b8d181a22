// TProfileController: the profile side of the main window. It owns the profile menu, the profile
// bar and the two dialogs, and carries out the profile choice (ApplyProfile,
// RememberProfileChoice), the filling of the settings boxes (ShowEntrySettings) and the write-back
// of every settings box into the selected entry. The task list plugs in through TEntrySelection.
//
// Wiring at start-up: LoadCatalogue; construct the controller with the catalogue, a
// TSettings and the list's TEntrySelection; AttachMainBoxes; SetFillingFlag with the task
// list's flag; BuildProfileMenu; place Bar() where profile_bar goes. The list then calls
// ApplyDefaultProfile after adding files (and clears the flag itself),
// ShowEntrySettings / ClearEntrySettings when the selection changes, and OpenMenuFromCommand for
// "Change Profile" and "Add Profile". Everything runs in the main thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "ProfileRules.h"
#include "StreamList.h"
#include "TTree.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QWidget;
class SaveProfileDialog;
class ProfileSettingsDialog;
class TProfileBar;
class TProfileCatalogue;
class TProfileItem;
class TProfileMenu;
class TSettings;

// The list's side: which nodes are selected and how to repaint.
class TEntrySelection {
public:
    struct Node {
        TTree* Entry;  // the selected node's record
        TTree* Owner;  // the top-level entry that owns it (the node itself when top level)
    };
    virtual ~TEntrySelection() = default;
    // Selected nodes in list order.
    virtual std::vector<Node> SelectedNodes() const = 0;
    virtual void RepaintList() = 0;
};

// The main window's boxes and the two controls that follow whether an entry has a profile.
struct TMainBoxes {
    QComboBox* Video_size = nullptr;     // "Resolution:"
    QComboBox* video_quality = nullptr;  // "Video Bit Rate:"
    QComboBox* audio_quality = nullptr;  // "Audio Bit Rate:"
    QAbstractButton* Button_set = nullptr;  // "Advanced"
    QAction* ProfileSettingsItem = nullptr; // Edit > "Profile Settings"
};

class TProfileController : public QObject {
    Q_OBJECT
public:
    TProfileController(TProfileCatalogue& catalogue, const TSettings& settings, TEntrySelection& selection,
                       QWidget* mainWindow);
    ~TProfileController() override;

    // The main window's boxes; the controller connects their change handler.
    void AttachMainBoxes(const TMainBoxes& boxes);
    // Shares the program's fillingBoxes flag (the task list sets it too). Without a call the
    // controller keeps its own.
    void SetFillingFlag(bool* flag) { filling_ = flag; }
    bool FillingBoxes() const { return *filling_; }
    void SetFillingBoxes(bool on) { *filling_ = on; }
    // How "Save as" asks for the name; the default shows "Save Profile As" modally.
    void SetNameRequest(std::function<std::optional<QString>(const QString& initial)> request);
    // How the track list reads the streams of an entry's file; the default opens it with the probe.
    // An empty list means the file could not be read.
    using TStreamReader = std::function<std::vector<TStreamEntry>(const QString& path)>;
    void SetStreamReader(TStreamReader reader) { streamReader_ = std::move(reader); }
    // How "Other size..." asks for a target ("25 MB"); the default is a modal text question.
    void SetSizeRequest(std::function<std::optional<QString>(const QString& initial)> request);

    TProfileMenu* Menu() const { return menu_; }
    TProfileBar* Bar() const { return bar_; }
    ProfileSettingsDialog* SettingsDialog() const { return dialog_; }
    SaveProfileDialog* SaveDialog() const { return saveDialog_; }

    // Creates the five groups and their items; the profile bar shows the default profile.
    void BuildProfileMenu();
    // Copies profile a into the selected entries that it fits and shows the last one changed.
    // With a menu item (a menu choice) the choice is remembered when an entry took it and
    // fillingBoxes is cleared at the end; without one (added files, merge) fillingBoxes stays set
    // for the caller to clear. Returns how many entries took the profile.
    int ApplyProfile(int a, TProfileItem* menuChoice = nullptr);
    // ApplyProfile of the default for the kind of the entry the boxes work on (a file with video
    // or a sound-only one), for added files and merged groups. A new file's tracks follow the
    // profile's track rule.
    int ApplyDefaultProfile();
    // Remembers a menu choice: the last choice, the Recent list, and the default profile of each
    // kind of file that took it.
    void RememberProfileChoice(int a, TProfileItem* item, bool forVideo, bool forAudio);
    // Fills the three main boxes and the dialog's boxes from entry e. With forceVideo the video
    // boxes are filled from the profile's lists even for an audio-only profile.
    void ShowEntrySettings(TTree& e, bool forceVideo = false);
    // Empties the settings boxes (texts and items) and disables "Advanced" and "Profile Settings".
    void ClearEntrySettings();
    // The profile bar shows the selected entry's profile, a hint when it has none, and the
    // default profile while nothing is selected.
    void ShowBarFor(const TTree* selected);
    void SetAdvancedEnabled(bool on);

    // Opening the menu: from the profile bar (opens the last-used group too), or from "Add
    // Profile" / "Change Profile".
    void OpenMenuFromBar();
    void OpenMenuFromCommand();
    // "Advanced" and Edit > "Profile Settings": the settings dialog, modally.
    void ShowSettingsDialog();

    // The write-back of box b into the entry (every settings box is connected to it).
    void WriteBack(QComboBox* b);
    // The entry the boxes and the dialog work on: the owner of the first selected node.
    TTree* CurrentEntry() const;

    // The dialog's buttons.
    void DialogActivated();
    void DialogDefault();
    void DialogCancel();
    void DialogSaveAs();
    // The dialog's track list and burn box for the current entry, read from its file.
    void ShowEntryTracks();

signals:
    // Emitted after a profile was chosen from the menu and applied.
    void profileApplied(int index, int changedEntries);

private:
    void FillBox(QComboBox* box, const TBoxFill& fill);
    void EmptyBox(QComboBox* box);
    void SelectSame(QComboBox* twin, int index);
    void ResetAndFill(TTree& e, const TEntrySnapshot& values);
    TDialogTexts DialogTexts() const;
    std::optional<QString> AskName(const QString& initial);
    void TrackTicked();
    void ApplyTrackRuleTo(TTree& e, const TFormat& p);
    void BurnChosen();
    // "Other size...": a typed target for the entry (and the other selected ones); the boxes
    // show the entry's rate again either way.
    void AskForSize(TTree& e);
    // A size target chosen for e reaches every selected entry with a picture.
    void ShareSizeTarget(const TTree& e);

    TProfileCatalogue& catalogue_;
    const TSettings& settings_;
    TEntrySelection& selection_;
    QPointer<QWidget> mainWindow_;
    TMainBoxes main_;
    bool ownFilling_ = false;
    bool* filling_ = &ownFilling_;
    TProfileMenu* menu_;
    TProfileBar* bar_;
    ProfileSettingsDialog* dialog_;
    SaveProfileDialog* saveDialog_;
    std::function<std::optional<QString>(const QString&)> nameRequest_;
    std::function<std::optional<QString>(const QString&)> sizeRequest_;
    TEntrySnapshot snapshot_;
    TTree* snapshotEntry_ = nullptr;
    TStreamReader streamReader_;
    std::vector<TStreamEntry> streams_;  // of the entry the track list shows
    TTree* tracksEntry_ = nullptr;
    bool fillingTracks_ = false;
    bool newEntries_ = false;  // ApplyProfile works for added files
    QString snapshotChoice_;  // the track choice and burned subtitle when the dialog opened
    QString snapshotBurn_;
};
