// MainWindow's conversion: the start button builds the jobs and the progress window runs them;
// the after-done choice and the delayed close follow the batch.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "AVProbe.h"
#include "ConversionController.h"
#include "Converter.h"
#include "JobBuilder.h"
#include "SettingKeys.h"
#include "TaskListController.h"
#include "TaskListModel.h"

void MainWindow::CreateConversion()
{
    jobs_ = std::make_unique<JobBuilder>(*listModel_, *converter_);
    const auto context = [this] {
        JobContext c;
        c.outputFolder = controls_.video_name1->text();
        // The start checks (and makes) the output folder; the job builder makes the merge
        // folder when a merged group needs it.
        c.mergeFolder = settings_.Paths().MergeDir();
        c.clipAccuracy = settings_.Setup().Read(SetupKeys::ClipMode);
        return c;
    };
    conversion_ = new ConversionController(*converter_, *listModel_, *jobs_, context, settings_, this, this);

    connect(controls_.StartButton, &QPushButton::clicked, conversion_, [this] { conversion_->StartConversion(); });
    connect(menus_.StartConversion, &QAction::triggered, conversion_, [this] {
        if (controls_.StartButton->isEnabled())
            conversion_->StartConversion();
    });
    connect(conversion_, &ConversionController::startButtonEnableRequested, this, [this](bool enabled) {
        controls_.StartButton->setEnabled(enabled);
        menus_.StartConversion->setEnabled(enabled);
    });
    connect(conversion_, &ConversionController::batchClosed, list_, &TaskListController::UpdateControls);
    connect(conversion_, &ConversionController::closeTimerRequested, timerClose_, qOverload<>(&QTimer::start));
    connect(conversion_, &ConversionController::closeProgramRequested, this, &QWidget::close);
    for (int i = 0; i < int(menus_.AfterDoneItems.size()); ++i)
        connect(menus_.AfterDoneItems[size_t(i)], &QAction::triggered, conversion_, [this, i] { conversion_->SetAfterDone(i); });
}

void MainWindow::StopEngineForClose()
{
    // Late events must not reach windows that are going away. The handlers themselves stay: the
    // workers may be reading them until the stop below has ended them.
    if (conversion_)
        conversion_->PrepareForClose();
    try {
        converter_->StopAll(true);
    } catch (const std::exception&) {
        QApplication::beep();
    }
    probe_.reset();
}
