// The controls of the profile settings and Save Profile As dialogs.
#include "ProfileSettingsDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "AccessibleComboBox.h"
#include "ProfileRules.h"

namespace {

// The parent must be the group the box is shown in, because AddRow creates the row's label in
// box->parentWidget().
QComboBox* NewBox(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // Wide enough for its longest item ("Keep original volume"): the dialog grows with it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Most boxes are built empty; room for nine characters keeps them from collapsing until they
    // are filled.
    box->setMinimumContentsLength(9);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Applies to the drop-down list alone, which may be wider than the box itself.
    box->view()->setMinimumWidth(170);
    return box;
}

// Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one of
// them. With that off, Enter presses a button only where a dialog calls setDefault, as
// SaveProfileDialog does for OK.
QPushButton* NewButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(84);
    button->setAutoDefault(false);
    return button;
}

// name: what a screen reader announces; both groups have a "Bit Rate:" and an "Encoder:".
void AddRow(QGridLayout* grid, const QString& label, const QString& name, QComboBox* box)
{
    // An empty QGridLayout already reports one row, so the first box lands in row 1 and each
    // further call takes the next row.
    const int row = grid->rowCount();
    auto* text = new QLabel(label, box->parentWidget());
    text->setBuddy(box);
    box->setAccessibleName(name);
    grid->addWidget(text, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(box, row, 1);
}

}  // namespace

ProfileSettingsDialog::ProfileSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_seting"));
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setWindowTitle(QStringLiteral("Profile settings"));
    setModal(true);
    AnnounceComboBoxesByName();

    auto* video = new QGroupBox(QStringLiteral("Video"), this);
    video->setObjectName(QStringLiteral("VideoGroup"));
    auto* videoGrid = new QGridLayout(video);
    videoGrid->setVerticalSpacing(14);
    videoGrid->setHorizontalSpacing(6);
    videoGrid->setContentsMargins(8, 12, 8, 8);
    // The boxes are created in the order they are shown, since Qt's Tab order follows creation
    // unless it is set.
    Video_size1 = NewBox("Video_size1", video);
    video_quality1 = NewBox("video_quality1", video);
    Video_Encoder = NewBox("Video_Encoder", video);
    Video_FrameRate = NewBox("Video_FrameRate", video);
    AspectRatio = NewBox("AspectRatio", video);
    Norm = NewBox("Norm", video);
    AddRow(videoGrid, QStringLiteral("Resolution:"), QStringLiteral("Resolution"), Video_size1);
    AddRow(videoGrid, QStringLiteral("Bit Rate:"), QStringLiteral("Video bit rate"), video_quality1);
    AddRow(videoGrid, QStringLiteral("Encoder:"), QStringLiteral("Video encoder"), Video_Encoder);
    AddRow(videoGrid, QStringLiteral("Frame Rate:"), QStringLiteral("Frame rate"), Video_FrameRate);
    AddRow(videoGrid, QStringLiteral("Aspect Ratio:"), QStringLiteral("Aspect ratio"), AspectRatio);
    AddRow(videoGrid, QStringLiteral("Norm:"), QStringLiteral("Norm"), Norm);
    // The norm box and its label stay hidden: the norm comes from the profile alone.
    Norm->hide();
    // Relies on Norm being the row added last and on running before the stretch below. Six rows
    // fill 1 to 6, rowCount is 7, and position (6, 0) is Norm's label. The stretch adds an empty
    // row, after which the same expression would find no item and crash on the null pointer.
    videoGrid->itemAtPosition(videoGrid->rowCount() - 1, 0)->widget()->hide();
    videoGrid->setRowStretch(videoGrid->rowCount(), 1);

    auto* audio = new QGroupBox(QStringLiteral("Audio"), this);
    audio->setObjectName(QStringLiteral("AudioGroup"));
    auto* audioGrid = new QGridLayout(audio);
    audioGrid->setVerticalSpacing(14);
    audioGrid->setHorizontalSpacing(6);
    audioGrid->setContentsMargins(8, 12, 8, 8);
    audio_quality1 = NewBox("audio_quality1", audio);
    Audio_SampleRate = NewBox("Audio_SampleRate", audio);
    Channels = NewBox("Channels", audio);
    Audio_Encoder = NewBox("Audio_Encoder", audio);
    Audio_Volume = NewBox("Audio_Volume", audio);
    AddRow(audioGrid, QStringLiteral("Bit Rate:"), QStringLiteral("Audio bit rate"), audio_quality1);
    AddRow(audioGrid, QStringLiteral("Sample Rate:"), QStringLiteral("Sample rate"), Audio_SampleRate);
    AddRow(audioGrid, QStringLiteral("Channels:"), QStringLiteral("Channels"), Channels);
    AddRow(audioGrid, QStringLiteral("Encoder:"), QStringLiteral("Audio encoder"), Audio_Encoder);
    AddRow(audioGrid, QStringLiteral("Volume:"), QStringLiteral("Volume"), Audio_Volume);
    audioGrid->setRowStretch(audioGrid->rowCount(), 1);

    // Aspect ratio and volume get their fixed lists here, as TEntryFill carries no items for them.
    AspectRatio->addItems({"Auto", "4:3", "16:9", "37:20", "47:20"});
    AspectRatio->setCurrentIndex(0);
    Audio_Volume->addItems({"Keep original volume", "255", "225", "200", "180", "150", "100", "50", "0"});
    Audio_Volume->setCurrentIndex(0);

    TracksGroup = new QGroupBox(QStringLiteral("Tracks"), this);
    TracksGroup->setObjectName(QStringLiteral("TracksGroup"));
    auto* tracksLayout = new QVBoxLayout(TracksGroup);
    tracksLayout->setContentsMargins(8, 12, 8, 8);
    TrackList = new QListWidget(TracksGroup);
    TrackList->setObjectName(QStringLiteral("TrackList"));
    TrackList->setAccessibleName(QStringLiteral("Audio and subtitle tracks kept"));
    TrackList->setMinimumHeight(72);
    BurnSubtitles = new QCheckBox(QStringLiteral("Burn subtitles into the picture:"), TracksGroup);
    BurnSubtitles->setObjectName(QStringLiteral("BurnSubtitles"));
    // Built without NewBox because its width rule differs: the size hint comes from 16 characters,
    // not from the items, so a long track title does not widen the dialog.
    BurnTrack = new QComboBox(TracksGroup);
    BurnTrack->setObjectName(QStringLiteral("BurnTrack"));
    BurnTrack->setAccessibleName(QStringLiteral("Subtitle to burn"));
    BurnTrack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    BurnTrack->setMinimumContentsLength(16);
    BurnTrack->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    TrackList->setMinimumWidth(220);
    tracksLayout->addWidget(TrackList, 1);
    tracksLayout->addWidget(BurnSubtitles);
    tracksLayout->addWidget(BurnTrack);

    SaveAsButton = NewButton(QStringLiteral("Save as"), "SaveAsButton", this);
    DefaultButton = NewButton(QStringLiteral("Default"), "DefaultButton", this);
    OkButton = NewButton(QStringLiteral("OK"), "OkButton", this);
    CancelButton = NewButton(QStringLiteral("Cancel"), "CancelButton", this);
    // Only OK is connected here. Save as, Default and Cancel do nothing until TProfileController
    // connects them, while Escape still rejects the dialog through QDialog.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* groups = new QHBoxLayout;
    groups->addWidget(video);
    groups->addWidget(audio, 1);
    // Beside the settings: the window stays low enough for small screens.
    groups->addWidget(TracksGroup, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SaveAsButton);
    buttons->addWidget(DefaultButton);
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);
    // The usual size, or larger where the boxes' texts need it.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    resize(482, 332);
}

// Built by hand, so a new settings box has to be added here too. Norm is included although it is
// hidden; BurnTrack is not, so a loop over this list leaves the Tracks group alone.
QList<QComboBox*> ProfileSettingsDialog::Boxes() const
{
    return {Video_size1, video_quality1, Video_Encoder, Video_FrameRate, AspectRatio, Norm,
            audio_quality1, Audio_SampleRate, Channels, Audio_Encoder, Audio_Volume};
}

// The order matters: slots connected directly to activated run inside the emit, so sizeHint
// afterwards counts the items they put in. expandedTo takes the larger value in each direction and
// never shrinks the window: 482x332 with a hint of 530x300 becomes 530x332.
void ProfileSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    emit activated();
    // The boxes were filled for this entry: room for their longest texts.
    resize(size().expandedTo(sizeHint()));
}

SaveProfileDialog::SaveProfileDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_SavePro"));
    setWindowTitle(QStringLiteral("Save Profile As"));
    setModal(true);
    auto* label = new QLabel(QStringLiteral("Please enter the name:"), this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    label->setBuddy(NameEdit);
    NameProblem = new QLabel(this);
    NameProblem->setObjectName(QStringLiteral("NameProblem"));
    NameProblem->setWordWrap(true);
    NameProblem->hide();
    // Any edit removes the message, as it spoke of the earlier text. The new text is not judged
    // until OK is pressed.
    connect(NameEdit, &QLineEdit::textChanged, this, [this] { ShowNameProblem({}); });
    OkButton = NewButton(QStringLiteral("OK"), "OkButton", this);
    CancelButton = NewButton(QStringLiteral("Cancel"), "CancelButton", this);
    // NewButton switched auto-default off, so without this line Enter in the name field would not
    // press OK.
    OkButton->setDefault(true);
    // accept is virtual, so this connection reaches the override below and its name check. Cancel
    // goes to reject and skips the check.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(label);
    layout->addWidget(NameEdit);
    layout->addWidget(NameProblem);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // A starting size only: ShowNameProblem fixes a greater height when a message needs it.
    setFixedSize(340, 145);
}

// Returning without QDialog::accept keeps the dialog open with the typed name intact. The message
// is set before the focus moves back, so the field already carries its description when a screen
// reader arrives there.
void SaveProfileDialog::accept()
{
    const QString problem = ProfileNameProblem(NameEdit->text());
    if (!problem.isEmpty()) {
        ShowNameProblem(problem);
        NameEdit->setFocus();
        return;
    }
    QDialog::accept();
}

// The dialog object can be shown again after a refused name; this drops the message left from last
// time. The text in NameEdit is not changed here.
void SaveProfileDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShowNameProblem({});
}

// An empty problem clears and hides the message. A message may raise the fixed height but never
// lowers it: at 145 with a hint of 170 the window grows to 170, and it stays there when the
// message goes or a shorter one follows.
void SaveProfileDialog::ShowNameProblem(const QString& problem)
{
    NameProblem->setText(problem);
    // Has to precede the size calculation below, because a layout leaves hidden widgets out of its
    // size hint.
    NameProblem->setVisible(!problem.isEmpty());
    // The label cannot take the focus, so the field carries the same text for screen readers; an
    // empty problem clears it.
    NameEdit->setAccessibleDescription(problem);
    // Room for the message under the name, however the desktop's font wraps it.
    if (!problem.isEmpty())
        setFixedSize(width(), std::max(height(), sizeHint().height()));
}
