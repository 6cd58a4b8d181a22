// MainWindow's kept list: read back at start, followed on every change, and what the user is told
// about it (the line above the list after a crash, the message about an unusable file).
#include "MainWindow.h"

#include <QLabel>

#include <utility>

#include "ListKeeper.h"
#include "MessageBoxes.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListView.h"

// Makes the keeper for the saved list once, reads back what it holds, and then attaches it to the
// model and the selection so that later changes are followed. KeepListIn has to run before
// RestoreKeptList, which does nothing without a keeper. A problem found while loading is only
// stored as text in keptListProblem_; TellKeptListProblem shows it when it is called.
void MainWindow::KeepListIn(const QString& path)
{
    if (!keeper_)
        keeper_ = new ListKeeper(path, this);
}

void MainWindow::RestoreKeptList()
{
    if (!keeper_)
        return;
    const TListLoad load = keeper_->Load();
    if (!load.damage.isEmpty()) {
        keptListProblem_ = QStringLiteral("The saved task list %1 could not be used: %2.\n").arg(keeper_->Path(), load.damage);
        keptListProblem_ += load.movedTo.isEmpty()
            ? QStringLiteral("It could not be moved aside either (%1), so it was left as it is and the list "
                             "will not be kept this time.").arg(keeper_->LastError())
            : QStringLiteral("It was kept as %1. The program starts with an empty list.").arg(load.movedTo);
        LogLine(keptListProblem_);
    }
    if (load.found) {
        // The flag is up while the entries go in and down again before ListRestored runs.
        list_->fillingBoxes = true;
        const TRestoreSummary summary = ListKeeper::Restore(load.list, *listModel_, ListView()->selectionModel());
        list_->fillingBoxes = false;
        list_->ListRestored();
        if (load.afterCrash && summary.entries > 0) {
            controls_.RestoreBanner->setText(ListRestore::BannerText(summary));
            controls_.RestoreBanner->show();
        }
    }
    // Attached after the restore, so that filling the list above does not count as a change to
    // follow.
    keeper_->Attach(listModel_, ListView()->selectionModel());
    connect(keeper_, &ListKeeper::saveFailed, this, [](const QString& reason) {
        LogLine(QStringLiteral("The task list could not be saved: ") + reason);
    });
}

void MainWindow::TellKeptListProblem()
{
    // The stored text is emptied before the box opens, so a second call shows nothing.
    const QString text = std::exchange(keptListProblem_, QString());
    if (!text.isEmpty())
        ShowMessage(TMessageKind::Warning, QMessageBox::Ok, text, this, QStringLiteral("KeptListBox"), QString(),
            TMessageEcho::Quiet);
}
