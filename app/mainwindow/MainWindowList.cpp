// MainWindow's task list and profiles: creating them at start-up, the list's commands from the
// menus, buttons and context menu, and the controls that follow the list.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

#include <QDropEvent>

#include "AVProbe.h"
#include "Artwork.h"
#include "Catalogue.h"
#include "InfoWindow.h"
#include "ListProbe.h"
#include "MessageBoxes.h"
#include "PreviewPane.h"
#include "ProfileBar.h"
#include "ProfileController.h"
#include "SplashWindow.h"
#include "SettingKeys.h"
#include "ClipDialog.h"
#include "CustomPlayer.h"
#include "PreviewPane.h"
#include "ToolCommands.h"
#include "MergeDialog.h"
#include "TaskListController.h"
#include "TaskListModel.h"
#include "TaskListSelection.h"
#include "TaskListView.h"
#include "WriteFailure.h"

// Builds the list's model and controller, joins the profiles to them, and turns menu items,
// buttons, drops and dialogs into calls on the list. CreateTaskList has to come first:
// LoadProfiles uses its model and controller, and ConnectListCommands needs the profiles as well.
// After that, control states and entry settings come back as signals from the controller. Merging
// and clipping change the model directly and end with UpdateControls, so that buttons and menus
// match the changed list. The cast here holds because BuildListArea creates Tree1 as a
// TaskListView.
TaskListView* MainWindow::ListView() const
{
    return static_cast<TaskListView*>(controls_.Tree1);
}

void MainWindow::CreateTaskList()
{
    listModel_ = new TaskListModel(this);
    SetListGlyphs();
    ListView()->setModel(listModel_);
    // New files are probed in helper processes: a file that crashes the libraries is only refused.
    auto prober = std::make_shared<ListProber>(*probe_);
    // The probing callbacks share ownership of prober, which keeps it alive after this method
    // returns. The other callback reads profiles_ when it is called, not now: LoadProfiles creates
    // it later, as it needs list_.
    list_ = new TaskListController(
        listModel_, ListView(), [prober](const QString& path) { return prober->Probe(path); },
        [this](const QList<QPersistentModelIndex>&) {
            // The new entry is the selection: the profile goes to it and fills the boxes.
            if (profiles_)
                profiles_->ApplyDefaultProfile();
        },
        this);
    // With this a whole set of paths can go to the prober in one call instead of file by file.
    list_->SetBatchProbe([prober](const QStringList& paths) { return prober->ProbeAll(paths); });
}

void MainWindow::SetListGlyphs()
{
    const auto glyph = [](Artwork::TIcon which) { return TaskListView::Glyph(int(which)); };
    // The pictures are handed over by position, and the last place of the second list holds an
    // empty icon. Moving an item changes which picture appears where.
    listModel_->SetImages({glyph(Artwork::TIcon::AddFiles), glyph(Artwork::TIcon::Merge)},
        {glyph(Artwork::TIcon::AddFiles), glyph(Artwork::TIcon::Effect), glyph(Artwork::TIcon::Merge),
            glyph(Artwork::TIcon::Clip), glyph(Artwork::TIcon::Crop), QIcon()});
}

// Returns false after a warning when the catalogue cannot be loaded. The selection, the profile
// controller and the real bar are then not created, and the empty bar stays in place. Needs list_,
// whose flag and update are passed on below.
bool MainWindow::LoadProfiles()
{
    catalogue_ = std::make_unique<TProfileCatalogue>();
    QString error;
    if (!LoadCatalogue(*catalogue_, settings_.Paths().ProgramFile(QStringLiteral("format.dat")), settings_, error)) {
        ShowWarning(this, error);
        return false;
    }
    selection_ = std::make_unique<TaskListSelection>(*listModel_, *ListView(), [this] { list_->UpdateControls(); });
    profiles_ = new TProfileController(*catalogue_, settings_, *selection_, this);
    profiles_->AttachMainBoxes({controls_.ResolutionBox, controls_.VideoBitRateBox, controls_.AudioBitRateBox,
        controls_.AdvancedButton, menus_.ProfileSettings});
    // The address is passed, not the value, so the profiles see the flag change when MergeCommand
    // or RestoreKeptList raises it.
    profiles_->SetFillingFlag(&list_->fillingBoxes);
    profiles_->BuildProfileMenu();

    // The profile bar takes the place of the empty one drawn before the catalogue existed.
    TProfileBar* bar = profiles_->Bar();
    QWidget* placeholder = controls_.profile_bar;
    bar->setParent(placeholder->parentWidget());
    // The swap happens inside the layout, so the new bar gets the cell of the old one. It needs
    // the old bar's parent first, which the line above gives it.
    placeholder->parentWidget()->layout()->replaceWidget(placeholder, bar);
    bar->setObjectName(QStringLiteral("profile_bar"));
    // Changing a widget's parent hides it, so it has to be shown again.
    bar->show();
    placeholder->deleteLater();
    controls_.profile_bar = bar;
    return true;
}

// Run once, after the list, the profiles, the preview, the menus and the controls exist: a
// connection is made to the object a pointer holds now, and a second run would make each command
// act twice.
void MainWindow::ConnectListCommands()
{
    connect(list_, &TaskListController::controlsChanged, this, &MainWindow::ApplyControlStates);
    connect(list_, &TaskListController::logoVisibleChanged, controls_.MAIN_LOGO, &QWidget::setVisible);
    connect(list_, &TaskListController::entrySettingsRequested, this, &MainWindow::ShowEntrySettings);
    // The request goes through the menu action, so it keeps to that action's enabled state and
    // opens the same dialog.
    connect(list_, &TaskListController::tracksRequested, this, [this] {
        if (menus_.ProfileSettings->isEnabled())
            menus_.ProfileSettings->trigger();
    });
    connect(list_, &TaskListController::filesRefused, this,
        [this](const QStringList& lines) { ShowWarning(this, RefusedFilesText(lines)); });
    connect(ListView(), &TaskListView::contextMenuAt, this, &MainWindow::ShowListContextMenu);
    connect(list_, &TaskListController::previewFileChanged, preview_, &PreviewPane::SetPreviewFile);
    connect(list_, &TaskListController::totalTimeTextChanged, preview_, &PreviewPane::SetTotalTimeText);
    connect(list_, &TaskListController::stopPreviewRequested, preview_, &PreviewPane::StopPlayer);

    // Actions and buttons report a use with different signals. The loop holds them as QObject, and
    // the cast gives null for the two buttons, which sends them to the clicked branch.
    for (QObject* add : {static_cast<QObject*>(menus_.AddFiles), static_cast<QObject*>(controls_.AddButton),
             static_cast<QObject*>(controls_.LogoAddButton)}) {
        if (auto* action = qobject_cast<QAction*>(add))
            connect(action, &QAction::triggered, this, &MainWindow::AddFilesCommand);
        else
            connect(static_cast<QPushButton*>(add), &QPushButton::clicked, this, &MainWindow::AddFilesCommand);
    }
    connect(menus_.AddFolder, &QAction::triggered, this, &MainWindow::AddFolderCommand);
    connect(menus_.Merge, &QAction::triggered, this, [this] {
        if (controls_.MergeButton->isEnabled())
            MergeCommand();
    });
    connect(controls_.MergeButton, &QPushButton::clicked, this, &MainWindow::MergeCommand);
    connect(menus_.Clip, &QAction::triggered, this, [this] {
        if (controls_.ClipButton->isEnabled())
            ClipCommand();
    });
    connect(controls_.ClipButton, &QPushButton::clicked, this, &MainWindow::ClipCommand);
    connect(menus_.Information, &QAction::triggered, this, &MainWindow::ShowInformation);
    // Edit > "Remove" acts only while the remove button does.
    connect(menus_.Remove, &QAction::triggered, this, [this] {
        if (controls_.RemoveButton->isEnabled())
            list_->RemoveSelected();
    });
    connect(controls_.RemoveButton, &QPushButton::clicked, list_, &TaskListController::RemoveSelected);
    connect(menus_.Clear, &QAction::triggered, list_, &TaskListController::Clear);
    connect(menus_.ClearDone, &QAction::triggered, list_, &TaskListController::ClearDone);
    connect(menus_.SelectAll, &QAction::triggered, list_, &TaskListController::SelectAll);
    connect(menus_.CheckAll, &QAction::triggered, this, [this] { list_->SetAllChecked(true); });
    connect(menus_.UncheckAll, &QAction::triggered, this, [this] { list_->SetAllChecked(false); });
    connect(menus_.AddProfile, &QAction::triggered, profiles_, &TProfileController::OpenMenuFromCommand);
    // "Advanced" and Edit > "Profile Settings" open the settings dialog through the profile
    // controller, which connects them itself (AttachMainBoxes).
    // The settings boxes are usable exactly while the entry they show has a profile.
    connect(menus_.ProfileSettings, &QAction::enabledChanged, this, [this](bool enabled) {
        // The signal comes only when the action's state changes. The boxes start disabled in Box,
        // so they follow from the first change on.
        for (QComboBox* box : {controls_.ResolutionBox, controls_.VideoBitRateBox, controls_.AudioBitRateBox})
            box->setEnabled(enabled);
    });
    connect(controls_.FolderButton, &QPushButton::clicked, this, &MainWindow::ChooseOutputFolder);
    connect(controls_.OpenButton, &QPushButton::clicked, this, &MainWindow::OpenOutputFolder);

    // Files and folders dropped on the empty-list picture are added as on the list itself.
    controls_.MAIN_LOGO->setAcceptDrops(true);
    // Drags over the picture arrive in eventFilter. They are sent at all only because the picture
    // accepts drops.
    controls_.MAIN_LOGO->installEventFilter(this);
}

void MainWindow::ShowEntrySettings(TTree* entry)
{
    // A null entry means that there is nothing to show. It returns early so that the settings are
    // not made usable again below.
    if (!entry) {
        profiles_->ClearEntrySettings();
        return;
    }
    profiles_->ShowEntrySettings(*entry);
    // An entry with a profile may follow one without: its settings are usable again.
    profiles_->SetAdvancedEnabled(true);
}

void MainWindow::ApplyControlStates(const ControlStates& c)
{
    for (QAction* action : {menus_.Clear, menus_.ClearDone, menus_.SelectAll, menus_.CheckAll, menus_.UncheckAll})
        action->setEnabled(c.clear);
    controls_.RemoveButton->setEnabled(c.remove);
    menus_.Remove->setEnabled(c.remove);
    menus_.Information->setEnabled(c.information);
    menus_.AddProfile->setEnabled(c.profile);
    controls_.EffectButton->setEnabled(c.effect);
    menus_.Effects->setEnabled(c.effect);
    controls_.ClipButton->setEnabled(c.clip);
    menus_.Clip->setEnabled(c.clip);
    controls_.CropButton->setEnabled(c.crop);
    menus_.Crop->setEnabled(c.crop);
    // Merge does not follow a single flag. enableMerge can only switch it on, and a false clear
    // switches it off; with enableMerge false and clear true it stays as it was. The order counts
    // when enableMerge is true and clear false: the second test wins and Merge ends disabled.
    if (c.enableMerge) {
        controls_.MergeButton->setEnabled(true);
        menus_.Merge->setEnabled(true);
    }
    if (!c.clear) {
        controls_.MergeButton->setEnabled(false);
        menus_.Merge->setEnabled(false);
    }
    // CreateConversion sets the same pair when the conversion asks for it, so button and menu item
    // change together there too.
    controls_.StartButton->setEnabled(c.start);
    menus_.StartConversion->setEnabled(c.start);
}

void MainWindow::ShowListContextMenu(const QModelIndex& entry, const QPoint& globalPosition)
{
    // A click on a child row counts for the entry above it. On empty space there is no record, and
    // both questions about it are answered with false.
    const TTree* top = entry.isValid() ? listModel_->Record(listModel_->TopLevel(entry)) : nullptr;
    const ContextMenuStates states = ContextMenuFor(entry.isValid(), top && top->MergeGroup, top && top->HasVideo);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("TreePopupMenu"));
    auto item = [&menu](const char* text, bool enabled) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        action->setEnabled(enabled);
        return action;
    };
    QAction* changeProfile = item("Change Profile", states.changeProfile);
    // The states come from the clicked entry and the button's from the list's controls; both have
    // to allow it. The same holds for Add Clip.
    QAction* addEffect = item("Add Effect", states.addEffect && controls_.EffectButton->isEnabled());
    QAction* addClip = item("Add Clip", states.addClip && controls_.ClipButton->isEnabled());
    QAction* addCrop = item("Add Crop", states.addCrop);
    menu.addSeparator();
    QAction* remove = item("Remove", states.remove);
    QAction* clear = item("Clear", true);
    QAction* checkAll = item("Check All", true);
    QAction* uncheckAll = item("Uncheck All", true);
    menu.addSeparator();
    QAction* information = item("Information", states.information);

    // The result is null when the menu is closed without a choice, and then no branch below
    // matches. The actions belong to the local menu, so they can be compared until this method
    // ends.
    QAction* chosen = menu.exec(globalPosition);
    if (chosen == changeProfile)
        profiles_->OpenMenuFromCommand();
    else if (chosen == addClip)
        ClipCommand();
    else if (chosen == addEffect)
        EffectCommand();
    else if (chosen == addCrop)
        CropCommand();
    else if (chosen == remove)
        list_->RemoveSelected();
    else if (chosen == clear)
        list_->Clear();
    else if (chosen == checkAll)
        list_->SetAllChecked(true);
    else if (chosen == uncheckAll)
        list_->SetAllChecked(false);
    else if (chosen == information)
        ShowInformation();
}

void MainWindow::ShowInformation()
{
    if (!info_)
        info_ = new InfoWindow(this);
    CentreOnScreen(*info_);
    // The file shown is the one in the preview, not one looked up in the list.
    info_->ShowFor(*probe_, preview_->PreviewPath());
}

void MainWindow::MergeCommand()
{
    // Happens before the dialog opens, so the selection is gone even when the user cancels.
    ListView()->clearSelection();
    const MergeOpening opening = ReadMergeOpening(*listModel_);
    if (!opening.ok)
        return;  // a group without a name: the list stays as it is
    // Made at the first merge and used again; Load fills it anew each time. New entries take their
    // ids from the list's model, so both draw on the same numbering.
    if (!merge_)
        merge_ = new MergeDialog([this] { return listModel_->TakeEntryId(); }, this);
    merge_->Load(opening.files, opening.groups);
    if (merge_->exec() != QDialog::Accepted)
        return;
    // Reached only after the user accepts, so cancelling leaves the preview playing.
    emit list_->stopPreviewRequested(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Stays up for the whole rebuild, including the selections made by the hook below, and comes
    // down before the final selection.
    list_->fillingBoxes = true;
    MergeHooks hooks;
    hooks.probe = [this](const QString& path) {
        // Called before each probe so that windows keep painting during a long merge. User input
        // is held back, since a click could change the list while it is being rebuilt.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return list_->ProbeFile(path);
    };
    hooks.applyDefaultProfile = [this](const QModelIndex& entry, bool) {
        // The default profile goes to the selected entry, so the new entry has to be selected
        // first.
        ListView()->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (profiles_)
            profiles_->ApplyDefaultProfile();
    };
    const QModelIndex last = ApplyMerge(*listModel_, merge_->Board(), opening, hooks);
    list_->fillingBoxes = false;
    QApplication::restoreOverrideCursor();
    // An invalid index means that there is no entry to point at, and the list is then left without
    // a selection.
    if (last.isValid())
        ListView()->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        ListView()->clearSelection();
    list_->UpdateControls();
}

void MainWindow::ClipCommand()
{
    const QModelIndexList selected = ListView()->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // A child row stands for its entry. The index is persistent because the dialog runs an event
    // loop, and a plain index could point elsewhere after rows have moved.
    const QPersistentModelIndex entryIndex = listModel_->TopLevel(selected.first());
    TTree* entry = listModel_->Record(entryIndex);
    // Merged groups are turned away here as well, whatever the state of the button.
    if (!entry || entry->MergeGroup)
        return;
    if (!clip_)
        clip_ = new ClipDialog(*player_, this);
    // The preview has to stop before the dialog uses the player. The take-over is set before
    // Activate and lifted after exec, also when opening fails or the user cancels, so it does not
    // outlast the dialog.
    preview_->StopPlayer(true);
    preview_->Events().SetTakeOver(clip_);
    const bool opened = clip_->Activate(*entry);
    // exec runs only if Activate succeeded; otherwise the command ends below without a dialog.
    const bool accepted = opened && clip_->exec() == QDialog::Accepted;
    preview_->Events().SetTakeOver(nullptr);
    // Looked up again after the dialog, since the old pointer may no longer be valid. Null here
    // means that the entry is gone.
    entry = listModel_->Record(entryIndex);
    // Start and end both 0 stand for no clip, so there is nothing to apply.
    if (!accepted || !entry || (entry->ClipStart == 0 && entry->ClipEnd == 0))
        return;
    ApplyClip(*listModel_, entryIndex);
    // Searched after ApplyClip, when the entry's children are up to date. Each clip marker found
    // is selected and opened; with several, the last one stays selected.
    for (int row = 0; row < listModel_->rowCount(entryIndex); ++row) {
        const QModelIndex child = listModel_->index(row, 0, entryIndex);
        if (listModel_->Record(child)->Kind == TNodeKind::ClipMarker) {
            ListView()->selectionModel()->setCurrentIndex(child, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ListView()->expand(child);
        }
    }
    list_->UpdateControls();
}

// Tries the last folder used, then the system's folder for films, then the home folder. A
// remembered folder that has since been removed fails the isDir test and is passed over.
QString MainWindow::AddStartFolder() const
{
    const QString last = settings_.Setup().Read(SetupKeys::AddFolder);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return QFileInfo(videos).isDir() ? videos : QDir::homePath();
}

void MainWindow::AddFilesCommand()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    dialog.setDirectory(AddStartFolder());
    const QStringList filters = AddFilesFilters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(AddFilesInitialFilter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QStringList files = dialog.selectedFiles();
    // One file is enough to find the folder: from /media/clips/a.mp4 the path /media/clips is
    // kept. It is stored before the files are added, so it is remembered even if they are refused.
    settings_.Setup().Write(SetupKeys::AddFolder, QFileInfo(files.first()).absolutePath());
    // Both add buttons are off until AddFiles returns, so that a click cannot start a second round
    // in between.
    controls_.AddButton->setEnabled(false);
    controls_.LogoAddButton->setEnabled(false);
    list_->AddFiles(files);
    controls_.AddButton->setEnabled(true);
    controls_.LogoAddButton->setEnabled(true);
}

// The paths are queued first and then tried at once, so files passed in before the window has been
// shown are not lost.
void MainWindow::OpenFiles(const QStringList& paths)
{
    pendingFiles_ += paths;
    AddPendingFiles();
}

void MainWindow::AddPendingFiles()
{
    if (pendingFiles_.isEmpty() || !shown_ || !list_)
        return;  // the first showing adds them
    // A batch converts (the window is disabled) or a dialog is open: the list waits for them.
    if (!isEnabled() || QApplication::activeModalWidget()) {
        // Each retry makes all the tests again. Files that arrive meanwhile join the same queue;
        // if several retries are waiting, the first to get through takes everything and the others
        // find it empty.
        QTimer::singleShot(500, this, &MainWindow::AddPendingFiles);
        return;
    }
    // The queue is emptied before the files are added, so paths that arrive during the adding wait
    // in a fresh queue and none is added twice.
    list_->AddDropped(std::exchange(pendingFiles_, {}));
}

void MainWindow::AddFolderCommand()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Please Select Folder..."), AddStartFolder());
    // An empty path means that the dialog was cancelled; the remembered folder then stays.
    if (folder.isEmpty())
        return;
    settings_.Setup().Write(SetupKeys::AddFolder, folder);
    list_->AddFolder(folder);
}

void MainWindow::ChooseOutputFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), controls_.video_name1->text());
    if (folder.isEmpty())
        return;
    ShowOutputFolder(folder);
    // A folder with a problem is stored too; the user sees the mark and can choose another.
    settings_.Write(SetupKeys::OutputDir, folder);
}

void MainWindow::ShowOutputFolder(const QString& folder)
{
    QLineEdit* box = controls_.video_name1;
    box->setText(folder);
    // A long path shows its beginning instead of its end.
    box->setCursorPosition(0);
    // Said when chosen, not first at Start: the red edge, and the reason under the mouse and to
    // screen readers.
    const QString problem = OutputFolderCheck(folder);
    // An empty text from the check means no problem. The property is then false and the tool tip
    // is the path alone; otherwise the reason follows the path after a colon.
    box->setProperty("problem", !problem.isEmpty());
    box->setToolTip(problem.isEmpty() ? folder : folder + QStringLiteral(": ") + problem);
    box->setAccessibleDescription(problem);
    // Style rules that depend on a property are not applied again when it changes. Taking the
    // style off and putting it on makes the red edge appear or go.
    box->style()->unpolish(box);
    box->style()->polish(box);
}

void MainWindow::OpenOutputFolder()
{
    const QString folder = controls_.video_name1->text();
    // The folder may not exist before the first conversion, so it is made before it is opened. One
    // that is already there is left as it is.
    QDir().mkpath(folder);
    OpenWithDesktop(this, QUrl::fromLocalFile(folder));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Other widgets' events, and those that come before the list exists, go on to the base class.
    if (watched == controls_.MAIN_LOGO && list_) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves
            // them.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!LocalPathsOf(drag->mimeData()).isEmpty())
                drag->acceptProposedAction();
            // Handled even without local paths: the drag is then simply not accepted, and the
            // picture itself does not see the event.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = LocalPathsOf(drop->mimeData());
            if (!paths.isEmpty()) {
                drop->acceptProposedAction();
                // Takes the same way into the list as files passed to OpenFiles, but without the
                // queue.
                list_->AddDropped(paths);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
