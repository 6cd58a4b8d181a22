// The "Clip" dialog: a small player over the main window's player, a track with a start and an
// end marker, time boxes, and play selection. It edits the start and end of one entry; "Cancel"
// gives the entry back its times, "OK" leaves the caller to mark it clipped.
#pragma once

#include <QDialog>

#include <atomic>
#include <string>

#include "Keyframes.h"

#include "PlayerEventRouter.h"
#include "TTree.h"

class QCheckBox;
class QLabel;
class QThread;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TCustomPlayer;
class VideoSurfaceWidget;

class ClipDialog : public QDialog, public TPlayerEventTarget {
    Q_OBJECT
public:
    ClipDialog(TCustomPlayer& player, QWidget* parent = nullptr);
    ~ClipDialog() override;

    // Opens the entry's file paused and sets the markers; false when the player cannot open it.
    bool Activate(TTree& entry);

    qint64 StartTime() const { return start_; }
    qint64 EndTime() const { return end_; }
    qint64 Duration() const { return duration_; }
    int StartX() const;
    int EndX() const;
    bool PlayingSelection() const { return playSelection_; }
    // "Keep original quality": the keyframes read for the entry's file (empty while reading),
    // their marks' track columns and the note on where the cut really starts.
    const TKeyframeIndex& Keyframes() const { return keyframes_; }
    std::vector<int> KeyframeMarkXs() const;
    QString CutNote() const;

    // The buttons' work (public for the window tests).
    void TypedStart();
    void TypedEnd();
    void SetStartHere();
    void SetEndHere();
    void Reset();
    void Play();
    void PlaySelection();
    void DragStartMarker(int dx);
    void DragEndMarker(int dx);

    void PlayerFileOpened(std::int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
        int& screenHeight) override;
    void PlayerPosition(std::int64_t position) override;
    void PlayerState(TPlayState state) override;

    void done(int result) override;

private:
    void BuildControls();
    void PlaceMarkers(int startX, int endX);
    void ShowTimes();
    void UpdatePlaySelectionButton();
    bool EnsureOpen(bool paused);
    void KeepQualityToggled(bool on);
    // Reads the entry file's keyframes off the window thread (from the cache when it has them).
    void LoadKeyframes();
    void KeyframesRead(const std::string& path, const TKeyframeIndex& index);
    void StopKeyframeReader();
    void ShowCutNote();

    TCustomPlayer& player_;
    TTree* entry_ = nullptr;
    qint64 savedStart_ = 0, savedEnd_ = 0;
    bool savedKeepQuality_ = false;
    TKeyframeIndex keyframes_;
    std::string keyframesPath_;  // the file keyframes_ belongs to, or the one being read
    QThread* keyframeReader_ = nullptr;
    std::atomic<bool> stopReading_{false};
    qint64 start_ = 0, end_ = 0, duration_ = 0;
    bool playSelection_ = false;
    bool sliderDragging_ = false;
    bool playingBeforeDrag_ = false;

    VideoSurfaceWidget* display = nullptr;
    QLabel* Label_position = nullptr;
    QSlider* TrackBar_position = nullptr;
    QWidget* Image_progress = nullptr;  // the played bar under the slider
    QToolButton* Image_mute = nullptr;
    QSlider* TrackBar_volume = nullptr;
    QWidget* Track = nullptr;
    QWidget* YCLButton_start = nullptr;
    QWidget* YCLButoon_end = nullptr;
    QWidget* Image_clip = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label_length = nullptr;
    QPushButton* Button_play = nullptr;
    QPushButton* Button_pause = nullptr;
    QPushButton* Button_stop = nullptr;
    QPushButton* Button_playsel = nullptr;
    QPushButton* Button_setstart = nullptr;
    QPushButton* Button_setend = nullptr;
    QCheckBox* Check_keepquality = nullptr;
    QWidget* Keyframe_marks = nullptr;
    QLabel* Label_cut = nullptr;
};
