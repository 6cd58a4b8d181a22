// "Profile settings" (TForm_seting) and "Save Profile As" (TForm_SavePro). The windows only hold
// their controls; TProfileController gives the buttons and boxes their meaning.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class ProfileSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProfileSettingsDialog(QWidget* parent = nullptr);

    QComboBox* Video_size1;
    QComboBox* video_quality1;
    QComboBox* Video_Encoder;
    QComboBox* Video_FrameRate;
    QComboBox* AspectRatio;
    QComboBox* Norm;  // hidden and never filled
    QComboBox* audio_quality1;
    QComboBox* Audio_SampleRate;
    QComboBox* Channels;
    QComboBox* Audio_Encoder;
    QComboBox* Audio_Volume;
    QPushButton* SaveAsButton;
    QPushButton* DefaultButton;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The source's audio and subtitle tracks, a tick each (the item's data is the stream number),
    // and the subtitle drawn into the picture (the box's data is what BurnSubtitle takes).
    QGroupBox* TracksGroup;
    QListWidget* TrackList;
    QCheckBox* BurnSubtitles;
    QComboBox* BurnTrack;

    // All eleven boxes, in the order of the window.
    QList<QComboBox*> Boxes() const;

signals:
    // The window was opened (shown) and is about to be used.
    void activated();

protected:
    void showEvent(QShowEvent* event) override;
};

// OK with a name a saved profile cannot take says why under the name and keeps the window open.
class SaveProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveProfileDialog(QWidget* parent = nullptr);
    QLineEdit* NameEdit;
    QLabel* NameProblem;  // hidden while the name is fine
    QPushButton* OkButton;
    QPushButton* CancelButton;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowNameProblem(const QString& problem);
};
