// The progress window TForm_Convert: runs a batch of the converter, shows the current and total
// progress, elapsed and remaining time and a live preview, and lets the user pause, resume, send
// the program to the tray or cancel. One instance for the whole run; the conversion controller
// feeds it the engine's events.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>

class Bitmap;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TCustomConverter;

// The black box the preview frames are fitted into.
class PreviewBox : public QWidget {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    void Clear();
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class ConvertWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 353;
    static constexpr int WindowHeight = 474;
    static inline const char* const StopQuestion =
        "Are you sure to stop converting?\nUnfinished-conversion file in some formats cannot be played properly.";

    // Answers the stop question: true for OK. Tests replace it.
    using StopQuestionFunction = std::function<bool(QWidget* parent, const QString& text)>;
    static bool AskStopQuestion(QWidget* parent, const QString& text);

    explicit ConvertWindow(TCustomConverter& converter, QWidget* parent = nullptr);

    void SetStopQuestion(StopQuestionFunction ask) { askStop_ = std::move(ask); }
    // Whether the program sits in the tray: closing then needs no question.
    void SetInTrayQuery(std::function<bool()> inTray) { inTray_ = std::move(inTray); }

    // 1 while a batch runs; engine events are ignored at 0.
    int RunMarker() const { return runMarker_; }

    // Both gauges to 0 with empty texts, start/pause button "Start" (before a batch is shown).
    void ResetForBatch();
    // The first showing for a batch: labels, clock and preview reset, then the batch starts.
    void BeginBatch();
    // Button_SP by its caption: Start, Pause, Resume or Finish.
    void PressStartPause();
    void Pause();
    void Resume();
    QString StartPauseCaption() const;

    // A progress report: label text, and the two percentages when the task's are known (>= 0).
    void ShowProgress(const QString& label, int taskPercent, int totalPercent);
    void ShowPreview(const Bitmap& picture);
    // A task completed: current gauge full, preview black.
    void ShowTaskCompleted();
    // Every task of the batch has ended.
    void ShowFinish();
    // The join pass copies streams: no frames to show.
    void DisablePreviewForJoin();
    // The stop question through the window's seam; true for OK.
    bool AskStop() { return askStop_(this, QString::fromLatin1(StopQuestion)); }
    // Stops the batch without asking (tray "Exit" answered OK) and closes.
    void StopAndClose(bool wait);

    int TotalValue() const;
    QString CurrentLabel() const;
    QString ElapsedText() const;
    QString RemainingTimeText() const;

    // One tick of Timer1 (public so that the tray and tests can drive the clock).
    void Tick();

signals:
    // The caption of Button_SP changed ("Start", "Pause", "Resume", "Finish").
    void startPauseCaptionChanged(const QString& caption);
    void backgroundRequested();
    // The user agreed to stop: set before the engine is stopped so no join pass follows.
    void stopConfirmed();
    // The window closed: the controller's Closed work follows.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void SetCaption(const QString& caption);
    void SetGauge(QProgressBar* gauge, int value, const QString& text);
    void StopWithWait(bool wait);
    void PreviewToggled(bool checked);

    TCustomConverter& converter_;
    StopQuestionFunction askStop_ = AskStopQuestion;
    std::function<bool()> inTray_;

    PreviewBox* Image_preview = nullptr;
    QCheckBox* PREVIEW_CHECK = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* Gauge = nullptr;
    QProgressBar* Main_Gauge = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button_SP = nullptr;
    QPushButton* Button_cancel = nullptr;
    QTimer* Timer1 = nullptr;

    int runMarker_ = 0;
    int64_t elapsedUs_ = 0;
    int64_t remainingUs_ = 0;
    int dotCount_ = 1;
    bool forceClose_ = false;
};
