// PreferencesWindow: controls laid out by hand at fixed places, each writing its key at once.
#include "PreferencesWindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>

#include <cmath>

#include "AccessibleComboBox.h"
#include "MessageBoxes.h"
#include "Artwork.h"
#include "ScreenFit.h"
#include "SnapshotWriter.h"
#include "UpdateCheck.h"

namespace {
using Artwork::TIcon;

// The position is the meaning: index i goes with entry i of the actions given to MirrorAfterDone,
// so both must keep the same order.
const char* const AfterDoneItems[] = {"No Action", "Exit", "Open Destination Folder",
    "Exit and Open Destinaltion Folder", "Restart Computer", "Shut Down"};
// The index serves as the radio button's id and as the value stored under ThreadMode; reordering
// would change what stored settings mean.
const char* const PriorityItems[] = {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"};
// The index is stored under Snapshot_format and is also the format number handed to
// SnapshotFileName.
const char* const FormatItems[] = {"JPEG (High Quality)", "Windows Bitmap BMP", "Tagged Graphics TGA",
    "Tagged Image File Format TIFF", "Graphics Interchange Format GIF ", "Portable Network Graphic PNG"};
// The index is the value stored under Autoupdate.
const char* const IntervalItems[] = {"Every Day", "Every Week", "Every Month"};
// The index is the setting: 0 lets the batch choose from the cores and the encoders.
const char* const SimultaneousItems[] = {"Automatic", "1", "2", "3", "4"};
// The index of "Normal" in PriorityItems, used when the stored priority is out of range.
constexpr int PriorityNormal = 3;

// Hands the widget back in its own type, so that a control can be made, named, placed and assigned
// in one expression.
template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* Label(QWidget* parent, const char* text, int left, int top, int width)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    // Light grey, as the window's labels have always been.
    label->setStyleSheet(QStringLiteral("color: #b9b9b9;"));
    label->setGeometry(left, top, width, 24);
    return label;
}

QLabel* Caption(QWidget* parent, const char* text, int top)
{
    auto* caption = new QLabel(QString::fromLatin1(text), parent);
    caption->setProperty("role", QStringLiteral("caption"));
    caption->setGeometry(20, top, 300, 18);
    return caption;
}

QComboBox* List(QWidget* parent, const char* const* items, int count, const char* accessibleName)
{
    AnnounceComboBoxesByName();  // by the label, not by the chosen item
    auto* box = new QComboBox(parent);
    box->setAccessibleName(QString::fromLatin1(accessibleName));
    for (int i = 0; i < count; ++i)
        box->addItem(QString::fromLatin1(items[i]));
    return box;
}

// Accepts 0 to count - 1. With count 6 and fallback 3, a stored 5 stays 5, while 6 and -1 both
// become 3. This keeps a damaged setting from selecting an entry that does not exist.
int ListIndex(int value, int count, int fallback)
{
    return value >= 0 && value < count ? value : fallback;
}
}  // namespace

// A format outside 0 to 5 is treated as 0, the first entry of FormatItems.
QString SnapshotPicturePath(const QString& folder, const QString& mediaFile, int number, int format)
{
    // One naming rule for the whole program: the snapshot writer's.
    return QString::fromStdString(
        SnapshotFileName(folder.toStdString(), mediaFile.toStdString(), number, ListIndex(format, 6, 0)));
}

// The order matters: the controls are made first, then connected, and only then filled from the
// settings. The handlers are therefore live during filling, and filling_ is what keeps them from
// writing. Stored list indexes are checked with ListIndex before they reach a control.
PreferencesWindow::PreferencesWindow(TSettings settings, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings))
{
    setObjectName(QStringLiteral("TForm_Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(ClientWidth, ClientHeight);
    // No close button is asked for, but Escape still closes the dialog, by way of reject().
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    // A greyed-out box must look greyed out, read-only or not.
    setStyleSheet(QStringLiteral("QLineEdit:disabled { color: #626977; border-color: #383e4a; }"));

    // Both choosers are called through function members, so another function can take their place.
    // An empty result means that the user cancelled.
    chooseFolder_ = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Snapshot Folder"), start);
    };
    chooseFile_ = [](QWidget* parent, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), start, filter);
    };

    BuildControls();
    ConnectHandlers();

    // Creation: the stored values, or the defaults of a fresh installation.
    const TIniFile setup = settings_.Setup();
    TValues v;
    v.priority = ListIndex(setup.Read(SetupKeys::ThreadMode), 6, PriorityNormal);
    v.snapshotFolder = settings_.Read(SetupKeys::Snapshot);
    v.snapshotFormat = ListIndex(setup.Read(SetupKeys::Snapshot_format), 6, 0);
    v.soundFile = settings_.Read(SetupKeys::SoundFile);
    v.soundOn = setup.Read(SetupKeys::Sound);
    v.accuracy = setup.Read(SetupKeys::ClipMode);
    v.autoUpdate = setup.Read(SetupKeys::Update);
    v.interval = ListIndex(setup.Read(SetupKeys::Autoupdate), 3, 1);
    v.simultaneous = ListIndex(setup.Read(SetupKeys::SimultaneousConversions), 5, 0);
    // The count is not part of TValues, so it is set separately. The flag holds back the handler's
    // write; Fill below stores the count together with the other keys.
    filling_ = true;
    Edit4_->setText(QString::number(setup.Read(SetupKeys::Snapshot_count)));
    filling_ = false;
    // Writes back what was just read, so keys that were missing or out of range now hold the
    // values in use.
    Fill(v, true);
    // The after-done choice is not read from the settings, so here it is still the initial one of
    // TValues; showEvent takes a fresh copy with the real choice.
    saved_ = v;
    FitToScreen(this);
}

void PreferencesWindow::BuildControls()
{
    Label(this, "After Done:", 20, 22, 80);
    ComboBox1_ = Place(List(this, AfterDoneItems, 6, "After done"), "ComboBox1", 104, 22, 356, 26);

    auto* priorityBox = Place(new QGroupBox(QStringLiteral("Thread Priority"), this), "grpPriority", 20, 60, 440, 58);
    // The one row with a layout: it shares the width of the box among six captions of different
    // lengths.
    auto* priorityRow = new QHBoxLayout(priorityBox);
    priorityRow->setContentsMargins(8, 4, 4, 4);
    priorityRow->setSpacing(2);
    grpPriority_ = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(PriorityItems[i]), priorityBox);
        item->setObjectName(QStringLiteral("Priority%1").arg(i));
        // The id equals the index, so idToggled delivers the value to store and Fill finds the
        // button by the stored value.
        grpPriority_->addButton(item, i);
        priorityRow->addWidget(item);
    }

    Label(this, "Simultaneous conversions:", 20, 126, 170);
    Simultaneous_ = Place(List(this, SimultaneousItems, 5, "Simultaneous conversions"), "Simultaneous", 194, 126, 120, 26);
    Simultaneous_->setToolTip(QStringLiteral("How many files a batch converts at once; Automatic fits the processor"));

    Caption(this, "SNAPSHOT", 166);
    Label(this, "Snapshot Folder:", 20, 190, 108);
    Edit2_ = Place(new QLineEdit(this), "Edit2", 130, 190, 240, 26);
    // Nothing can be typed here: the path comes from Fill or ChooseSnapshotFolder, so the
    // textChanged handler is not given a half-typed one.
    Edit2_->setReadOnly(true);
    Edit2_->setAccessibleName(QStringLiteral("Snapshot folder"));
    YCLButton1_ = Place(new QToolButton(this), "YCLButton1", 374, 190, 30, 26);
    YCLButton1_->setIcon(Artwork::Icon(TIcon::Folder, 16));
    YCLButton1_->setToolTip(QStringLiteral("Choose the snapshot folder"));
    YCLButton1_->setAccessibleName(QStringLiteral("Choose snapshot folder"));
    bsSkinButton4_ = Place(new QPushButton(QStringLiteral("Open"), this), "bsSkinButton4", 408, 190, 52, 26);

    Label(this, "Format:", 20, 226, 54);
    ComboBox2_ = Place(List(this, FormatItems, 6, "Snapshot format"), "ComboBox2", 76, 226, 236, 26);
    Label(this, "Statistics:", 316, 226, 60);
    Edit4_ = Place(new QLineEdit(this), "Edit4", 376, 226, 28, 26);
    Edit4_->setReadOnly(true);
    Edit4_->setAccessibleName(QStringLiteral("Snapshot count"));
    Edit4_->setAlignment(Qt::AlignRight);
    bsSkinButton1_ = Place(new QPushButton(QStringLiteral("Zero"), this), "bsSkinButton1", 408, 226, 52, 26);

    Caption(this, "COMPLETION SOUND", 270);
    Edit3_ = Place(new QLineEdit(this), "Edit3", 20, 292, 406, 26);
    Edit3_->setReadOnly(true);
    Edit3_->setAccessibleName(QStringLiteral("Completion sound file"));
    YCLButton2_ = Place(new QToolButton(this), "YCLButton2", 430, 292, 30, 26);
    YCLButton2_->setIcon(Artwork::Icon(TIcon::Open, 16));
    YCLButton2_->setToolTip(QStringLiteral("Choose the sound file"));
    YCLButton2_->setAccessibleName(QStringLiteral("Choose sound file"));
    Sound_complete_ = Place(new QCheckBox(QStringLiteral("Play sound then the conversion finished."), this),
        "Sound_complete", 20, 324, 400, 24);

    Caption(this, "CLIP", 360);
    Label(this, "Mode:", 20, 382, 44);
    // Clip_1_ and Clip_2_ have the window as their parent, which makes them exclude each other.
    // The priority buttons have their own box and group and are not affected.
    Clip_1_ = Place(new QRadioButton(QStringLiteral("Accuracy"), this), "Clip_1", 68, 382, 110, 24);
    Clip_2_ = Place(new QRadioButton(QStringLiteral("Speed"), this), "Clip_2", 180, 382, 100, 24);

    Caption(this, "UPDATE", 420);
    update_check_ = Place(new QCheckBox(QStringLiteral("Check for updates automatically:"), this), "update_check",
        20, 442, 226, 26);
    ComboBox3_ = Place(List(this, IntervalItems, 3, "Update interval"), "ComboBox3", 248, 442, 114, 26);
    Button_now_ = Place(new QPushButton(QStringLiteral("Update Now"), this), "Button_now", 366, 442, 94, 26);

    DefaultButton_ = Place(new QPushButton(QStringLiteral("Default"), this), "DefaultButton", 228, 502, 72, 28);
    Button_OK_ = Place(new QPushButton(QStringLiteral("OK"), this), "Button_OK", 308, 502, 72, 28);
    Button_OK_->setDefault(true);
    button_cancel_ = Place(new QPushButton(QStringLiteral("Cancel"), this), "button_cancel", 388, 502, 72, 28);
}

void PreferencesWindow::ConnectHandlers()
{
    // Text boxes, check boxes, radio buttons and the priority group: every change, by the user
    // or by the window itself, is written at once. The drop-down lists write on a user's pick.
    connect(Edit2_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Fill changes many controls in a row and then writes their keys together; without this
        // check each change would also write on its own.
        if (!filling_)
            settings_.Write(SetupKeys::Snapshot, text);
    });
    connect(Edit3_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!filling_)
            settings_.Write(SetupKeys::SoundFile, text);
    });
    connect(Edit4_, &QLineEdit::textChanged, this, [this] {
        // The "Zero" button and SetSnapshotCount just change the text and rely on this handler to
        // store the number.
        if (!filling_)
            settings_.Setup().Write(SetupKeys::Snapshot_count, SnapshotCount());
    });
    connect(Sound_complete_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        // Fill suppresses this handler and so has to call UpdateDependents itself.
        UpdateDependents();
        settings_.Setup().Write(SetupKeys::Sound, on);
    });
    connect(update_check_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        UpdateDependents();
        settings_.Setup().Write(SetupKeys::Update, on);
    });
    for (QRadioButton* clip : {Clip_1_, Clip_2_}) {
        connect(clip, &QRadioButton::toggled, this, [this](bool on) {
            // A switch between the two fires toggled for both buttons; taking just the one turned
            // on gives a single write. The key holds true for Accuracy and false for Speed.
            if (on && !filling_)
                settings_.Setup().Write(SetupKeys::ClipMode, Clip_1_->isChecked());
        });
    }
    connect(grpPriority_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // The button being left reports too, with on false; its id must not be stored.
        if (on && !filling_)
            settings_.Setup().Write(SetupKeys::ThreadMode, id);
    });
    // activated comes from a user's pick and not from setCurrentIndex. When the menu changes the
    // list, the list therefore does not trigger the menu in return.
    connect(ComboBox1_, &QComboBox::activated, this, &PreferencesWindow::SetAfterDoneMenu);
    // No filling_ check is needed for these lists, because setCurrentIndex in Fill does not emit
    // activated.
    connect(ComboBox2_, &QComboBox::activated, this,
        [this](int index) { settings_.Setup().Write(SetupKeys::Snapshot_format, index); });
    connect(ComboBox3_, &QComboBox::activated, this,
        [this](int index) { settings_.Setup().Write(SetupKeys::Autoupdate, index); });
    connect(Simultaneous_, &QComboBox::activated, this,
        [this](int index) { settings_.Setup().Write(SetupKeys::SimultaneousConversions, index); });

    connect(YCLButton1_, &QToolButton::clicked, this, &PreferencesWindow::ChooseSnapshotFolder);
    connect(bsSkinButton4_, &QPushButton::clicked, this,
        [this] { OpenWithDesktop(this, QUrl::fromLocalFile(Edit2_->text())); });
    connect(bsSkinButton1_, &QPushButton::clicked, this, [this] { Edit4_->setText(QStringLiteral("0")); });
    connect(YCLButton2_, &QToolButton::clicked, this, &PreferencesWindow::ChooseSoundFile);
    connect(Button_now_, &QPushButton::clicked, this, [this] {
        // Without an update check set, the click does nothing.
        if (update_)
            update_->Run(true, this);
    });
    connect(DefaultButton_, &QPushButton::clicked, this, &PreferencesWindow::RestoreDefaults);
    connect(Button_OK_, &QPushButton::clicked, this, &QDialog::accept);
    // Goes to CancelChanges, as the changes are already stored and have to be undone.
    connect(button_cancel_, &QPushButton::clicked, this, &PreferencesWindow::CancelChanges);
}

// Ties the list to the menu in one direction, menu to list; SetAfterDoneMenu is the other. A null
// entry leaves that choice without a menu action.
void PreferencesWindow::MirrorAfterDone(const std::array<QAction*, 6>& items)
{
    for (int i = 0; i < 6; ++i) {
        afterDoneItems_[size_t(i)] = items[size_t(i)];
        if (!items[size_t(i)])
            continue;
        // A choice made in the menu shows here too.
        connect(items[size_t(i)], &QAction::toggled, this, [this, i](bool on) {
            // An action being turned off does not tell which one is chosen now, so it leaves the
            // list alone.
            if (on)
                ComboBox1_->setCurrentIndex(i);
        });
        // toggled reports changes only, so an action that is already checked has to be read once
        // here.
        if (items[size_t(i)]->isChecked())
            ComboBox1_->setCurrentIndex(i);
    }
}

void PreferencesWindow::SetUpdateCheck(TUpdateCheck* check)
{
    update_ = check;
    // With Button_now_ as its context, the connection ends when the button is destroyed. The
    // button stays disabled while a check is running, so a second one cannot be started from here.
    if (check)
        connect(check, &TUpdateCheck::busyChanged, Button_now_, [this](bool busy) { Button_now_->setEnabled(!busy); });
}

// Uses trigger() and not setChecked(), so that whatever is connected to the action's triggered
// signal runs as after a click in the menu. An action already checked is skipped, since triggering
// it could switch it off. An index outside 0 to 5, or one without an action, has no effect.
void PreferencesWindow::SetAfterDoneMenu(int index)
{
    QAction* item = index >= 0 && index < 6 ? afterDoneItems_[size_t(index)].data() : nullptr;
    if (item && !item->isChecked())
        item->trigger();
}

int PreferencesWindow::AfterDone() const { return ComboBox1_->currentIndex(); }
// checkedId() is -1 when no button is checked; that becomes 0, "Idle", so the result is always a
// usable index.
int PreferencesWindow::ThreadPriority() const { return qMax(0, grpPriority_->checkedId()); }
QString PreferencesWindow::SnapshotFolder() const { return Edit2_->text(); }
int PreferencesWindow::SnapshotFormat() const { return ComboBox2_->currentIndex(); }
QString PreferencesWindow::SoundFile() const { return Edit3_->text(); }
bool PreferencesWindow::SoundOn() const { return Sound_complete_->isChecked(); }
bool PreferencesWindow::ClipAccuracy() const { return Clip_1_->isChecked(); }
bool PreferencesWindow::AutoUpdate() const { return update_check_->isChecked(); }
int PreferencesWindow::UpdateInterval() const { return ComboBox3_->currentIndex(); }

int PreferencesWindow::SnapshotCount() const
{
    // Empty or unreadable text counts as 0, and a fraction is rounded: "2.5" gives 3.
    return int(std::lround(Edit4_->text().toDouble()));
}

void PreferencesWindow::SetSnapshotCount(int count)
{
    // A new number is also stored, through textChanged; the same number again emits nothing and
    // writes nothing.
    Edit4_->setText(QString::number(count));
}

// Collects the choices that CancelChanges can bring back. The snapshot count is not among them, so
// cancelling does not undo "Zero".
PreferencesWindow::TValues PreferencesWindow::Shown() const
{
    TValues v;
    v.afterDone = AfterDone();
    v.priority = ThreadPriority();
    v.snapshotFolder = SnapshotFolder();
    v.snapshotFormat = SnapshotFormat();
    v.soundFile = SoundFile();
    v.soundOn = SoundOn();
    v.accuracy = ClipAccuracy();
    v.autoUpdate = AutoUpdate();
    v.interval = UpdateInterval();
    v.simultaneous = Simultaneous_->currentIndex();
    return v;
}

// Shows v and stores it in two steps: the controls are set with the handlers silenced, then the
// keys are written in one edit. writeCount is true just for the constructor's call; Default and
// Cancel leave the stored count as it is.
void PreferencesWindow::Fill(const TValues& v, bool writeCount)
{
    filling_ = true;
    ComboBox1_->setCurrentIndex(v.afterDone);
    // button() returns null for an unknown id, so v.priority must lie in 0 to 5. ListIndex in the
    // constructor and ThreadPriority in Shown keep to that range.
    grpPriority_->button(v.priority)->setChecked(true);
    Edit2_->setText(v.snapshotFolder);
    Edit2_->setCursorPosition(0);
    ComboBox2_->setCurrentIndex(v.snapshotFormat);
    Edit3_->setText(v.soundFile);
    Edit3_->setCursorPosition(0);
    Sound_complete_->setChecked(v.soundOn);
    (v.accuracy ? Clip_1_ : Clip_2_)->setChecked(true);
    update_check_->setChecked(v.autoUpdate);
    ComboBox3_->setCurrentIndex(v.interval);
    Simultaneous_->setCurrentIndex(v.simultaneous);
    // Must be off again before control returns to the user, or later changes would not be stored.
    filling_ = false;

    // The check box handlers returned early during filling, so the dependent controls still have
    // their old state.
    UpdateDependents();
    // One open-write-close for every write-through control; the lists keep their keys.
    const int count = SnapshotCount();
    // The after-done choice has no key in this edit; callers that change it pass it on with
    // SetAfterDoneMenu.
    settings_.Setup().Edit([&](TIniEditor& e) {
        e.SetString(SetupKeys::Snapshot.section, SetupKeys::Snapshot.key, v.snapshotFolder);
        e.SetString(SetupKeys::SoundFile.section, SetupKeys::SoundFile.key, v.soundFile);
        if (writeCount)
            e.Set(SetupKeys::Snapshot_count, count);
        e.Set(SetupKeys::Sound, v.soundOn);
        e.Set(SetupKeys::ClipMode, v.accuracy);
        e.Set(SetupKeys::ThreadMode, v.priority);
        e.Set(SetupKeys::Update, v.autoUpdate);
        e.Set(SetupKeys::SimultaneousConversions, v.simultaneous);
    });
}

// The sound file box and its button follow the sound check box, and the interval list follows the
// update check box. Every change of these check boxes, by handler or by Fill, has to end here.
void PreferencesWindow::UpdateDependents()
{
    Edit3_->setEnabled(Sound_complete_->isChecked());
    YCLButton2_->setEnabled(Sound_complete_->isChecked());
    ComboBox3_->setEnabled(update_check_->isChecked());
}

void PreferencesWindow::RestoreDefaults()
{
    // The initial values of TValues serve as the defaults; just the two paths have to be asked
    // from settings_.
    TValues v;
    v.snapshotFolder = settings_.DefaultPath(TPathDefault::SnapshotFolder);
    v.soundFile = settings_.DefaultPath(TPathDefault::CompleteSound);
    Fill(v, false);
    // The menu follows, so that what is shown here is what happens after a batch.
    SetAfterDoneMenu(v.afterDone);
}

// Every change was stored when it was made, so cancelling means writing the values of saved_ back
// over them. This is the common path for the Cancel button and Escape.
void PreferencesWindow::CancelChanges()
{
    Fill(saved_, false);
    // The lists too: the snapshot writer and the update schedule read their keys, not the window.
    settings_.Setup().Edit([&](TIniEditor& e) {
        e.Set(SetupKeys::Snapshot_format, saved_.snapshotFormat);
        e.Set(SetupKeys::Autoupdate, saved_.interval);
    });
    // Fill sets the list without telling the menu, so the action has to be switched back
    // separately.
    SetAfterDoneMenu(saved_.afterDone);
    // done() and not reject(): reject() is overridden to call this method, and the two would call
    // each other without end.
    done(QDialog::Rejected);
}

// Escape arrives here and not at the Cancel button, and must undo the changes just the same.
void PreferencesWindow::reject()
{
    CancelChanges();
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Taking saved_ again then would make changes of the current session the state that
    // Cancel returns to.
    if (event->spontaneous())
        return;
    // The menu decides: the list is matched to the checked action before Shown() reads it, so that
    // saved_ holds the choice really in force.
    for (int i = 0; i < 6; ++i)
        if (afterDoneItems_[size_t(i)] && afterDoneItems_[size_t(i)]->isChecked())
            ComboBox1_->setCurrentIndex(i);
    // Taken at each opening, so values accepted with OK become the ones a later Cancel returns to.
    saved_ = Shown();
}

void PreferencesWindow::ChooseSnapshotFolder()
{
    // The chooser starts at the default folder, not at the one now shown. Setting the text is
    // enough to store the choice, and an empty result keeps the old folder.
    const QString folder = chooseFolder_(this, settings_.DefaultPath(TPathDefault::SnapshotFolder));
    if (!folder.isEmpty())
        Edit2_->setText(folder);
}

void PreferencesWindow::ChooseSoundFile()
{
    // Starts in the folder of the present sound file. As with the folder, the textChanged handler
    // stores the new path, and cancelling changes nothing.
    const QString file = chooseFile_(this, QFileInfo(Edit3_->text()).absolutePath(), QStringLiteral("Wave File *.wav (*.wav)"));
    if (!file.isEmpty())
        Edit3_->setText(file);
}
