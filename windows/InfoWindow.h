// Information window TForm_info ("Information"): name, folder, duration, bit rate, size and
// creation time of one media file, with its first video and first audio stream and a list of
// every stream, all from the main window's probe. Read-only boxes; "Open" shows the file's folder with the desktop's handler.
#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class TCustomAVProbe;

class InfoWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 482;
    static constexpr int ClientHeight = 680;

    explicit InfoWindow(QWidget* parent = nullptr);

    // Fills every box from path through probe and closes the probe again. False, with the boxes as
    // they were, when the probe cannot open the file.
    bool Fill(TCustomAVProbe& probe, const QString& path);
    // Fills, then shows the window modally; nothing shows when the file cannot be opened.
    void ShowFor(TCustomAVProbe& probe, const QString& path);

    // The folder "Open" shows: the file's own, even when the box shows a shortened path.
    QString FolderToOpen() const { return folder_; }

private:
    void BuildControls();
    void OpenFolder();

    QString folder_;
    QLineEdit* Edit1_ = nullptr;
    QLineEdit* Edit2_ = nullptr;
    QLineEdit* Edit3_ = nullptr;
    QLineEdit* edit4_ = nullptr;
    QLineEdit* edit5_ = nullptr;
    QLineEdit* edit6_ = nullptr;
    QLineEdit* edit7_ = nullptr;
    QLineEdit* edit8_ = nullptr;
    QLineEdit* edit9_ = nullptr;
    QLineEdit* edit10_ = nullptr;
    QLineEdit* edit11_ = nullptr;
    QLineEdit* edit12_ = nullptr;
    QLineEdit* edit13_ = nullptr;
    QListWidget* StreamList_ = nullptr;  // every stream, one line each
    QPushButton* bsSkinButton1_ = nullptr;  // "Open"
    QPushButton* Button_OK_ = nullptr;
    QPushButton* bsSkinButton2_ = nullptr;  // "Cancel"
};
