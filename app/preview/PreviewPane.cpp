// PreviewPane: hand-over from the list, the buttons, the position slider with its bounded wait
// after a seek, volume and mute, snapshots, and the player's three events.
#include "PreviewPane.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include "Artwork.h"
#include "Bitmap.h"
#include "CustomPlayer.h"
#include "MessageBoxes.h"
#include "SettingKeys.h"
#include "SnapshotWriter.h"
#include "StreamList.h"
#include "TaskListRules.h"
#include "VideoSurfaceWidget.h"

namespace {

const char* const SnapshotNotSaved = "Can not found specified folder, picture has not been saved.";
const char* const ZeroTime = "00:00:00.000";

// Counted in the player's position units. A fifth of it, 1000000, is also the distance at which
// PlayerPosition takes a step as having arrived.
constexpr std::int64_t KeyStep = 5000000;  // what an arrow key moves the position by

// A click on the position slider goes where it points, as in every media player; otherwise the
// slider looks and acts as the program's others do.
class PointingSliderStyle final : public QProxyStyle {
public:
    PointingSliderStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returned) const override
    {
        // With this hint QSlider puts the handle under the pointer and starts a drag at once, so a
        // click beside the handle arrives as a press followed by a release.
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The time as text, and for screen readers as the label's description: its name says which time.
void ShowTime(QLabel& label, const QString& text)
{
    label.setText(text);
    label.setAccessibleDescription(text);
}

// One text serves as both tooltip and accessible name, since the button shows only an icon. The
// parent owns the button.
QToolButton* PaneButton(QWidget* parent, const char* name, const char* accessible, Artwork::TIcon icon,
    const QRect& geometry)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(accessible));
    button->setToolTip(QString::fromLatin1(accessible));
    button->setIcon(Artwork::Icon(icon, 18));
    button->setIconSize(QSize(18, 18));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Panel and player are held by reference and must outlive the pane. The controls are built before
// they are connected, so the starting values set in BuildControls, such as the full volume, do not
// reach the player.
PreviewPane::PreviewPane(VideoSurfaceWidget& panel, QWidget& controlsArea, TCustomPlayer& player, TSettings settings,
    ReportFunction report, QObject* parent)
    : QObject(parent), panel_(panel), player_(player), settings_(std::move(settings)), report_(std::move(report)),
      router_(player, *this)
{
    panel_.SetPlayer(&player_);
    BuildControls(controlsArea);
    ConnectControls();
}

// The player is stopped with waiting before the surface is detached, and the panel then drops its
// pointer, because both objects go on existing after the pane.
PreviewPane::~PreviewPane()
{
    player_.Stop(true);
    player_.DetachSurface(&panel_);
    panel_.SetPlayer(nullptr);
}

// All widgets are children of area, which owns them, and are placed at fixed coordinates.
void PreviewPane::BuildControls(QWidget& area)
{
    hint_ = new QLabel(QStringLiteral("Select a file in the list\nto preview it here."), &area);
    hint_->setObjectName(QStringLiteral("PreviewHint"));
    hint_->setProperty("role", QStringLiteral("hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setGeometry(0, 144, area.width(), 36);

    position_ = new QSlider(Qt::Horizontal, &area);
    position_->setObjectName(QStringLiteral("bsSkinSlider2"));
    position_->setAccessibleName(QStringLiteral("Position"));
    position_->setRange(0, PositionSliderMaximum);
    position_->setPageStep(PositionSliderMaximum / 10);
    position_->setTracking(true);
    // The handle travels PositionSliderMaximum * 0.89 pixels, so the played bar ends under it.
    position_->setGeometry(14, 12, 252, 18);
    position_->setEnabled(false);
    auto* pointing = new PointingSliderStyle;
    // QWidget::setStyle does not take ownership, so the slider is made the parent to have the
    // style deleted with it.
    pointing->setParent(position_);
    position_->setStyle(pointing);
    position_->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter see the arrow keys before the slider applies its own single steps.
    position_->installEventFilter(this);
    playBar_ = new QWidget(position_);
    playBar_->setObjectName(QStringLiteral("PLAY_BAR"));
    // The bar lies on top of the slider; without this it would catch clicks meant for the slider.
    playBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Five pixels high and centred: (18 - 5) / 2 puts it at y = 6.
    playBar_->setGeometry(0, (position_->height() - 5) / 2, 1, 5);

    currentTime_ = new QLabel(&area);
    currentTime_->setObjectName(QStringLiteral("Label8"));
    currentTime_->setAccessibleName(QStringLiteral("Current time"));
    ShowTime(*currentTime_, QString::fromLatin1(ZeroTime));
    currentTime_->setGeometry(14, 34, 120, 18);
    totalTime_ = new QLabel(&area);
    totalTime_->setObjectName(QStringLiteral("Label7"));
    totalTime_->setAccessibleName(QStringLiteral("Total time"));
    ShowTime(*totalTime_, QString::fromLatin1(ZeroTime));
    totalTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalTime_->setGeometry(146, 34, 120, 18);

    using Artwork::TIcon;
    play_ = PaneButton(&area, "YCLButton_play", "Play", TIcon::Play, QRect(14, 62, 40, 32));
    pause_ = PaneButton(&area, "YCLButton_pause", "Pause", TIcon::Pause, QRect(58, 62, 40, 32));
    stop_ = PaneButton(&area, "YCLButton_stop", "Stop", TIcon::Stop, QRect(102, 62, 40, 32));
    shot_ = PaneButton(&area, "YCLButton_shot", "Snapshot", TIcon::Snapshot, QRect(182, 62, 40, 32));
    openFolder_ = PaneButton(&area, "YCLButton_open", "Open snapshot folder", TIcon::Folder, QRect(226, 62, 40, 32));

    // The two sound buttons share one place, and SetMuted shows exactly one of them at a time.
    soundOn_ = PaneButton(&area, "SOUND_ON", "Mute", TIcon::Sound, QRect(14, 110, 32, 26));
    soundOff_ = PaneButton(&area, "SOUND_OFF", "Mute", TIcon::Muted, QRect(14, 110, 32, 26));
    // One switch for assistive tools: "Mute", pressed while muted.
    soundOn_->setCheckable(true);
    soundOff_->setCheckable(true);
    soundOff_->setChecked(true);
    soundOff_->hide();
    volume_ = new QSlider(Qt::Horizontal, &area);
    volume_->setObjectName(QStringLiteral("SOUND_VOL"));
    volume_->setAccessibleName(QStringLiteral("Volume"));
    volume_->setRange(0, VolumeMaximum);
    volume_->setPageStep(16);
    volume_->setValue(VolumeMaximum);
    volume_->setGeometry(54, 114, 140, 18);
    volume_->setFocusPolicy(Qt::StrongFocus);
    volume_->setEnabled(false);

    SetButtons(TPreviewMoment::NoFile);
}

// Builds both submenus from the streams of the file now open, with the current ones checked. With
// no open file both stay empty and grey.
void PreviewPane::FillTrackMenu(QMenu& menu)
{
    menu.clear();
    // QMenu::clear() removes the submenus' entries but leaves the submenu objects alive as
    // children, so on a reused menu they would pile up.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete old;
    std::vector<TStreamEntry> streams;
    // The probe is used only inside the callback; the entries are collected in streams so that the
    // rest can work without it.
    player_.WithProbe([&](TAVProbe& probe) {
        if (probe.Context())
            streams = ListStreams(*probe.Context());
    });
    const int audio = player_.AudioStreamIndex();
    const int subtitle = player_.SubtitleStreamIndex();
    QMenu* sound = menu.addMenu(QStringLiteral("Audio Track"));
    sound->setObjectName(QStringLiteral("AudioTrackMenu"));
    QMenu* subtitles = menu.addMenu(QStringLiteral("Subtitles"));
    subtitles->setObjectName(QStringLiteral("SubtitleMenu"));
    auto add = [this](QMenu* to, const QString& text, int index, bool current, bool forAudio) {
        QAction* action = to->addAction(text);
        action->setCheckable(true);
        action->setChecked(current);
        action->setData(index);
        // -2 is passed for the kind that was not clicked, because -1 already has a meaning: the
        // "None" entry of the subtitles.
        connect(action, &QAction::triggered, this, [this, index, forAudio] {
            player_.SwitchStreams(forAudio ? index : -2, forAudio ? -2 : index);
        });
    };
    // Subtitles are drawn on pictures only.
    const bool pictures = player_.VideoStreamIndex() >= 0;
    if (pictures)
        add(subtitles, QStringLiteral("None"), -1, subtitle < 0, false);
    for (const TStreamEntry& s : streams) {
        const QString text = QString::fromStdString(StreamEntryText(s));
        if (s.Kind == TStreamKind::Audio)
            add(sound, text, s.Index, s.Index == audio, true);
        else if (s.Kind == TStreamKind::Subtitle && pictures)
            add(subtitles, text, s.Index, s.Index == subtitle, false);
    }
    sound->setEnabled(!sound->isEmpty());
    // "None" is itself an entry, so one subtitle stream gives two actions and enables the menu,
    // while "None" alone leaves it grey.
    subtitles->setEnabled(subtitles->actions().size() > 1);
}

void PreviewPane::ConnectControls()
{
    panel_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&panel_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A menu on the stack is enough: exec() returns only after the menu has closed, and a
        // chosen action has triggered by then.
        QMenu menu(&panel_);
        FillTrackMenu(menu);
        menu.exec(panel_.mapToGlobal(at));
    });
    connect(play_, &QToolButton::clicked, this, &PreviewPane::Play);
    connect(pause_, &QToolButton::clicked, this, &PreviewPane::Pause);
    connect(stop_, &QToolButton::clicked, this, &PreviewPane::Stop);
    connect(shot_, &QToolButton::clicked, this, &PreviewPane::TakeSnapshot);
    connect(openFolder_, &QToolButton::clicked, this, &PreviewPane::OpenSnapshotFolder);
    connect(position_, &QSlider::sliderPressed, this, &PreviewPane::SliderPressed);
    connect(position_, &QSlider::valueChanged, this, &PreviewPane::SliderChanged);
    connect(position_, &QSlider::sliderReleased, this, &PreviewPane::SliderReleased);
    // This signal comes before the slider's value changes, which is why SliderStepped reads
    // sliderPosition() and not value().
    connect(position_, &QSlider::actionTriggered, this, &PreviewPane::SliderStepped);
    connect(volume_, &QSlider::valueChanged, this, [this](int value) { player_.SetAudioVolume(value); });
    connect(soundOn_, &QToolButton::clicked, this, [this] { SetMuted(true); });
    connect(soundOff_, &QToolButton::clicked, this, [this] { SetMuted(false); });
}

// Sets just the four buttons that depend on the playback moment; the folder and sound buttons are
// left alone.
void PreviewPane::SetButtons(TPreviewMoment moment)
{
    const TPreviewButtons buttons = PreviewButtonsFor(moment);
    play_->setEnabled(buttons.play);
    pause_->setEnabled(buttons.pause);
    stop_->setEnabled(buttons.stop);
    shot_->setEnabled(buttons.shot);
}

void PreviewPane::ResetPosition()
{
    position_->setValue(0);
    // Needed besides setValue(0), which emits no valueChanged when the slider already stands at 0
    // and would then leave the bar as it was.
    playBar_->resize(1, playBar_->height());
}

void PreviewPane::SetMuted(bool muted)
{
    // Read before the buttons are swapped, because hiding a focused widget takes its focus away.
    // The button that appears gets it back, so keyboard users can toggle again.
    const bool hadFocus = soundOn_->hasFocus() || soundOff_->hasFocus();
    // A click toggles a checkable button by itself, so both states are forced back: the visible
    // button alone tells whether sound is muted.
    soundOn_->setChecked(false);
    soundOff_->setChecked(true);
    soundOff_->setVisible(muted);
    soundOn_->setVisible(!muted);
    player_.SetMute(muted);
    if (hadFocus)
        (muted ? soundOff_ : soundOn_)->setFocus();
}

// Takes over the list's selection without opening the file; that waits for Play. An empty path
// stops playback and returns to the hint, and a repeated path changes nothing, so playback of the
// same file goes on.
void PreviewPane::SetPreviewFile(const QString& path)
{
    if (path.isEmpty()) {
        // All three must hold before the call is skipped: no path, slider off, Play off. Otherwise
        // something is still left to reset.
        if (previewPath_.isEmpty() && !position_->isEnabled() && !play_->isEnabled())
            return;  // the list says so after every repaint
        player_.Stop(false);
        previewPath_.clear();
        hint_->show();
        ResetPosition();
        SetButtons(TPreviewMoment::NoFile);
        position_->setEnabled(false);
        volume_->setEnabled(false);
        return;
    }
    if (path == previewPath_)
        return;
    // Without a report function an empty report is read, and the total time shows whatever that
    // yields.
    const QString report = report_ ? report_(path) : QString();
    ShowTime(*totalTime_, ReadReportTexts(report).TotalTimeText);
    previewPath_ = path;
    hint_->hide();
    player_.Stop(false);
    SetButtons(TPreviewMoment::FileSelected);
}

void PreviewPane::SetTotalTimeText(const QString& text)
{
    ShowTime(*totalTime_, text);
}

void PreviewPane::StopPlayer(bool wait)
{
    player_.Stop(wait);
}

// Opens the file or resumes it. The buttons change only on success; a failed Open beeps and leaves
// them as they were.
void PreviewPane::Play()
{
    if (previewPath_.isEmpty())
        return;
    const std::string file = previewPath_.toStdString();
    // The name alone is not enough: with both stream indexes negative nothing is open, so the same
    // file has to be opened again rather than resumed.
    if (player_.FileName() != file || (player_.VideoStreamIndex() < 0 && player_.AudioStreamIndex() < 0)) {
        player_.Stop(true);
        // Screen size and filters are cleared before Open, so settings left from an earlier use of
        // the player do not shape this preview.
        player_.SetScreenSize(0, 0);
        player_.VideoFilters.clear();
        if (!player_.Open(file, &panel_, false)) {
            QApplication::beep();
            return;
        }
    } else {
        player_.Resume();
    }
    position_->setEnabled(true);
    panel_.show();
    SetButtons(TPreviewMoment::Playing);
}

// The buttons are not touched here; they change when the player reports psPause.
void PreviewPane::Pause()
{
    player_.Pause();
}

// Slider, time and buttons are reset in PlayerState when the stop is reported.
void PreviewPane::Stop()
{
    player_.Stop(true);
}

void PreviewPane::PlayerFileOpened(std::int64_t duration, int, int, int&, int&)
{
    // A file without a length keeps the text its report gave ("N/A").
    if (duration >= 0)
        ShowTime(*totalTime_, PreviewTimeText(duration));
    // Kept even when negative or zero: the seeking methods and PlayerPosition test for a value
    // above 0 before they use it.
    previewDuration_ = duration;
    // The slider takes over the player's volume, not the other way round.
    volume_->setValue(player_.AudioVolume());
    volume_->setEnabled(true);
    position_->setValue(0);
    playBar_->resize(0, playBar_->height());
    position_->setEnabled(true);
    SetButtons(TPreviewMoment::FileSelected);
}

// Moves the slider and the time label along with playback. Without a known length neither is
// updated.
void PreviewPane::PlayerPosition(std::int64_t position)
{
    if (previewDuration_ <= 0)
        return;
    // While the user drags or a seek is pending the handle is left alone, or reports from the old
    // place would pull it back. Setting the value calls SliderChanged, which does not seek because
    // the slider is not down.
    if (!seeking_ && !position_->isSliderDown())
        position_->setValue(SliderForPosition(position, previewDuration_));
    ShowTime(*currentTime_, PreviewTimeText(position));
    // The place an arrow key asked for has been reached: the next step goes on from here.
    if (stepTarget_ >= 0 && std::llabs(position - stepTarget_) < KeyStep / 5)
        stepTarget_ = -1;
}

void PreviewPane::PlayerState(TPlayState state)
{
    switch (state) {
    case psPause:
    case psStep:
        SetButtons(TPreviewMoment::Paused);
        break;
    case psStop:
        // The stop of a playback that an Open has already replaced.
        if (player_.VideoStreamIndex() >= 0 || player_.AudioStreamIndex() >= 0)
            break;
        // Reached only when no stream is open, so the surface is cleared and position and time
        // return to zero.
        panel_.Clear();
        SetButtons(TPreviewMoment::Stopped);
        ShowTime(*currentTime_, QString::fromLatin1(ZeroTime));
        stepTarget_ = -1;
        position_->setEnabled(false);
        ResetPosition();
        break;
    case psEnd:
        // Ready to be played again from the start.
        player_.Seek(0, 0);
        // Holds the file at its start instead of letting it play again.
        player_.Pause();
        break;
    case psResume:
        // After the pause of a seek, which may be reported after the seek's end set the buttons.
        SetButtons(TPreviewMoment::Playing);
        break;
    // Play() has already set the buttons when it started the playback.
    case psPlay:
        break;
    }
}

void PreviewPane::SliderPressed()
{
    // A click beside the handle has already moved the slider to the place pointed at.
    if (previewDuration_ <= 0)
        return;
    // Only a player that was running is paused and marked for resuming; one the user had paused
    // stays paused after the release.
    if (!player_.IsPaused()) {
        player_.Pause();
        resumeAfterSeek_ = true;
    }
    seeking_ = true;
    stepTarget_ = -1;
    player_.Seek(0, PositionForSlider(position_->sliderPosition(), previewDuration_));
}

// Seeks without pausing and moves the handle at once. From 12000000, two quick steps forward ask
// for 17000000 and then 22000000, even if the player has not reached the first. A step back from
// 3000000 stops at 0.
void PreviewPane::StepPosition(int direction)
{
    if (previewDuration_ <= 0 || position_->isSliderDown())
        return;
    // From the place the last step asked for while the player has not got there yet, so that
    // quick presses add up.
    const std::int64_t from = stepTarget_ >= 0 ? stepTarget_ : std::max<std::int64_t>(player_.CurrentPosition(), 0);
    const std::int64_t target = std::clamp<std::int64_t>(from + direction * KeyStep, 0, previewDuration_);
    stepTarget_ = target;
    player_.Seek(0, target);
    position_->setValue(SliderForPosition(target, previewDuration_));
}

// Left and Down go back, Right and Up go forward. Returning true keeps the key from the slider,
// which would otherwise move as well. Other keys pass on, so Page Up or Home still work through
// SliderStepped.
bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == position_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            StepPosition(-1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Up:
            StepPosition(1);
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Runs for changes by the user and by the program alike. The played bar follows both, but only a
// held handle seeks, so the updates from PlayerPosition do not feed back into the player.
void PreviewPane::SliderChanged(int value)
{
    playBar_->resize(PlayBarWidth(value), playBar_->height());
    // A file without a length has no place to go to.
    if (position_->isSliderDown() && previewDuration_ > 0) {
        if (!player_.IsPaused()) {
            player_.Pause();
            resumeAfterSeek_ = true;
        }
        seeking_ = true;
        player_.Seek(0, PositionForSlider(value, previewDuration_));
    }
    position_->update();
}

void PreviewPane::SliderReleased()
{
    // seeking_ is set only with a length above 0, so the conversion below has a usable duration.
    if (!seeking_)
        return;
    // Taken before the seek, so that a changed label shows that a new position has been reported.
    // If the new place gives the same text, the loop runs its full 101 rounds of 10 ms.
    const QString shown = currentTime_->text();
    player_.Seek(0, PositionForSlider(position_->value(), previewDuration_));
    // Until the picture at the new place has been reported, about a second at most.
    for (int check = 0; check < 101 && currentTime_->text() == shown; ++check) {
        QThread::msleep(10);
        // The label can change only while events are handled, so without this call the loop would
        // always run to its end. Other handlers can run here too.
        QCoreApplication::processEvents();
    }
    if (resumeAfterSeek_) {
        player_.Resume();
        SetButtons(TPreviewMoment::Playing);
        resumeAfterSeek_ = false;
    }
    // Cleared last, so that positions reported during the wait do not move the handle.
    seeking_ = false;
}

void PreviewPane::SliderStepped(int action)
{
    // Keys and clicks beside the handle move the slider without a drag: they seek at once.
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || previewDuration_ <= 0)
        return;
    // Forgets an unfinished arrow step, so the next one starts from the player's own position.
    stepTarget_ = -1;
    player_.Seek(0, PositionForSlider(position_->sliderPosition(), previewDuration_));
}

// An empty result means no folder is set, which callers must check. A folder the user chose is
// returned even if it does not exist; the failure then shows when a snapshot is written.
QString PreviewPane::SnapshotFolder() const
{
    const QString folder = settings_.Read(SetupKeys::Snapshot);
    // The default folder is made on first use; a folder the user chose must exist.
    if (!folder.isEmpty() && folder == settings_.DefaultPath(TPathDefault::SnapshotFolder))
        QDir().mkpath(folder);
    return folder;
}

void PreviewPane::TakeSnapshot()
{
    const Bitmap picture = player_.GrabFrame();
    // With no picture to save, nothing is written and no message appears.
    if (picture.Empty())
        return;
    const TIniFile setup = settings_.Setup();
    const int format = setup.Read(SetupKeys::Snapshot_format);
    const QString folder = SnapshotFolder();
    const TSnapshotTarget target =
        SnapshotTargetFor(folder, QString::fromStdString(player_.FileName()), setup.Read(SetupKeys::Snapshot_count),
            format);
    // Covers the empty folder: the test below then stops before WriteSnapshot, which would
    // otherwise fill in the reason.
    std::string failure = "no snapshot folder";
    if (folder.isEmpty() || !WriteSnapshot(picture, target.path.toStdString(), format, failure)) {
        qWarning("Snapshot %s: %s", qUtf8Printable(target.path), failure.c_str());
        ShowWarning(panel_.window(), QString::fromLatin1(SnapshotNotSaved));
        return;
    }
    // Stored only after a successful write, so a failed attempt does not use up a number.
    setup.Write(SetupKeys::Snapshot_count, target.nextCount);
    emit snapshotSaved(target.path, target.nextCount);
}

void PreviewPane::OpenSnapshotFolder()
{
    // SnapshotFolder() creates the default folder if needed, so it can be opened before the first
    // snapshot is taken.
    const QString folder = SnapshotFolder();
    if (folder.isEmpty())
        QApplication::beep();
    else
        OpenWithDesktop(&panel_, QUrl::fromLocalFile(folder));
}
