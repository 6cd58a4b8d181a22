// MainWindow's editing tools: the Crop and Effects dialogs opened from their buttons, the Tools
// menu and the list's popup, and what an "OK" leaves in the task list.
#include "MainWindow.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>

#include "CropDialog.h"
#include "EffectDialog.h"
#include "PreviewPane.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListView.h"
#include "ToolEntries.h"
#include "ToolMarkers.h"

void MainWindow::CreateTools()
{
    effectDialog_ = new EffectDialog(settings_.Paths().ProgramFile(QStringLiteral("data/oldfilm.dat")), this);
    cropDialog_ = new CropDialog(this);
    connect(controls_.EffectButton, &QPushButton::clicked, this, &MainWindow::EffectCommand);
    connect(controls_.CropButton, &QPushButton::clicked, this, &MainWindow::CropCommand);
    // The menu items act only while their buttons do.
    connect(menus_.Effects, &QAction::triggered, this, [this] {
        if (controls_.EffectButton->isEnabled())
            EffectCommand();
    });
    connect(menus_.Crop, &QAction::triggered, this, [this] {
        if (controls_.CropButton->isEnabled())
            CropCommand();
    });
}

QModelIndex MainWindow::FirstSelectedEntry() const
{
    const QModelIndexList selected = ListView()->selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : listModel_->TopLevel(selected.first());
}

void MainWindow::ShowMarker(const QModelIndex& marker)
{
    ListView()->expand(marker.parent());
    ListView()->selectionModel()->clearSelection();
    ListView()->selectionModel()->select(marker, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ListView()->expand(marker);
    list_->UpdateControls();
}

void MainWindow::EffectCommand()
{
    const QModelIndex entry = FirstSelectedEntry();
    TTree* record = listModel_->Record(entry);
    if (!record)
        return;
    // The dialog reads the file itself: the preview does not play on behind it.
    preview_->StopPlayer(true);
    if (!effectDialog_->Edit(*record))
        return;
    record->EffectsOn = true;
    ShowMarker(PutToolMarker(*listModel_, entry, TNodeKind::EffectMarker, EffectLines(*record)));
}

void MainWindow::CropCommand()
{
    const QModelIndex entry = FirstSelectedEntry();
    TTree* record = listModel_->Record(entry);
    if (!record || record->MergeGroup)
        return;
    // The dialog reads the file itself: the preview does not play on behind it.
    preview_->StopPlayer(true);
    if (!cropDialog_->Edit(*record))
        return;
    const QSize kept = cropDialog_->KeptSize();
    if (kept.width() <= 0 || kept.height() <= 0)
        return;
    record->CropOn = true;
    ShowMarker(PutToolMarker(*listModel_, entry, TNodeKind::CropMarker, CropLines(*record)));
}
