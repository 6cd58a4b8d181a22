// The progress window TForm_Convert: shows a batch's current and total progress, elapsed and
// remaining time and a live preview, and reports what the user asks for (start, pause, resume,
// finish, the tray, stop, the preview). It never touches the engine: the conversion controller
// drives the engine, owns the batch state and tells the window what to show. One instance for the
// whole run.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "TaskKinds.h"

class Bitmap;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class PreviewBox;

class ConvertWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 353;
    // The running files' rows push the gauges down by this much.
    static constexpr int FilesHeight = 104;
    static constexpr int WindowHeight = 474 + FilesHeight;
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
    // One row per running file, by engine task; rows of files that ended go.
    struct TRunningFile {
        int task = -1;
        QString name;
        int percent = -1;  // unknown: empty
        QString speed;     // "2.4×", or empty
        bool paused = false;
    };
    void ShowRunningFiles(const std::vector<TRunningFile>& files);
    // The task of the row the user selected while it runs (it feeds the preview); -1 otherwise.
    int ChosenFile() const;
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
    // The Cancel of one file's row: that file alone is to stop.
    void fileCancelRequested(int task);
    // The user selected a file's row: its pictures should feed the preview.
    void previewFileChosen(int task);
    // The window closed: the controller's Closed work follows.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void SetGauge(QProgressBar* gauge, int value, const QString& text);
    void PreviewToggled(bool checked);
    QTreeWidgetItem* FileRow(int task) const;

    std::function<bool()> inTray_;
    std::function<bool()> trayAvailable_;

    PreviewBox* Image_preview = nullptr;
    QCheckBox* PREVIEW_CHECK = nullptr;
    QTreeWidget* Running_files = nullptr;
    bool updatingFiles_ = false;  // rows changing: a moved current row is not the user's choice
    int chosenFile_ = -1;         // the task of the row the user selected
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
