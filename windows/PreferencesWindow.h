// Preferences window TForm_Preferences: after-done choice, thread priority, snapshot folder,
// format and counter, completion sound, clip mode and the automatic update check. Every control
// but the three drop-down lists writes its "Setup.ini" key the moment it changes; the lists write
// only when the user picks an item. OK closes; Cancel puts back what was shown when the window
// opened, keys and all. Other parts of the program read the values shown here.
#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>

#include "Settings.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TUpdateCheck;

class PreferencesWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 480;
    static constexpr int ClientHeight = 550;

    // Reads "Setup.ini" and writes back the keys its text boxes, check boxes, radio buttons and
    // priority group show (a fresh installation gets them all but the format and the interval).
    explicit PreferencesWindow(TSettings settings, QWidget* parent = nullptr);

    // The main window's six after-done menu items, in menu order: the list mirrors them.
    void MirrorAfterDone(const std::array<QAction*, 6>& items);
    // "Update Now" runs this check; it is disabled while the check runs.
    void SetUpdateCheck(TUpdateCheck* check);

    // Folder and file pickers; tests replace them. Empty text: the user cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    using FileChooser = std::function<QString(QWidget* parent, const QString& start, const QString& filter)>;
    void SetFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The values in effect for the rest of the run, as shown.
    int AfterDone() const;
    int ThreadPriority() const;
    QString SnapshotFolder() const;
    int SnapshotFormat() const;       // index of the format list, 0 JPEG ... 5 PNG
    int SnapshotCount() const;
    void SetSnapshotCount(int count); // after a snapshot was saved; writes Snapshot_count
    QString SoundFile() const;
    bool SoundOn() const;
    bool ClipAccuracy() const;
    bool AutoUpdate() const;
    int UpdateInterval() const;       // 0 every day, 1 every week, 2 every month

    // Button handlers, public for the main window's menus and for tests.
    void RestoreDefaults();
    void CancelChanges();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape: the same as Cancel

private:
    // The window's values; the snapshot counter is not part of a saved copy.
    struct TValues {
        int afterDone = 0;
        int priority = 3;
        QString snapshotFolder;
        int snapshotFormat = 0;
        QString soundFile;
        bool soundOn = true;
        bool accuracy = true;
        bool autoUpdate = true;
        int interval = 1;
        int simultaneous = 0;  // "Automatic"
    };

    void BuildControls();
    void ConnectHandlers();
    TValues Shown() const;
    // Shows v without running the change handlers, then writes the keys of the write-through
    // controls (writeCount adds the counter) and updates what depends on the check boxes.
    void Fill(const TValues& v, bool writeCount);
    void UpdateDependents();
    void ChooseSnapshotFolder();
    void ChooseSoundFile();
    void SetAfterDoneMenu(int index);

    TSettings settings_;
    TValues saved_;  // tsave: the values shown when the window opened
    bool filling_ = false;
    std::array<QPointer<QAction>, 6> afterDoneItems_{};
    QPointer<TUpdateCheck> update_;
    FolderChooser chooseFolder_;
    FileChooser chooseFile_;

    QComboBox* ComboBox1_ = nullptr;
    QButtonGroup* grpPriority_ = nullptr;
    QLineEdit* Edit2_ = nullptr;
    QToolButton* YCLButton1_ = nullptr;
    QPushButton* bsSkinButton4_ = nullptr;
    QComboBox* ComboBox2_ = nullptr;
    QLineEdit* Edit4_ = nullptr;
    QPushButton* bsSkinButton1_ = nullptr;
    QLineEdit* Edit3_ = nullptr;
    QToolButton* YCLButton2_ = nullptr;
    QCheckBox* Sound_complete_ = nullptr;
    QRadioButton* Clip_1_ = nullptr;
    QRadioButton* Clip_2_ = nullptr;
    QCheckBox* update_check_ = nullptr;
    QComboBox* ComboBox3_ = nullptr;
    QComboBox* Simultaneous_ = nullptr;
    QPushButton* Button_now_ = nullptr;
    QPushButton* DefaultButton_ = nullptr;
    QPushButton* Button_OK_ = nullptr;
    QPushButton* button_cancel_ = nullptr;
};

// Where a snapshot of mediaFile is saved: folder + the file's base name + "_" + number + the
// extension of the format (".JPG", ".BMP", ".TGA", ".TIFF", ".GIF", ".PNG").
QString SnapshotPicturePath(const QString& folder, const QString& mediaFile, int number, int format);
