// The progress window TForm_Convert: shows a batch's current and total progress, elapsed and
// remaining time and a live preview, and reports what the user asks for (start, pause, resume,
// finish, the tray, stop, the preview). It never touches the engine: the conversion controller
// drives the engine, owns the batch state and tells the window what to show. One instance for the
// whole run.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>

#include "TaskKinds.h"

class Bitmap;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class PreviewBox;

class ConvertWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 353;
    static constexpr int WindowHeight = 474;
    static inline const char* const StopQuestion =
        "Are you sure to stop converting?\nUnfinished-conversion file in some formats cannot be played properly.";

    explicit ConvertWindow(QWidget* parent = nullptr);

    // Whether the program sits in the tray: closing then needs no question.
    void SetInTrayQuery(std::function<bool()> inTray) { inTray_ = std::move(inTray); }
    // Whether a tray is there to go to: "Background" is offered only then.
    void SetTrayAvailableQuery(std::function<bool()> available) { trayAvailable_ = std::move(available); }

    // The batch state as the controller decided it: Button_SP's caption, the clock (running only
    // while the batch runs) and the "Background" button.
    void ShowState(TBatchState state);
    TBatchState State() const { return state_; }

    // Both gauges to 0 with empty texts, state Idle (before a batch is shown).
    void ResetForBatch();
    // The first showing for a batch: labels, clock and preview reset; firstLabel names the first
    // output.
    void BeginBatch(const QString& firstLabel);
    // Button_SP: asks the controller for the step that follows the shown state.
    void PressStartPause() { emit startPauseRequested(); }
    QString StartPauseCaption() const;
    // "Show Preview" is checked: the engine should deliver frames.
    bool PreviewWanted() const;

    // A progress report: label text, and the two percentages when the task's are known (>= 0).
    void ShowProgress(const QString& label, int taskPercent, int totalPercent);
    void ShowPreview(const Bitmap& picture);
    // One line of what the batch is doing beyond the progress (how a merged group is joined).
    void ShowLogLine(const QString& text);
    QString LogLine() const;
    // A task completed: current gauge full, preview black.
    void ShowTaskCompleted();
    // Every task of the batch has ended: full gauges, no cancel (the state goes to Finished).
    void ShowFinish();
    // The join pass copies streams: no frames to show, the preview cannot be chosen.
    void DisablePreviewForJoin();
    // The stop question ("StopQuestionBox"); true for OK.
    bool AskStop();
    // Closes without the stop question: the batch has been stopped already.
    void CloseWithoutQuestion();

    int TotalValue() const;
    QString CurrentLabel() const;
    QString ElapsedText() const;
    QString RemainingTimeText() const;

    // One tick of Timer1 (public so that the tray and tests can drive the clock).
    void Tick();

signals:
    // Button_SP was pressed.
    void startPauseRequested();
    // "Show Preview" was switched: frames should be delivered or not.
    void previewToggled(bool shown);
    void backgroundRequested();
    // The user agreed to stop the running batch: the controller stops it (waiting) before the
    // window closes.
    void stopConfirmed();
    // The window closed: the controller's Closed work follows.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void SetGauge(QProgressBar* gauge, int value, const QString& text);
    void PreviewToggled(bool checked);

    std::function<bool()> inTray_;
    std::function<bool()> trayAvailable_;

    PreviewBox* Image_preview = nullptr;
    QCheckBox* PREVIEW_CHECK = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* Gauge = nullptr;
    QProgressBar* Main_Gauge = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label_log = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button_SP = nullptr;
    QPushButton* Button_cancel = nullptr;
    QTimer* Timer1 = nullptr;

    TBatchState state_ = TBatchState::Idle;
    int64_t elapsedUs_ = 0;
    int64_t remainingUs_ = 0;
    int dotCount_ = 1;
    bool forceClose_ = false;
};
