// ConvertWindow: controls, the shown batch state, the clock and the close question.
#include "ConvertWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "Bitmap.h"
#include "MessageBoxes.h"
#include "Picture.h"
#include "PreviewBox.h"
#include "ProgressRules.h"
#include "ScreenFit.h"

// Shows a running batch in a modal dialog and asks before a live one is closed. It drives nothing
// itself: buttons and file rows emit signals, and the Show methods display what they are given.
// For a new batch BeginBatch clears the texts, times and rows, and ShowState(Running) starts the
// one-second timer whose Tick moves the clock and the estimate. state_, set by ShowState, also
// decides whether closing needs the question. Cancel, Escape, the close box and
// CloseWithoutQuestion all end in closeEvent, which emits closed once the window has gone.
bool ConvertWindow::AskStop()
{
    // A question, not a failure: nothing goes to the log.
    return ShowMessage(TMessageKind::Warning, QMessageBox::Ok | QMessageBox::Cancel, QString::fromLatin1(StopQuestion),
               this, QStringLiteral("StopQuestionBox"), QString(), TMessageEcho::Quiet)
        == QMessageBox::Ok;
}

ConvertWindow::ConvertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm_Convert"));
    setWindowTitle(QStringLiteral("Converting"));
    setFixedSize(WindowWidth, WindowHeight);
    setWindowModality(Qt::ApplicationModal);
    BuildControls();

    // Creation: black preview, "Show Preview" checked (the controller has frames delivered).
    Image_preview->Clear();
    // setChecked does not send clicked, the signal PreviewToggled is connected to, so no
    // previewToggled goes out here and the picture is shown by hand to match the box.
    PREVIEW_CHECK->setChecked(true);
    Image_preview->show();
    FitToScreen(this);
}

// Everything below the file list carries FilesHeight in its position, so a change of that height
// moves it all together. The list ends at 248 + FilesHeight, four pixels above Label1. The buttons
// end lowest, at 456 + FilesHeight, and WindowHeight must leave room for them.
void ConvertWindow::BuildControls()
{
    Image_preview = new PreviewBox(this);
    Image_preview->setObjectName(QStringLiteral("Image_preview"));
    Image_preview->setGeometry(37, 10, 278, 210);

    PREVIEW_CHECK = new QCheckBox(QStringLiteral("Show Preview"), this);
    PREVIEW_CHECK->setObjectName(QStringLiteral("PREVIEW_CHECK"));
    PREVIEW_CHECK->setGeometry(37, 226, 200, 20);
    connect(PREVIEW_CHECK, &QCheckBox::clicked, this, &ConvertWindow::PreviewToggled);

    // One row per running file: its progress, speed and state, and a Cancel for it alone.
    Running_files = new QTreeWidget(this);
    Running_files->setObjectName(QStringLiteral("Running_files"));
    Running_files->setAccessibleName(QStringLiteral("Running files"));
    Running_files->setGeometry(12, 250, 329, FilesHeight - 2);
    Running_files->setColumnCount(5);
    Running_files->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Progress"), QStringLiteral("Speed"),
        QStringLiteral("State"), QString()});
    Running_files->setRootIsDecorated(false);
    Running_files->setSelectionMode(QAbstractItemView::SingleSelection);
    // Otherwise the last column, which holds the Cancel buttons, would take the spare width
    // instead of the file names.
    Running_files->header()->setStretchLastSection(false);
    Running_files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 5; ++column)
        Running_files->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    connect(Running_files, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // item is null when the list has no current row left. While ShowRunningFiles adds and
        // removes rows, Qt may pick a new current row by itself; that is not the user's choice and
        // must not redirect the preview.
        if (!item || updatingFiles_)
            return;
        chosenFile_ = item->data(0, Qt::UserRole).toInt();
        emit previewFileChosen(chosenFile_);
    });

    Label1 = new QLabel(QStringLiteral("Current Clip [1/1]:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 252 + FilesHeight, 329, 34);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A smaller font keeps a 65-character path within two lines.
    QFont small = Label1->font();
    // A font has either a point size or a pixel size, and the other reads as -1, so whichever is
    // set gets scaled. Pixel sizes are whole numbers: 12 becomes 10, and nothing goes below 9.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.9);
    else if (small.pixelSize() > 0)
        small.setPixelSize(qMax(9, small.pixelSize() * 9 / 10));
    Label1->setFont(small);

    auto caption = [this](const QString& text, int x, int y, int w) {
        auto* label = new QLabel(text, this);
        label->setGeometry(x, y, w, 18);
        return label;
    };
    auto gauge = [this](const char* name, int y) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QLatin1String(name));
        bar->setGeometry(12, y, 329, 22);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setFormat(QString());
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignCenter);
        return bar;
    };
    caption(QStringLiteral("Current Progress:"), 12, 288 + FilesHeight, 200);
    Gauge = gauge("Gauge", 307 + FilesHeight);
    Gauge->setAccessibleName(QStringLiteral("Current progress"));
    caption(QStringLiteral("Total Progress:"), 12, 336 + FilesHeight, 200);
    Main_Gauge = gauge("Main_Gauge", 355 + FilesHeight);
    Main_Gauge->setAccessibleName(QStringLiteral("Total progress"));

    // Each caption is followed by a space's width and its time, whatever the font measures.
    auto* times = new QWidget(this);
    times->setGeometry(12, 386 + FilesHeight, 329, 18);
    auto* row = new QHBoxLayout(times);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto timeLabel = [times](const QString& text) { return new QLabel(text, times); };
    Label5 = timeLabel(QStringLiteral("00:00:00"));
    Label5->setObjectName(QStringLiteral("Label5"));
    Label7 = timeLabel(QStringLiteral("00:00:00"));
    Label7->setObjectName(QStringLiteral("Label7"));
    const int space = Label5->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    row->addWidget(timeLabel(QStringLiteral("Elapsed time:")));
    row->addSpacing(space);
    row->addWidget(Label5);
    row->addStretch(1);
    row->addWidget(timeLabel(QStringLiteral("Remaining time:")));
    row->addSpacing(space);
    row->addWidget(Label7);

    Label_log = caption(QString(), 12, 404 + FilesHeight, 329);
    Label_log->setObjectName(QStringLiteral("Label_log"));
    Label_log->setFont(small);

    auto button = [this](const char* name, const QString& text, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 424 + FilesHeight, 102, 32);
        // Push buttons in a dialog are auto-default, so Enter could press one of them, Cancel
        // included.
        b->setAutoDefault(false);
        return b;
    };
    Button2 = button("Button2", QStringLiteral("Background"), 12);
    Button_SP = button("Button_SP", QStringLiteral("Start"), 125);
    Button_cancel = button("Button_cancel", QStringLiteral("Cancel"), 239);
    Button2->setEnabled(false);
    connect(Button2, &QPushButton::clicked, this, &ConvertWindow::backgroundRequested);
    connect(Button_SP, &QPushButton::clicked, this, &ConvertWindow::PressStartPause);
    connect(Button_cancel, &QPushButton::clicked, this, &QWidget::close);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &ConvertWindow::Tick);
}

void ConvertWindow::PreviewToggled(bool checked)
{
    // Switching the delivery off stops the frames at the source, not just their drawing.
    emit previewToggled(checked);
    Image_preview->setVisible(checked);
}

bool ConvertWindow::PreviewWanted() const
{
    return PREVIEW_CHECK->isChecked();
}

QString ConvertWindow::StartPauseCaption() const
{
    return Button_SP->text();
}

int ConvertWindow::TotalValue() const
{
    return Main_Gauge->value();
}

QString ConvertWindow::CurrentLabel() const
{
    return Label1->text();
}

QString ConvertWindow::ElapsedText() const
{
    return Label5->text();
}

QString ConvertWindow::RemainingTimeText() const
{
    return Label7->text();
}

void ConvertWindow::ShowState(TBatchState state)
{
    state_ = state;
    // The leading colons pick the free function; without them the name would find the member of
    // the same name, which takes no state.
    Button_SP->setText(::StartPauseCaption(state));
    const bool live = state == TBatchState::Running || state == TBatchState::Paused;
    // Without a tray the program would vanish with no way back: no "Background" then.
    const bool tray = trayAvailable_ && trayAvailable_();
    // The tray is asked again at each change of state. Without one the button is hidden; with one
    // it is merely greyed while no batch is live.
    Button2->setVisible(tray);
    Button2->setEnabled(live && tray);
    // Starting a timer that already runs begins its interval anew, so a repeated call with Running
    // puts off the next tick. Stopping it on a pause keeps the pause out of the elapsed time.
    if (state == TBatchState::Running)
        Timer1->start();
    else
        Timer1->stop();
}

void ConvertWindow::SetGauge(QProgressBar* gauge, int value, const QString& text)
{
    gauge->setRange(0, 100);
    gauge->setValue(value);
    gauge->setFormat(text);
}

// Resets only the gauges and the state; the labels, times and rows are left to BeginBatch.
void ConvertWindow::ResetForBatch()
{
    SetGauge(Gauge, 0, QString());
    SetGauge(Main_Gauge, 0, QString());
    ShowState(TBatchState::Idle);
}

void ConvertWindow::BeginBatch(const QString& firstLabel)
{
    dotCount_ = 1;
    // A force flag left set would let a live batch be closed without the question.
    forceClose_ = false;
    Label1->setText(firstLabel);
    elapsedUs_ = 0;
    remainingUs_ = 0;
    Label5->setText(TimeText(0));
    Label7->setText(TimeText(0));
    Image_preview->Clear();
    Label_log->clear();
    Label_log->setToolTip(QString());
    Running_files->clear();
    chosenFile_ = -1;
    // ShowFinish greyed the button at the end of the batch before.
    Button_cancel->setEnabled(true);
}

// The line is cut in the middle so that both ends of a long path stay readable. The tooltip keeps
// the whole text, and LogLine reads it from there, so whoever clears the line must clear both.
void ConvertWindow::ShowLogLine(const QString& text)
{
    Label_log->setText(Label_log->fontMetrics().elidedText(text, Qt::ElideMiddle, Label_log->width()));
    Label_log->setToolTip(text);
}

QString ConvertWindow::LogLine() const
{
    return Label_log->toolTip();
}

void ConvertWindow::Tick()
{
    // Each tick counts as one second in microseconds, so this step must match Timer1's interval of
    // 1000 ms.
    elapsedUs_ += 1000000;
    Label5->setText(TimeText(elapsedUs_));
    const int value = Main_Gauge->value();
    // The estimate works from the total gauge's value and the previous estimate. At 100 it is left
    // alone, which keeps the zero that ShowFinish writes.
    if (value < 100) {
        remainingUs_ = RemainingEstimate(value, elapsedUs_, remainingUs_);
        Label7->setText(RemainingText(remainingUs_));
    }
    // Before the first report of a task the bar moves to show that work goes on.
    if (GaugeAnimates(Gauge->format())) {
        const QString text = ConvertingText(dotCount_);
        Gauge->setFormat(text);
        Main_Gauge->setFormat(text);
        // The count handed to ConvertingText runs 1, 2, 3, 4 and then starts again at 1.
        dotCount_ = dotCount_ >= 4 ? 1 : dotCount_ + 1;
        // The bar creeps one step a second and wraps from 99 to 1, so it never looks finished. The
        // total gauge gets only the text, because its value feeds the estimate above.
        Gauge->setValue(Gauge->value() >= 99 ? 1 : Gauge->value() + 1);
    }
}

void ConvertWindow::ShowProgress(const QString& label, int taskPercent, int totalPercent)
{
    Label1->setText(label);
    // A negative per-cent means there is no figure yet: the label changes, but both gauges keep
    // their value and text, so Tick can go on animating them.
    if (taskPercent < 0)
        return;
    // The values are clamped because a progress bar ignores a value outside its range and would
    // stay where it was.
    SetGauge(Gauge, qBound(0, taskPercent, 100), QString::number(taskPercent) + QStringLiteral(" %"));
    SetGauge(Main_Gauge, qBound(0, totalPercent, 100), QString::number(totalPercent) + QStringLiteral(" %"));
}

// Rows are matched to files by the task number stored in the first column's user data, not by
// position or name. A known file's row is updated in place, so its Cancel button survives from one
// update to the next, and a new file is added at the end.
void ConvertWindow::ShowRunningFiles(const std::vector<TRunningFile>& files)
{
    updatingFiles_ = true;
    // Rows of files that no longer run go; the others keep their place and selection.
    for (int row = Running_files->topLevelItemCount() - 1; row >= 0; --row) {
        // The rows are walked from the last to the first, so a removal shifts only rows already
        // looked at.
        const int task = Running_files->topLevelItem(row)->data(0, Qt::UserRole).toInt();
        if (std::none_of(files.begin(), files.end(), [task](const TRunningFile& f) { return f.task == task; }))
            delete Running_files->takeTopLevelItem(row);
    }
    for (const TRunningFile& file : files) {
        QTreeWidgetItem* item = FileRow(file.task);
        if (!item) {
            item = new QTreeWidgetItem(Running_files);
            item->setData(0, Qt::UserRole, file.task);
            auto* cancel = new QPushButton(QStringLiteral("Cancel"));
            cancel->setObjectName(QStringLiteral("Cancel_file"));
            cancel->setAutoDefault(false);
            cancel->setAccessibleName(QStringLiteral("Cancel ") + file.name);
            // The task number is captured by value, because the file entry belongs to the caller's
            // list and may be gone when the button is pressed.
            connect(cancel, &QPushButton::clicked, this, [this, task = file.task] { emit fileCancelRequested(task); });
            Running_files->setItemWidget(item, 4, cancel);
        }
        item->setText(0, file.name);
        item->setToolTip(0, file.name);
        // A negative per-cent leaves the cell empty.
        item->setText(1, file.percent >= 0 ? QString::number(file.percent) + QStringLiteral(" %") : QString());
        item->setText(2, file.speed);
        item->setText(3, file.paused ? QStringLiteral("Paused") : QString());
    }
    updatingFiles_ = false;
}

QTreeWidgetItem* ConvertWindow::FileRow(int task) const
{
    for (int row = 0; row < Running_files->topLevelItemCount(); ++row)
        if (Running_files->topLevelItem(row)->data(0, Qt::UserRole).toInt() == task)
            return Running_files->topLevelItem(row);
    return nullptr;
}

// A chosen file whose row has gone counts as no choice and gives -1, so chosenFile_ need not be
// reset when a single file ends.
int ConvertWindow::ChosenFile() const
{
    return FileRow(chosenFile_) ? chosenFile_ : -1;
}

void ConvertWindow::ShowPreview(const Bitmap& picture)
{
    // An empty picture leaves the last one on show.
    if (picture.Width() <= 0 || picture.Height() <= 0)
        return;
    // A picture that cannot be converted is skipped and the one before it stays, since a lost
    // preview frame is no reason to disturb the batch.
    try {
        Image_preview->SetPicture(ImageFromBitmap(picture));
    } catch (const std::exception&) {
    }
}

void ConvertWindow::ShowTaskCompleted()
{
    SetGauge(Gauge, 100, QStringLiteral("100 %"));
    // repaint draws at once instead of waiting for the event loop, so the full bar is seen even if
    // the next task resets it straight away.
    Gauge->repaint();
    Image_preview->Clear();
}

void ConvertWindow::ShowFinish()
{
    SetGauge(Gauge, 100, QStringLiteral("100 %"));
    SetGauge(Main_Gauge, 100, QStringLiteral("100 %"));
    Gauge->repaint();
    Main_Gauge->repaint();
    Image_preview->Clear();
    Button_cancel->setEnabled(false);
    Label7->setText(TimeText(0));
    Running_files->clear();
    chosenFile_ = -1;
}

// Only the box is greyed. Its tick stays, so PreviewWanted answers as before, and closeEvent
// enables it again.
void ConvertWindow::DisablePreviewForJoin()
{
    PREVIEW_CHECK->setEnabled(false);
}

void ConvertWindow::CloseWithoutQuestion()
{
    Timer1->stop();
    // The flag must be set before close, which runs closeEvent before it returns.
    forceClose_ = true;
    close();
}

// QDialog's own reject hides the dialog without a close event, which would skip both the question
// and the closed signal.
void ConvertWindow::reject()
{
    // Escape goes through the same question as the close box.
    close();
}

// Closes without asking when the close is forced, when the program sits in the tray or when no
// batch is live; otherwise the user decides. The base class's handler is not called, because it
// calls reject, which here closes again.
void ConvertWindow::closeEvent(QCloseEvent* event)
{
    // Greyed first, so that the program cannot be sent to the tray while the question is open; a
    // refusal enables it again.
    Button2->setEnabled(false);
    const bool live = state_ == TBatchState::Running || state_ == TBatchState::Paused;
    bool accept = true;
    if (forceClose_ || (inTray_ && inTray_()) || !live) {
        Timer1->stop();
    } else if (AskStop()) {
        // Goes out before closed, while the window is still up, so a listener learns that the
        // batch must stop before it hears that the window has gone.
        emit stopConfirmed();
        Timer1->stop();
    } else {
        accept = false;
        // The batch goes on: the tray stays reachable.
        Button2->setEnabled(trayAvailable_ && trayAvailable_());
    }
    if (!accept) {
        event->ignore();
        return;
    }
    event->accept();
    // The force holds for one close only; the next one asks again if a batch is live.
    forceClose_ = false;
    hide();
    // Closed: the preview may be chosen again; the controller ends the batch's state.
    PREVIEW_CHECK->setEnabled(true);
    // Emitted last, when the window is hidden and its flags are reset, so a listener finds the
    // closing complete.
    emit closed();
}
