// TProfileController: profile choice, settings boxes and dialogs, and their write-back to entries.
#include "ProfileController.h"

#include <QInputDialog>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "Catalogue.h"
#include "MessageBoxes.h"
#include "ProfileBar.h"
#include "ProfileMenu.h"
#include "RateControl.h"
#include "ProfileSettingsDialog.h"
#include "ProfileText.h"
#include "Settings.h"
#include "CustomAVProbe.h"
#include "TrackRules.h"

// Carries profile choices, changed boxes and dialog buttons into the selected entries, and shows
// an entry's values in the main window's boxes and their twins in the dialog. ShowEntrySettings
// goes from entry to boxes and WriteBack from boxes to entry; the FillingBoxes flag silences the
// second while the first runs. The dialog edits the live entry, so DialogActivated takes a
// snapshot that DialogCancel puts back. Tracks and burned subtitles follow the same pattern with a
// flag of their own, fillingTracks_. The main boxes arrive later through AttachMainBoxes and may
// be null.
TProfileController::TProfileController(TProfileCatalogue& catalogue, const TSettings& settings,
                                       TEntrySelection& selection, QWidget* mainWindow)
    : QObject(mainWindow), catalogue_(catalogue), settings_(settings), selection_(selection), mainWindow_(mainWindow)
{
    menu_ = new TProfileMenu(catalogue_, settings_, mainWindow);
    bar_ = new TProfileBar(mainWindow);
    dialog_ = new ProfileSettingsDialog(mainWindow);
    saveDialog_ = new SaveProfileDialog(dialog_);
    connect(menu_, &TProfileMenu::profileChosen, this,
            [this](TProfileItem* item) { ApplyProfile(item->ProfileIndex(), item); });
    connect(bar_, &TProfileBar::pressed, this, &TProfileController::OpenMenuFromBar);
    connect(dialog_, &ProfileSettingsDialog::activated, this, &TProfileController::DialogActivated);
    connect(dialog_->DefaultButton, &QPushButton::clicked, this, &TProfileController::DialogDefault);
    connect(dialog_->CancelButton, &QPushButton::clicked, this, &TProfileController::DialogCancel);
    connect(dialog_->SaveAsButton, &QPushButton::clicked, this, &TProfileController::DialogSaveAs);
    // All boxes share one handler, which tells by the pointer which box changed.
    for (QComboBox* box : dialog_->Boxes())
        connect(box, &QComboBox::currentTextChanged, this, [this, box] { WriteBack(box); });
    connect(dialog_->TrackList, &QListWidget::itemChanged, this, &TProfileController::TrackTicked);
    connect(dialog_->BurnSubtitles, &QCheckBox::toggled, this, &TProfileController::BurnChosen);
    connect(dialog_->BurnTrack, &QComboBox::currentIndexChanged, this, &TProfileController::BurnChosen);
    // Opens the file with a probe of its own. A failed open and an exception both give an empty
    // list, which ShowEntryTracks reports as unreadable tracks.
    streamReader_ = [](const QString& path) {
        std::vector<TStreamEntry> streams;
        TCustomAVProbe probe;
        try {
            if (probe.OpenMedia(path.toStdString()))
                streams = ListStreams(*probe.Context());
        } catch (const std::exception&) {
            streams.clear();
        }
        // Placed behind the catch, so it runs after a failed open or a caught exception as well.
        probe.CloseMedia();
        return streams;
    };
}

TProfileController::~TProfileController() = default;

// Any of the widgets may be null: a missing one gets no connection here, and FillBox, EmptyBox and
// SelectSame pass over it later.
void TProfileController::AttachMainBoxes(const TMainBoxes& boxes)
{
    main_ = boxes;
    for (QComboBox* box : {main_.Video_size, main_.video_quality, main_.audio_quality})
        if (box)
            connect(box, &QComboBox::currentTextChanged, this, [this, box] { WriteBack(box); });
    if (main_.Button_set)
        connect(main_.Button_set, &QAbstractButton::clicked, this, &TProfileController::ShowSettingsDialog);
    if (main_.ProfileSettingsItem)
        connect(main_.ProfileSettingsItem, &QAction::triggered, this, [this] {
            // The menu command follows the button's state, so it opens nothing while no entry has
            // settings to show.
            if (main_.Button_set && main_.Button_set->isEnabled())
                ShowSettingsDialog();
        });
}

// A request set here takes the place of the save dialog in AskName; an empty optional means
// cancelled.
void TProfileController::SetNameRequest(std::function<std::optional<QString>(const QString&)> request)
{
    nameRequest_ = std::move(request);
}

// Takes the place of the input box in AskForSize, with an empty optional for cancel.
void TProfileController::SetSizeRequest(std::function<std::optional<QString>(const QString&)> request)
{
    sizeRequest_ = std::move(request);
}

// Gives the target of one entry to the other selected ones that have a picture size and a valid
// profile. With three videos and a song selected, 25 MB entered for the first video reaches the
// other two and leaves the song alone. Several selected children of one owner merely set the same
// values again.
void TProfileController::ShareSizeTarget(const TTree& e)
{
    for (const TEntrySelection::Node& n : selection_.SelectedNodes()) {
        TTree* other = n.Owner;
        if (!other || other == &e || other->Width + other->Height == 0 || !catalogue_.IsValidIndex(other->ProfileIndex))
            continue;
        other->RateMode = TRateMode::Size;
        other->TargetBytes = e.TargetBytes;
        // Computed after the mode and target are set, as the estimate is made from the entry's
        // values.
        other->EstimateText = EntryEstimate(*other, other->Duration);
        other->SetState(TEntryState::Ready);
    }
}

void TProfileController::AskForSize(TTree& e)
{
    // Offers the target already in force, or 25 MB as a first example.
    const QString initial = e.RateMode == TRateMode::Size ? TargetSizeText(e.TargetBytes) : QStringLiteral("25 MB");
    std::optional<QString> text;
    if (sizeRequest_) {
        text = sizeRequest_(initial);
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getText(mainWindow_, QStringLiteral("Target Size"),
            QStringLiteral("Largest size of the output file (for example 25 MB or 1.5 GB):"), QLineEdit::Normal, initial,
            &ok);
        if (ok)
            text = typed;
    }
    if (text) {
        // Zero or less stands for text that is no size; the entry then keeps its old rate and a
        // warning follows.
        if (const qint64 target = ParseTargetSizeText(*text); target > 0) {
            e.RateMode = TRateMode::Size;
            e.TargetBytes = target;
            ShareSizeTarget(e);
        } else {
            ShowWarning(mainWindow_, QStringLiteral("\"%1\" is no size: give it in MB or GB, for example 25 MB.")
                                         .arg(text->trimmed()));
        }
    }
    // The box shows the entry's rate again: the new target, or the old choice.
    const bool was = FillingBoxes();
    SetFillingBoxes(true);
    // Needed after a cancel too: the box still shows the item that opened the question, which is
    // no rate.
    ShowEntrySettings(e);
    SetFillingBoxes(was);
    // The fill above was silent, so the dialog's texts are brought into the entry once here.
    ApplyDialogTexts(e, DialogTexts());
    selection_.RepaintList();
}

void TProfileController::BuildProfileMenu()
{
    menu_->Build();
    if (catalogue_.IsValidIndex(catalogue_.DefaultProfile)) {
        const TFormat& p = catalogue_.Formats[size_t(catalogue_.DefaultProfile)];
        bar_->SetProfile(p.Name, p.categoryid);
    }
}

// Gives profile a to each selected entry it fits and returns how many took it. A null menuChoice
// means the program chose, so no default or recent entry is stored and no signal is sent. The
// filling flag is lowered again only for a menu choice; after any other call it is still set on
// return.
int TProfileController::ApplyProfile(int a, TProfileItem* menuChoice)
{
    SetFillingBoxes(true);
    const std::vector<TEntrySelection::Node> nodes = selection_.SelectedNodes();
    if (nodes.empty() || !catalogue_.IsValidIndex(a)) {
        if (menuChoice)
            SetFillingBoxes(false);
        return 0;
    }
    // The owner of the first selected node first, then every selected top-level entry once:
    // a selected child only stands for its owner.
    std::vector<TTree*> order{nodes.front().Owner};
    // With a child of A, then B, then A itself selected, the order is A, B: the child brought A in
    // first, and A is not added twice.
    for (const TEntrySelection::Node& n : nodes)
        if (n.Entry == n.Owner && std::find(order.begin(), order.end(), n.Entry) == order.end())
            order.push_back(n.Entry);
    const TFormat& p = catalogue_.Formats[size_t(a)];
    TTree* lastChanged = nullptr;
    int changed = 0;
    // Record which kinds of file took the profile, so that only the matching default is changed
    // afterwards.
    bool forVideo = false, forAudio = false;
    for (TTree* e : order) {
        if (!ProfileFitsEntry(*e, p))
            continue;
        CopyProfileToEntry(*e, p, a);
        // Only entries being added get the profile's track rule; a later choice from the menu
        // leaves their tracks as they are.
        if (newEntries_)
            ApplyTrackRuleTo(*e, p);
        lastChanged = e;
        ++changed;
        (e->HasVideo ? forVideo : forAudio) = true;
    }
    if (lastChanged)
        ShowEntrySettings(*lastChanged);
    // A profile that fitted no entry is not remembered, or the next file added would receive it.
    if (menuChoice && changed > 0)
        RememberProfileChoice(a, menuChoice, forVideo, forAudio);
    selection_.RepaintList();
    if (menuChoice)
        SetFillingBoxes(false);
    // Enabled only for an entry that has a profile: a profile that fitted none (a video profile
    // for an MP3) leaves nothing to set, and the boxes must not keep another entry's values.
    const TTree* current = CurrentEntry();
    if (lastChanged || (current && catalogue_.IsValidIndex(current->ProfileIndex)))
        SetAdvancedEnabled(true);
    else
        ClearEntrySettings();
    if (menuChoice)
        emit profileApplied(a, changed);
    return changed;
}

// Picks the default by the kind of the first selected entry, counting no selection as video.
// newEntries_ is raised for this one call, which makes ApplyProfile apply the track rule.
int TProfileController::ApplyDefaultProfile()
{
    const TTree* e = CurrentEntry();
    newEntries_ = true;
    const int changed = ApplyProfile(catalogue_.DefaultProfileFor(!e || e->HasVideo));
    newEntries_ = false;
    return changed;
}

void TProfileController::ApplyTrackRuleTo(TTree& e, const TFormat& p)
{
    TTrackRule rule;
    // A merged group joins one sound track per file; a choice already made stays.
    if (e.MergeGroup || !e.TrackChoice.isEmpty() || !ParseTrackRule(p.TrackRule, rule) || rule.Rule == TTrackRule::KeepAll)
        return;
    // Tested last, because reading the streams opens the file, and the checks above often make
    // that needless.
    if (!streamReader_ || e.FilePath.isEmpty())
        return;
    e.TrackChoice = ApplyTrackRule(rule, streamReader_(e.FilePath));
}

void TProfileController::RememberProfileChoice(int a, TProfileItem* item, bool forVideo, bool forAudio)
{
    if (!catalogue_.IsValidIndex(a))
        return;
    bar_->SetProfile(item->Caption(), catalogue_.Formats[size_t(a)].categoryid);
    bar_->PaintProfileBar(TProfileBar::bdNormal);
    // An MP3 chosen for a song is not what the next video gets: each kind keeps its own default.
    const bool newVideoDefault = forVideo && a != catalogue_.DefaultProfile;
    const bool newAudioDefault = forAudio && a != catalogue_.DefaultAudioProfile;
    const bool newDefault = newVideoDefault || newAudioDefault;
    if (newVideoDefault)
        catalogue_.DefaultProfile = a;
    if (newAudioDefault)
        catalogue_.DefaultAudioProfile = a;
    // One edit holds the last click, the defaults and the recent list, so they are changed
    // together.
    settings_.Setup().Edit([&](TIniEditor& ini) {
        ini.Set(LastClickKeys::Root, item->GroupName());
        ini.Set(LastClickKeys::Subitem, item->Position());
        // Choosing the present default again still stores the last click, but leaves the recent
        // list in its order.
        if (!newDefault)
            return;
        // Both, so that the file says it keeps one default for each kind.
        ini.Set(ProFilesKeys::Default, catalogue_.DefaultProfile);
        ini.Set(ProFilesKeys::DefaultAudio, catalogue_.DefaultAudioProfile);
        TRecentList recent;
        for (int k = 1; k <= ProFilesKeys::RecentCount; ++k)
            recent[size_t(k - 1)] = ini.Read(ProFilesKeys::Recent(k));
        // The whole list is read before any of it is written, since shifting needs the old values;
        // number k of the file is at k - 1 here.
        recent = ShiftRecent(recent, a);
        for (int k = 1; k <= ProFilesKeys::RecentCount; ++k)
            ini.Set(ProFilesKeys::Recent(k), recent[size_t(k - 1)]);
    });
    // The last click is refreshed each time, the recent entries only when their list was rewritten
    // above.
    menu_->RefreshLastClick();
    if (newDefault)
        menu_->RebuildRecent();
}

// Replaces the items and selects the first wanted text that the list holds. With items 320x240 and
// 640x480 and the wishes 720x480, 640x480, index 1 is selected. When none is found, the last item
// is taken if LastWhenMissing says so, else the box shows nothing.
void TProfileController::FillBox(QComboBox* box, const TBoxFill& fill)
{
    if (!box)
        return;
    const QString before = box->currentText();
    {
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(fill.Items);
        int index = -1;
        for (const QString& text : fill.Select) {
            index = int(fill.Items.indexOf(text));
            if (index >= 0)
                break;
        }
        // An empty list gives -1 here, which is again no selection.
        if (index < 0 && fill.LastWhenMissing)
            index = int(fill.Items.size()) - 1;
        box->setCurrentIndex(index);
    }
    // Replacing the items is silent; only a change of the shown text counts as a change.
    if (box->currentText() != before)
        WriteBack(box);
}

// The counterpart of FillBox: clears in silence and reports a change only when some text was shown
// before.
void TProfileController::EmptyBox(QComboBox* box)
{
    if (!box)
        return;
    const QString before = box->currentText();
    {
        const QSignalBlocker quiet(box);
        box->clear();
    }
    if (!before.isEmpty())
        WriteBack(box);
}

// ApplyProfile, AskForSize and ResetAndFill raise the filling flag before calling this. Without
// it, the first box filled would write back while the others still show the values of another
// entry. An entry without a valid profile leaves the boxes and the bar as they are.
void TProfileController::ShowEntrySettings(TTree& e, bool forceVideo)
{
    if (!catalogue_.IsValidIndex(e.ProfileIndex))
        return;
    TFormat& p = catalogue_.Formats[size_t(e.ProfileIndex)];
    const TEntryFill fill = ComputeEntryFill(e, p, forceVideo);
    if (fill.Video) {
        FillBox(main_.Video_size, fill.Resolution);
        FillBox(dialog_->Video_size1, fill.Resolution);
        FillBox(main_.video_quality, fill.VideoBitrate);
        FillBox(dialog_->video_quality1, fill.VideoBitrate);
        FillBox(dialog_->Video_FrameRate, fill.FrameRate);
        FillBox(dialog_->Video_Encoder, fill.VideoEncoder);
    } else {
        // A sound-only result must not leave an earlier video's values standing in these boxes.
        for (QComboBox* box : {main_.Video_size, dialog_->Video_size1, main_.video_quality, dialog_->video_quality1,
                               dialog_->Video_FrameRate, dialog_->Video_Encoder})
            EmptyBox(box);
    }
    FillBox(main_.audio_quality, fill.AudioBitrate);
    FillBox(dialog_->audio_quality1, fill.AudioBitrate);
    FillBox(dialog_->Audio_SampleRate, fill.SampleRate);
    FillBox(dialog_->Channels, fill.Channels);
    FillBox(dialog_->Audio_Encoder, fill.AudioEncoder);
    ShowBarFor(&e);
}

// Shows the entry's profile, a hint when the entry has none, or the default profile when nothing
// is selected.
void TProfileController::ShowBarFor(const TTree* selected)
{
    if (selected && catalogue_.IsValidIndex(selected->ProfileIndex)) {
        const TFormat& p = catalogue_.Formats[size_t(selected->ProfileIndex)];
        bar_->SetProfile(p.Name, p.categoryid);
    } else if (selected) {
        bar_->SetHint(QStringLiteral("Choose a profile for this file"));
    } else if (catalogue_.IsValidIndex(catalogue_.DefaultProfile)) {
        // Nothing selected: the profile that files added next receive.
        const TFormat& p = catalogue_.Formats[size_t(catalogue_.DefaultProfile)];
        bar_->SetProfile(p.Name, p.categoryid);
    }
}

void TProfileController::ClearEntrySettings()
{
    const bool was = FillingBoxes();
    // Emptied boxes would otherwise write their blank texts into the selected entry.
    SetFillingBoxes(true);
    for (QComboBox* box : {main_.Video_size, main_.video_quality, main_.audio_quality})
        EmptyBox(box);
    for (QComboBox* box : {dialog_->Video_size1, dialog_->video_quality1, dialog_->Video_FrameRate,
                           dialog_->Video_Encoder, dialog_->audio_quality1, dialog_->Audio_SampleRate,
                           dialog_->Channels, dialog_->Audio_Encoder})
        EmptyBox(box);
    SetFillingBoxes(was);
    SetAdvancedEnabled(false);
    ShowBarFor(CurrentEntry());
}

void TProfileController::SetAdvancedEnabled(bool on)
{
    if (main_.Button_set)
        main_.Button_set->setEnabled(on);
    if (main_.ProfileSettingsItem)
        main_.ProfileSettingsItem->setEnabled(on);
}

void TProfileController::OpenMenuFromBar()
{
    bar_->PaintProfileBar(TProfileBar::bdPressed);
    // Set for this way in only; OpenMenuFromCommand opens the menu without it.
    menu_->SetAutoOpen(true);
    menu_->popup(bar_->mapToGlobal(QPoint(200, -105)));
}

void TProfileController::OpenMenuFromCommand()
{
    menu_->popup(bar_->mapToGlobal(QPoint(200, -330)));
}

void TProfileController::ShowSettingsDialog()
{
    dialog_->exec();
}

// A selected child stands for its owner, so the settings always belong to the owner of the first
// selected node. Null when nothing is selected.
TTree* TProfileController::CurrentEntry() const
{
    const std::vector<TEntrySelection::Node> nodes = selection_.SelectedNodes();
    return nodes.empty() ? nullptr : nodes.front().Owner;
}

// Works by position, as ShowEntrySettings fills both twins from the same list. An index the twin
// does not reach clears its selection.
void TProfileController::SelectSame(QComboBox* twin, int index)
{
    if (twin)
        twin->setCurrentIndex(index < twin->count() ? index : -1);
}

TDialogTexts TProfileController::DialogTexts() const
{
    // The texts are matched to the struct's fields by position, so this order must change together
    // with TDialogTexts.
    return {dialog_->Video_Encoder->currentText(),   dialog_->Video_FrameRate->currentText(),
            dialog_->AspectRatio->currentText(),     dialog_->Norm->currentText(),
            dialog_->Audio_Encoder->currentText(),   dialog_->Audio_SampleRate->currentText(),
            dialog_->Channels->currentText(),        dialog_->Audio_Volume->currentText()};
}

// A twin in the dialog does not set the entry's value itself. It passes its index to the main box,
// whose own change signal comes back here and applies the text; the main box then sets the twin to
// the index it already has, which sends no signal and ends the round.
void TProfileController::WriteBack(QComboBox* b)
{
    if (FillingBoxes())
        return;
    TTree* e = CurrentEntry();
    if (!e)
        return;
    if (b == dialog_->Video_size1) {
        SelectSame(main_.Video_size, b->currentIndex());
    } else if (b == main_.Video_size) {
        ApplyResolutionText(*e, b->currentText());
        SelectSame(dialog_->Video_size1, b->currentIndex());
    } else if (b == dialog_->video_quality1) {
        SelectSame(main_.video_quality, b->currentIndex());
    } else if (b == main_.video_quality) {
        // This item is a request and not a rate. AskForSize refills the boxes and applies the
        // texts itself, so nothing is left to do here.
        if (b->currentText() == QLatin1String(OtherSizeItem)) {
            AskForSize(*e);
            return;
        }
        ApplyVideoRateText(*e, b->currentText());
        // A target size chosen directly from the list is shared with the other selected entries as
        // a newly typed one is.
        if (e->RateMode == TRateMode::Size)
            ShareSizeTarget(*e);
        SelectSame(dialog_->video_quality1, b->currentIndex());
    } else if (b == dialog_->audio_quality1) {
        SelectSame(main_.audio_quality, b->currentIndex());
    } else if (b == main_.audio_quality) {
        ApplyAudioBitrateText(*e, b->currentText());
        SelectSame(dialog_->audio_quality1, b->currentIndex());
    }
    // Serves the dialog's boxes without a twin, such as the frame rate, which no branch above
    // handles.
    ApplyDialogTexts(*e, DialogTexts());
    selection_.RepaintList();
}

void TProfileController::DialogActivated()
{
    // Remembered with the values, so that Cancel and the track handlers can tell whether the
    // selection still means the same entry.
    snapshotEntry_ = CurrentEntry();
    if (snapshotEntry_)
        snapshot_ = TakeSnapshot(*snapshotEntry_);
    if (snapshotEntry_) {
        // Kept beside the snapshot, since DialogCancel restores these two even when the entry has
        // no valid profile.
        snapshotChoice_ = snapshotEntry_->TrackChoice;
        snapshotBurn_ = snapshotEntry_->BurnSubtitle;
    }
    ShowEntryTracks();
    // A profile of the user's own cannot be saved again.
    dialog_->SaveAsButton->setEnabled(snapshotEntry_ && snapshotEntry_->ProfileIndex < catalogue_.BuiltinCount);
}

// Puts a set of values back into the entry and brings all boxes in line with it; DialogDefault
// passes the profile's values and DialogCancel the snapshot.
void TProfileController::ResetAndFill(TTree& e, const TEntrySnapshot& values)
{
    RestoreSnapshot(e, values);
    e.EstimateText = EntryEstimate(e, e.Duration);
    // Fill every box first and read them back once: reading half-filled boxes would put the
    // values of boxes not yet refilled back into the entry.
    QList<QComboBox*> boxes = dialog_->Boxes();
    boxes << main_.Video_size << main_.video_quality << main_.audio_quality;
    // Main boxes that were never attached are null and must go before the loops below use the
    // pointers.
    boxes.removeAll(nullptr);
    QStringList before;
    for (QComboBox* box : boxes)
        before << box->currentText();
    const bool was = FillingBoxes();
    SetFillingBoxes(true);
    ShowEntrySettings(e, true);
    // ShowEntrySettings fills neither of these two boxes, so they are set here by their texts.
    dialog_->AspectRatio->setCurrentIndex(dialog_->AspectRatio->findText(QStringLiteral("Auto")));
    dialog_->Audio_Volume->setCurrentIndex(dialog_->Audio_Volume->findText(QStringLiteral("Keep original volume")));
    SetFillingBoxes(was);
    bool anyChanged = false;
    for (int i = 0; i < boxes.size(); ++i) {
        // The silent fill sent no signals, so the changes are found by comparing texts; boxes that
        // look the same are not applied again.
        if (boxes[i]->currentText() == before[i])
            continue;
        anyChanged = true;
        if (boxes[i] == main_.Video_size)
            ApplyResolutionText(e, boxes[i]->currentText());
        else if (boxes[i] == main_.video_quality)
            ApplyVideoRateText(e, boxes[i]->currentText());
        else if (boxes[i] == main_.audio_quality)
            ApplyAudioBitrateText(e, boxes[i]->currentText());
    }
    // One read after all boxes are filled, and none when an outer fill is still running.
    if (anyChanged && !FillingBoxes())
        ApplyDialogTexts(e, DialogTexts());
    selection_.RepaintList();
}

void TProfileController::DialogDefault()
{
    TTree* e = CurrentEntry();
    if (!e || !catalogue_.IsValidIndex(e->ProfileIndex))
        return;
    ResetAndFill(*e, ProfileValues(catalogue_.Formats[size_t(e->ProfileIndex)]));
}

void TProfileController::DialogCancel()
{
    TTree* e = CurrentEntry();
    // The snapshot goes back only into the entry it was taken from; another entry would receive
    // foreign values.
    if (e && e == snapshotEntry_ && catalogue_.IsValidIndex(e->ProfileIndex))
        ResetAndFill(*e, snapshot_);
    if (e && e == snapshotEntry_) {
        e->TrackChoice = snapshotChoice_;
        e->BurnSubtitle = snapshotBurn_;
    }
    dialog_->reject();
}

// An empty optional means cancelled, which differs from an empty name typed and accepted.
std::optional<QString> TProfileController::AskName(const QString& initial)
{
    if (nameRequest_)
        return nameRequest_(initial);
    saveDialog_->NameEdit->setText(initial);
    saveDialog_->NameEdit->selectAll();
    saveDialog_->NameEdit->setFocus();
    if (saveDialog_->exec() != QDialog::Accepted)
        return std::nullopt;
    return saveDialog_->NameEdit->text();
}

void TProfileController::DialogSaveAs()
{
    TTree* e = CurrentEntry();
    // A saved profile takes its base from a built-in, so an entry on any other profile ends here.
    if (!e || !catalogue_.IsBuiltin(e->ProfileIndex))
        return;
    const std::optional<QString> name = AskName(e->ProfileText);
    if (!name)
        return;
    // A negative result adds nothing to the menu.
    if (SaveProfileAs(settings_, catalogue_, *e, *name) < 0)
        return;
    menu_->RebuildUserDefined();
}

// Reads the current entry's streams and rebuilds the track list and the choice of subtitles to
// burn. When there is nothing to choose from, the reason stands as the list's only line and the
// group is disabled.
void TProfileController::ShowEntryTracks()
{
    TTree* e = CurrentEntry();
    tracksEntry_ = e;
    // Clearing and ticking below send the same signals as the user's clicks; the flag keeps
    // TrackTicked and BurnChosen from storing a half-built list. Both ways out of the method must
    // lower it.
    fillingTracks_ = true;
    QListWidget* list = dialog_->TrackList;
    list->clear();
    dialog_->BurnTrack->clear();
    dialog_->BurnSubtitles->setChecked(false);
    streams_.clear();
    QString why;
    if (!e || e->FilePath.isEmpty())
        why = QStringLiteral("No file selected");
    else if (e->MergeGroup)
        why = QStringLiteral("A merged group joins the first audio track of each file");
    else {
        streams_ = streamReader_ ? streamReader_(e->FilePath) : std::vector<TStreamEntry>{};
        if (streams_.empty())
            why = QStringLiteral("The tracks of this file could not be read");
    }
    if (!why.isEmpty()) {
        list->addItem(why);
        dialog_->TracksGroup->setEnabled(false);
        fillingTracks_ = false;
        return;
    }
    dialog_->TracksGroup->setEnabled(true);
    const QList<int> chosen = ChosenTracks(e->TrackChoice, streams_);
    for (const TStreamEntry& s : ChoosableTracks(streams_)) {
        auto* item = new QListWidgetItem(TrackLine(s), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Carries the stream's index, because a row number differs from it as soon as a video
        // stream is left out of the list.
        item->setData(Qt::UserRole, s.Index);
        item->setCheckState(chosen.contains(s.Index) ? Qt::Checked : Qt::Unchecked);
    }
    if (list->count() == 0) {
        list->addItem(QStringLiteral("This file has no audio or subtitle track"));
        // Without flags the line cannot be ticked.
        list->item(0)->setFlags(Qt::NoItemFlags);
    }
    // What can be burned: the source's subtitle tracks and the ticked subtitle files.
    QComboBox* burn = dialog_->BurnTrack;
    // The item data tells the two kinds apart and is what BurnSubtitle stores: the stream index as
    // text, such as 3, for a track of the source, or the full path for a subtitle file.
    for (const TStreamEntry& s : streams_)
        if (s.Kind == TStreamKind::Subtitle)
            burn->addItem(TrackLine(s), QString::number(s.Index));
    for (const QString& path : e->SubtitleFiles)
        burn->addItem(QFileInfo(path).fileName(), path);
    // A stored choice that is no longer offered gets its own item, so opening the dialog does not
    // lose it and findData below finds it.
    if (!e->BurnSubtitle.isEmpty() && burn->findData(e->BurnSubtitle) < 0)
        burn->addItem(QFileInfo(e->BurnSubtitle).fileName(), e->BurnSubtitle);
    burn->setCurrentIndex(e->BurnSubtitle.isEmpty() ? 0 : burn->findData(e->BurnSubtitle));
    dialog_->BurnSubtitles->setChecked(!e->BurnSubtitle.isEmpty());
    dialog_->BurnSubtitles->setEnabled(burn->count() > 0);
    burn->setEnabled(dialog_->BurnSubtitles->isChecked());
    fillingTracks_ = false;
}

void TProfileController::TrackTicked()
{
    TTree* e = CurrentEntry();
    // Ignores ticks set by the program, and ticks on a list that was built for another entry than
    // the one now selected.
    if (fillingTracks_ || !e || e != tracksEntry_)
        return;
    QList<int> ticked;
    for (int i = 0; i < dialog_->TrackList->count(); ++i) {
        const QListWidgetItem* item = dialog_->TrackList->item(i);
        if (item->checkState() == Qt::Checked)
            ticked << item->data(Qt::UserRole).toInt();
    }
    const QString choice = ChoiceFromTicks(streams_, ticked);
    if (ticked.isEmpty() && choice.isEmpty()) {
        // A sound file without any track would be empty: the last tick stays.
        const QSignalBlocker quiet(dialog_->TrackList);
        // TrackChoice has not been changed yet, so it still names the tracks that were ticked
        // before this click.
        const QList<int> kept = ChosenTracks(e->TrackChoice, streams_);
        for (int i = 0; i < dialog_->TrackList->count(); ++i) {
            QListWidgetItem* item = dialog_->TrackList->item(i);
            if (kept.contains(item->data(Qt::UserRole).toInt()))
                item->setCheckState(Qt::Checked);
        }
        return;
    }
    e->TrackChoice = choice;
    selection_.RepaintList();
}

void TProfileController::BurnChosen()
{
    TTree* e = CurrentEntry();
    if (fillingTracks_ || !e || e != tracksEntry_)
        return;
    // Burning needs the tick and a subtitle to burn; an empty BurnSubtitle means none.
    const bool on = dialog_->BurnSubtitles->isChecked() && dialog_->BurnTrack->currentIndex() >= 0;
    dialog_->BurnTrack->setEnabled(dialog_->BurnSubtitles->isChecked());
    e->BurnSubtitle = on ? dialog_->BurnTrack->currentData().toString() : QString();
    selection_.RepaintList();
}
