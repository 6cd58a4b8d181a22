// PreviewPane: the small player in the main window's top-left corner. The selected list entry's
// file plays in Panel1 (the player's video surface); the pane owns the controls under it (play,
// pause, stop, position with its played bar, times, volume and mute, snapshot and its folder) and
// follows the player's events. While another window takes the player over (the Clip tool, through
// Events().SetTakeOver), the events go there and the pane's controls stay as they are.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "PlayerEventRouter.h"
#include "PreviewRules.h"
#include "Settings.h"

class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class QWidget;
class TCustomPlayer;
class VideoSurfaceWidget;

class PreviewPane : public QObject, public TPlayerEventTarget {
    Q_OBJECT
public:
    // The probe's text report of a file; empty when the probe cannot open it.
    using ReportFunction = std::function<QString(const QString& path)>;

    // Builds the controls inside controlsArea and binds the player to panel. The pane must go
    // before the player, the panel and the controls: it stops the player and waits.
    PreviewPane(VideoSurfaceWidget& panel, QWidget& controlsArea, TCustomPlayer& player, TSettings settings,
        ReportFunction report, QObject* parent = nullptr);
    ~PreviewPane() override;

    // The list's hand-over: the file of the one selected entry, or none.
    void SetPreviewFile(const QString& path);
    QString PreviewPath() const { return previewPath_; }
    std::int64_t PreviewDuration() const { return previewDuration_; }
    // The length text the list read from an added file's report.
    void SetTotalTimeText(const QString& text);
    // The list needs the player stopped, waiting for it when wait is set.
    void StopPlayer(bool wait);

    void Play();
    void Pause();
    void Stop();
    void TakeSnapshot();
    void OpenSnapshotFolder();

    // The pane's menu (a right click on the picture): "Audio Track" and "Subtitles" of the playing
    // file, the ones playing ticked; choosing one switches to it. Disabled while nothing plays.
    void FillTrackMenu(QMenu& menu);

    // The switch that gives the player's events to another window and back.
    TPlayerEventRouter& Events() { return router_; }

    void PlayerFileOpened(std::int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
        int& screenHeight) override;
    void PlayerPosition(std::int64_t position) override;
    void PlayerState(TPlayState state) override;

signals:
    // A snapshot was saved at path; the counter is now count.
    void snapshotSaved(const QString& path, int count);

private:
    void BuildControls(QWidget& area);
    void ConnectControls();
    void SetButtons(TPreviewMoment moment);
    void ResetPosition();
    void SetMuted(bool muted);
    void SliderPressed();
    void SliderChanged(int value);
    void SliderReleased();
    void SliderStepped(int action);
    // An arrow key on the position slider: 5 s on (1) or back (-1).
    void StepPosition(int direction);
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString SnapshotFolder() const;

    VideoSurfaceWidget& panel_;
    TCustomPlayer& player_;
    TSettings settings_;
    ReportFunction report_;
    TPlayerEventRouter router_;

    QString previewPath_;
    std::int64_t previewDuration_ = 0;
    bool seeking_ = false;             // the user drags the position slider
    bool resumeAfterSeek_ = false;     // playback ran when the drag began
    std::int64_t stepTarget_ = -1;     // where the last arrow key went, until the player reports it

    QLabel* hint_ = nullptr;
    QToolButton* play_ = nullptr;      // YCLButton_play
    QToolButton* pause_ = nullptr;     // YCLButton_pause
    QToolButton* stop_ = nullptr;      // YCLButton_stop
    QToolButton* shot_ = nullptr;      // YCLButton_shot
    QToolButton* openFolder_ = nullptr;  // YCLButton_open
    QSlider* position_ = nullptr;      // bsSkinSlider2
    QWidget* playBar_ = nullptr;       // PLAY_BAR
    QLabel* currentTime_ = nullptr;    // Label8
    QLabel* totalTime_ = nullptr;      // Label7
    QSlider* volume_ = nullptr;        // SOUND_VOL
    QToolButton* soundOn_ = nullptr;   // SOUND_ON
    QToolButton* soundOff_ = nullptr;  // SOUND_OFF
};
