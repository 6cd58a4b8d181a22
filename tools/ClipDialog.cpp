// The Clip dialog: markers, time boxes and the small player.
#include "ClipDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QToolButton>

#include <algorithm>

#include "ClipRules.h"
#include "CustomPlayer.h"
#include "ScreenFit.h"
#include "VideoSurfaceWidget.h"

namespace {

// A marker the user drags along the track; reports the pointer's movement.
class Marker : public QWidget {
public:
    // The callback gets the horizontal step since the previous mouse event, in pixels, not a
    // position and not the total of the drag.
    Marker(QWidget* parent, std::function<void(int)> dragged) : QWidget(parent), dragged_(std::move(dragged))
    {
        setFixedSize(7, 16);
        setCursor(Qt::SizeHorCursor);
        // A plain QWidget subclass paints its style sheet background only with this attribute;
        // without it the colour set in BuildControls would not show.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    // Global coordinates are needed because the callback moves this widget during the drag, which
    // would shift any local coordinate along with it.
    void mousePressEvent(QMouseEvent* event) override { lastX_ = int(event->globalPosition().x()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int x = int(event->globalPosition().x());
        dragged_(x - lastX_);
        // Taken over after every move, whatever the callback made of the step. Pressed at 500 and
        // moved to 504 and then 509, the marker reports 4 and then 5.
        lastX_ = x;
    }

private:
    std::function<void(int)> dragged_;
    int lastX_ = 0;
};

// The keyframes under the rail: one tick per track column that holds one.
class KeyframeTicks : public QWidget {
public:
    // The ticks widget covers the whole track, so it lets mouse events through instead of
    // swallowing them.
    explicit KeyframeTicks(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void SetColumns(std::vector<int> columns)
    {
        columns_ = std::move(columns);
        update();
    }
    const std::vector<int>& Columns() const { return columns_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Link));
        // Each column becomes a vertical line from y 15 down to the bottom row, clear of the rail,
        // which takes up y 9 to 12.
        for (const int x : columns_)
            painter.drawLine(x, 15, x, height() - 1);
    }

private:
    std::vector<int> columns_;
};

}  // namespace

// The player is held by reference and used again in the destructor, so it must outlive the dialog.
ClipDialog::ClipDialog(TCustomPlayer& player, QWidget* parent) : QDialog(parent), player_(player)
{
    setObjectName(QStringLiteral("TForm_clip"));
    setWindowTitle(QStringLiteral("Clip"));
    setFixedSize(440, 632);
    BuildControls();
    FitToScreen(this);
}

ClipDialog::~ClipDialog()
{
    // The reader goes first, because its thread uses members of this object. The surface is then
    // detached from the player while it still exists; as a child widget it is deleted only later,
    // by the base class destructor.
    StopKeyframeReader();
    player_.DetachSurface(display);
    display->SetPlayer(nullptr);
}

// Runs once, from the constructor. Every control has the dialog or one of its widgets as parent,
// so Qt deletes them and the raw pointers own nothing. Within Track the order of creation is also
// the stacking order: rail, ticks, selection bar, then the markers on top.
void ClipDialog::BuildControls()
{
    display = new VideoSurfaceWidget(this);
    display->setObjectName(QStringLiteral("display"));
    display->setGeometry(20, 12, 400, 300);

    Label_position = new QLabel(QStringLiteral("00:00:00.000 / 00:00:00.000"), this);
    Label_position->setObjectName(QStringLiteral("Label_position"));
    Label_position->setGeometry(20, 316, 250, 18);

    TrackBar_position = new QSlider(Qt::Horizontal, this);
    TrackBar_position->setObjectName(QStringLiteral("TrackBar_position"));
    TrackBar_position->setAccessibleName(QStringLiteral("Position"));
    TrackBar_position->setRange(0, clip::SliderMaximum);
    TrackBar_position->setGeometry(20, 336, 400, 20);
    TrackBar_position->setEnabled(false);
    Image_progress = new QWidget(TrackBar_position);
    Image_progress->setObjectName(QStringLiteral("Image_progress"));
    // The bar lies over the slider as its child, so without this it would catch clicks meant for
    // the slider.
    Image_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image_progress->setAutoFillBackground(true);
    Image_progress->setBackgroundRole(QPalette::Highlight);
    // Centres the 5 pixel bar: with the slider's height of 20 set above, y is 15 / 2 = 7. The
    // width starts at 0 and follows the slider's value.
    Image_progress->setGeometry(0, (TrackBar_position->height() - 5) / 2, 0, 5);
    connect(TrackBar_position, &QSlider::valueChanged, this,
        [this](int value) { Image_progress->resize(clip::PlayedBarWidth(value), Image_progress->height()); });
    // Playback is held during a drag and the release handler resumes it, but only if it was
    // running at the press. The dragging flag keeps PlayerPosition from pulling the handle away
    // from the user.
    connect(TrackBar_position, &QSlider::sliderPressed, this, [this] {
        playingBeforeDrag_ = player_.State() == psPlay || player_.State() == psResume;
        if (playingBeforeDrag_)
            player_.Pause();
        sliderDragging_ = true;
    });
    // Qt emits sliderMoved only for the user's drag, so the setValue calls in PlayerPosition move
    // the handle without causing a seek.
    connect(TrackBar_position, &QSlider::sliderMoved, this,
        [this](int value) { player_.Seek(0, clip::SliderPosition(value, duration_)); });
    connect(TrackBar_position, &QSlider::sliderReleased, this, [this] {
        const QString before = Label_position->text();
        player_.Seek(0, clip::SliderPosition(TrackBar_position->value(), duration_));
        // Waits for the seek to show, which is when PlayerPosition changes the label text. Events
        // must be processed here for that to happen in this thread. The limit is 100 rounds of 10
        // ms, about a second plus the time the events take; a seek that ends on the same text uses
        // all of it.
        for (int i = 0; i < 100 && Label_position->text() == before; ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        if (playingBeforeDrag_) {
            player_.Resume();
            // The buttons are set by hand because PlayerState does nothing for the playing states.
            Button_play->setEnabled(false);
            Button_playsel->setEnabled(false);
            Button_pause->setEnabled(true);
            Button_stop->setEnabled(true);
        }
        // Cleared only after the wait, so position reports that arrive during it leave the handle
        // where the user dropped it.
        sliderDragging_ = playingBeforeDrag_ = false;
    });

    Image_mute = new QToolButton(this);
    Image_mute->setObjectName(QStringLiteral("Image_mute"));
    Image_mute->setCheckable(true);
    Image_mute->setText(QStringLiteral("Mute"));
    Image_mute->setGeometry(280, 314, 54, 20);
    connect(Image_mute, &QToolButton::toggled, this, [this](bool muted) { player_.SetMute(muted); });
    TrackBar_volume = new QSlider(Qt::Horizontal, this);
    TrackBar_volume->setObjectName(QStringLiteral("TrackBar_volume"));
    TrackBar_volume->setAccessibleName(QStringLiteral("Volume"));
    TrackBar_volume->setRange(0, 128);
    TrackBar_volume->setGeometry(340, 314, 80, 20);
    TrackBar_volume->setEnabled(false);
    connect(TrackBar_volume, &QSlider::valueChanged, this, [this](int value) { player_.SetAudioVolume(value); });

    auto* caption = new QLabel(QStringLiteral("Drag the markers to choose the part to convert:"), this);
    caption->setGeometry(20, 364, 400, 18);
    Track = new QWidget(this);
    Track->setObjectName(QStringLiteral("Track"));
    Track->setGeometry(0, 384, 440, 22);
    auto* rail = new QFrame(Track);
    rail->setGeometry(clip::TrackLeft, 9, clip::TrackPixels + 7, 4);
    rail->setStyleSheet(QStringLiteral("background: palette(mid);"));
    Keyframe_marks = new KeyframeTicks(Track);
    Keyframe_marks->setObjectName(QStringLiteral("Keyframe_marks"));
    // Same origin and size as Track, so tick columns and marker positions share one coordinate
    // system.
    Keyframe_marks->setGeometry(0, 0, 440, 22);
    Image_clip = new QFrame(Track);
    Image_clip->setObjectName(QStringLiteral("Image_clip"));
    Image_clip->setStyleSheet(QStringLiteral("background: palette(highlight);"));
    YCLButton_start = new Marker(Track, [this](int dx) { DragStartMarker(dx); });
    YCLButton_start->setObjectName(QStringLiteral("YCLButton_start"));
    YCLButoon_end = new Marker(Track, [this](int dx) { DragEndMarker(dx); });
    YCLButoon_end->setObjectName(QStringLiteral("YCLButoon_end"));
    for (QWidget* marker : {YCLButton_start, YCLButoon_end})
        marker->setStyleSheet(QStringLiteral("background: palette(button-text); border-radius: 2px;"));

    auto label = [this](const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 22);
        return l;
    };
    auto box = [this](const char* name, int x, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, 110, 22);
        return e;
    };
    auto button = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, w, 24);
        // Buttons in a QDialog are auto-default unless told otherwise, and Return in a time box
        // would then also click one of them. Here Return should only apply the typed time.
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("padding: 0px 2px;"));  // captions fit the narrow buttons
        return b;
    };
    label(QStringLiteral("Start:"), 20, 414, 40);
    Edit1 = box("Edit1", 60, 414);
    Edit1->setAccessibleName(QStringLiteral("Start time"));
    QPushButton* startOk = button("Button_startok", QStringLiteral("OK"), 174, 413, 36);
    startOk->setAccessibleName(QStringLiteral("Set start time"));
    label(QStringLiteral("End:"), 226, 414, 34);
    Edit2 = box("Edit2", 260, 414);
    Edit2->setAccessibleName(QStringLiteral("End time"));
    QPushButton* endOk = button("Button_endok", QStringLiteral("OK"), 374, 413, 36);
    endOk->setAccessibleName(QStringLiteral("Set end time"));
    label(QStringLiteral("Length:"), 20, 442, 50);
    Label_length = label(QStringLiteral("00:00:00.000"), 70, 442, 120);
    Label_length->setObjectName(QStringLiteral("Label_length"));
    QPushButton* reset = button("Button_reset", QStringLiteral("Reset"), 340, 441, 70);
    connect(startOk, &QPushButton::clicked, this, &ClipDialog::TypedStart);
    connect(endOk, &QPushButton::clicked, this, &ClipDialog::TypedEnd);
    connect(Edit1, &QLineEdit::returnPressed, this, &ClipDialog::TypedStart);
    connect(Edit2, &QLineEdit::returnPressed, this, &ClipDialog::TypedEnd);
    connect(reset, &QPushButton::clicked, this, &ClipDialog::Reset);

    Button_play = button("Button_play", QStringLiteral("Play"), 20, 476, 62);
    Button_pause = button("Button_pause", QStringLiteral("Pause"), 86, 476, 62);
    Button_stop = button("Button_stop", QStringLiteral("Stop"), 152, 476, 62);
    Button_playsel = button("Button_playsel", QStringLiteral("Play Selection"), 218, 476, 112);
    Button_setstart = button("Button_setstart", QStringLiteral("Set Start Here"), 20, 506, 110);
    Button_setend = button("Button_setend", QStringLiteral("Set End Here"), 134, 506, 110);
    connect(Button_play, &QPushButton::clicked, this, &ClipDialog::Play);
    connect(Button_playsel, &QPushButton::clicked, this, &ClipDialog::PlaySelection);
    connect(Button_pause, &QPushButton::clicked, this, [this] { player_.Pause(); });
    // The psStop case in PlayerState handles the other buttons and the slider but not these two,
    // so they are switched off here. PlayerPosition enables them again once playback moves past
    // zero.
    connect(Button_stop, &QPushButton::clicked, this, [this] {
        player_.Stop(true);
        Button_setstart->setEnabled(false);
        Button_setend->setEnabled(false);
    });
    connect(Button_setstart, &QPushButton::clicked, this, &ClipDialog::SetStartHere);
    connect(Button_setend, &QPushButton::clicked, this, &ClipDialog::SetEndHere);

    Check_keepquality = new QCheckBox(QStringLiteral("Keep original quality (no re-encoding)"), this);
    Check_keepquality->setObjectName(QStringLiteral("Check_keepquality"));
    Check_keepquality->setGeometry(20, 538, 400, 22);
    connect(Check_keepquality, &QCheckBox::toggled, this, &ClipDialog::KeepQualityToggled);
    Label_cut = new QLabel(this);
    Label_cut->setObjectName(QStringLiteral("Label_cut"));
    Label_cut->setWordWrap(true);
    Label_cut->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_cut->setGeometry(40, 560, 380, 34);

    QPushButton* ok = button("Button_OK", QStringLiteral("OK"), 268, 600, 72);
    QPushButton* cancel = button("Button_cancel", QStringLiteral("Cancel"), 348, 600, 72);
    // Both buttons end in done(), which decides by the result whether the entry keeps its new
    // values.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the marker's centre as PlaceMarkers stored it, not the widget's own x, which is three
// pixels less.
int ClipDialog::StartX() const
{
    return YCLButton_start->property("trackX").toInt();
}

int ClipDialog::EndX() const
{
    return YCLButoon_end->property("trackX").toInt();
}

// Reuses the player when it already holds the entry's file with a video or audio stream, and
// otherwise stops it and opens the file again. It reads entry_ unchecked, so Activate must have
// run before.
bool ClipDialog::EnsureOpen(bool paused)
{
    if (player_.FileName() == entry_->FilePath.toStdString() &&
        (player_.VideoStreamIndex() >= 0 || player_.AudioStreamIndex() >= 0))
        return true;
    player_.Stop(true);
    player_.SetScreenSize(0, 0);
    return player_.Open(entry_->FilePath.toStdString(), display, paused);
}

// Binds the dialog to an entry and opens its file paused. The entry is kept by pointer and written
// to while the user edits, so it must stay alive as long as the dialog works on it. On a failed
// open it returns false before markers, times and keyframes are set up.
bool ClipDialog::Activate(TTree& entry)
{
    entry_ = &entry;
    // Saved before anything writes to the entry. ShowTimes below already stores times in it, even
    // for an entry without a clip, and done() needs these copies to undo that.
    savedStart_ = entry.ClipStart;
    savedEnd_ = entry.ClipEnd;
    savedKeepQuality_ = entry.KeepOriginalQuality;
    playSelection_ = false;
    duration_ = entry.Duration;  // until the player reports its own
    QApplication::setOverrideCursor(Qt::WaitCursor);
    display->SetPlayer(&player_);
    player_.Stop(true);
    player_.SetScreenSize(0, 0);
    const bool opened = player_.Open(entry.FilePath.toStdString(), display, true);
    // Restored before the result is checked, so that the override cursor is also taken back when
    // the open fails.
    QApplication::restoreOverrideCursor();
    if (!opened)
        return false;
    if (entry.ClipOn) {
        start_ = entry.ClipStart;
        end_ = entry.ClipEnd;
        const int startX = clip::MarkerX(start_, duration_);
        int endX = clip::MarkerX(end_, duration_);
        // Keeps the markers at least 6 pixels apart so both can be grasped: with the start at 100
        // and the end at 102, the end marker goes to 106. Only the drawing changes; start_ and
        // end_ keep the entry's exact times.
        if (endX < startX + 6)
            endX = startX + 6;
        PlaceMarkers(startX, endX);
    } else {
        PlaceMarkers(clip::TrackLeft, clip::TrackRight);
        start_ = clip::MarkerTime(clip::TrackLeft, duration_);
        end_ = clip::MarkerTime(clip::TrackRight, duration_);
    }
    ShowTimes();
    Button_setstart->setEnabled(false);
    Button_setend->setEnabled(false);
    UpdatePlaySelectionButton();

    // The mode belongs to the entry: a crop or effects entry cannot keep its packets.
    const QString blocker = clip::KeepQualityBlocker(entry);
    // Keeps setChecked from running KeepQualityToggled halfway through the setup. It is called
    // directly further down, which also covers the case where the box does not change and would
    // emit nothing.
    const QSignalBlocker quiet(Check_keepquality);
    Check_keepquality->setChecked(blocker.isEmpty() && entry.KeepOriginalQuality);
    // Must be settled before KeepQualityToggled runs, since that writes the choice to the entry
    // only while the box is enabled.
    Check_keepquality->setEnabled(blocker.isEmpty());
    Check_keepquality->setToolTip(blocker);
    // Keyframes of another file are dropped, but those of the same file are kept. With the path
    // cleared, a result still queued from the stopped reader no longer matches and KeyframesRead
    // ignores it.
    if (keyframesPath_ != entry.FilePath.toStdString()) {
        StopKeyframeReader();
        keyframes_ = TKeyframeIndex{};
        keyframesPath_.clear();
    }
    KeepQualityToggled(Check_keepquality->isChecked());
    // Set last, because ShowCutNote has just cleared the label for the unchecked box.
    if (!blocker.isEmpty())
        Label_cut->setText(blocker);
    return true;
}

void ClipDialog::KeepQualityToggled(bool on)
{
    // A blocked entry keeps its choice for when the crop or effects are gone; its job never copies.
    if (entry_ && Check_keepquality->isEnabled())
        entry_->KeepOriginalQuality = on;
    Keyframe_marks->setVisible(on);
    Label_cut->setVisible(on || !Check_keepquality->isEnabled());
    if (on)
        LoadKeyframes();
    ShowCutNote();
}

// Finds the keyframes in one of three ways: they are already here or on their way, they are in the
// cache, or a thread reads them. Cached and freshly read results both arrive through
// KeyframesRead.
void ClipDialog::LoadKeyframes()
{
    if (!entry_)
        return;
    const std::string path = entry_->FilePath.toStdString();
    if (keyframesPath_ == path)
        return;  // read, or being read
    StopKeyframeReader();
    // Recorded before the reading starts, so a second call for the same file returns early instead
    // of starting over.
    keyframesPath_ = path;
    keyframes_ = TKeyframeIndex{};
    TKeyframeIndex cached;
    if (TKeyframeCache::Instance().Find(path, cached)) {
        KeyframesRead(path, cached);
        return;
    }
    // StopKeyframeReader leaves the flag set, so it has to be reset before the new thread looks at
    // it.
    stopReading_ = false;
    // The path is captured by value because the thread outlives this call. The thread touches no
    // widget; its result goes back through the event queue.
    keyframeReader_ = QThread::create([this, path] {
        const TKeyframeIndex index = ReadKeyframes(path, &stopReading_);
        TKeyframeCache::Instance().Store(path, index);
        // Queued to the window's thread; dropped when the window is gone.
        QMetaObject::invokeMethod(this, [this, path, index] { KeyframesRead(path, index); }, Qt::QueuedConnection);
    });
    keyframeReader_->start(QThread::LowPriority);
}

// Blocks the caller until the thread has returned; deleting a QThread that still runs would crash.
// A reader that has finished is also kept until this call, and the wait then ends at once. A
// result it queued earlier can still arrive afterwards, which is why KeyframesRead compares paths.
void ClipDialog::StopKeyframeReader()
{
    if (!keyframeReader_)
        return;
    stopReading_ = true;
    keyframeReader_->wait();
    delete keyframeReader_;
    keyframeReader_ = nullptr;
}

void ClipDialog::KeyframesRead(const std::string& path, const TKeyframeIndex& index)
{
    if (path != keyframesPath_)
        return;  // another file was opened meanwhile
    if (index.stopped) {
        // With the path left in place, LoadKeyframes would take the file as read and never try
        // again.
        keyframesPath_.clear();  // read again when asked
        return;
    }
    keyframes_ = index;
    ShowCutNote();
}

// The cast relies on BuildControls creating Keyframe_marks as a KeyframeTicks.
std::vector<int> ClipDialog::KeyframeMarkXs() const
{
    return static_cast<const KeyframeTicks*>(Keyframe_marks)->Columns();
}

QString ClipDialog::CutNote() const
{
    return Label_cut->text();
}

// Brings ticks and note in line with the current state, testing in order: box unchecked, nothing
// read yet, reading failed, keyframes known. It is cheap to repeat and is called after changes of
// the times, the duration, the checkbox or the keyframes.
void ClipDialog::ShowCutNote()
{
    auto* ticks = static_cast<KeyframeTicks*>(Keyframe_marks);
    if (!Check_keepquality->isChecked()) {
        ticks->SetColumns({});
        Label_cut->clear();
        return;
    }
    // No times and no error is what a fresh TKeyframeIndex holds, so it counts as still being
    // read. This test must come before the one for ok, or the wait would be reported as a failure.
    if (keyframes_.times.empty() && keyframes_.error.empty()) {
        ticks->SetColumns({});
        Label_cut->setText(QStringLiteral("Reading the keyframes..."));
        return;
    }
    if (!keyframes_.ok) {
        ticks->SetColumns({});
        Label_cut->setText(QStringLiteral("Keyframes unknown: %1").arg(QString::fromStdString(keyframes_.error)));
        return;
    }
    // The ticks depend on the duration and the note on the start time, so a change of either has
    // to come through here.
    ticks->SetColumns(clip::KeyframeMarks(keyframes_.times, duration_));
    Label_cut->setText(clip::CutStartNote(keyframes_.times, SmartCutCodec(keyframes_.codec), start_));
}

// Moves markers and selection bar only; start_ and end_ are the caller's business. This keeps
// exact times from being rounded to pixels.
void ClipDialog::PlaceMarkers(int startX, int endX)
{
    YCLButton_start->move(startX - 3, 3);
    YCLButoon_end->move(endX - 3, 3);
    // The markers' x is their centre on the track; the widgets sit three pixels to the left.
    YCLButton_start->setProperty("trackX", startX);
    YCLButoon_end->setProperty("trackX", endX);
    // Fills the space between the markers. For 100 and 200 the bar starts at 103 and is 95 wide,
    // so it ends at column 197, where the end marker begins. Markers closer than 5 pixels would
    // give a negative width, hence the floor at 0.
    Image_clip->setGeometry(startX + 3, 8, std::max(0, endX - startX - 5), 6);
}

// Publishes start_ and end_ to the boxes, the length, the entry and the cut note, so callers set
// both first. Rewriting the boxes also replaces typed text that was not accepted.
void ClipDialog::ShowTimes()
{
    Edit1->setText(clip::TimeText(start_));
    Edit2->setText(clip::TimeText(end_));
    Label_length->setText(clip::TimeText(end_ - start_));
    if (entry_) {
        entry_->ClipStart = start_;
        entry_->ClipEnd = end_;
    }
    ShowCutNote();
}

// Playing a selection is offered unless the markers span the whole track. The test uses marker
// positions, not times, so PlaceMarkers has to come first.
void ClipDialog::UpdatePlaySelectionButton()
{
    const int startX = YCLButton_start->property("trackX").toInt();
    const int endX = YCLButoon_end->property("trackX").toInt();
    Button_playsel->setEnabled(!(startX <= clip::TrackLeft && endX >= clip::TrackRight));
}

// Only the start time is derived again from its marker. The end passes through as a position
// alone, so a typed end time keeps its precision.
void ClipDialog::DragStartMarker(int dx)
{
    const int endX = YCLButoon_end->property("trackX").toInt();
    const int startX = clip::DragStart(YCLButton_start->property("trackX").toInt(), endX, dx);
    PlaceMarkers(startX, endX);
    start_ = clip::MarkerTime(startX, duration_);
    ShowTimes();
    UpdatePlaySelectionButton();
}

// The mirror of DragStartMarker: end_ is recalculated and start_ stays exact.
void ClipDialog::DragEndMarker(int dx)
{
    const int startX = YCLButton_start->property("trackX").toInt();
    const int endX = clip::DragEnd(startX, YCLButoon_end->property("trackX").toInt(), dx);
    PlaceMarkers(startX, endX);
    end_ = clip::MarkerTime(endX, duration_);
    ShowTimes();
    UpdatePlaySelectionButton();
}

// Text that does not parse, or a time at or after the end, leaves start_ as it was, and ShowTimes
// puts the old value back in the box. With the end at ten seconds, both ten and twelve are
// refused.
void ClipDialog::TypedStart()
{
    const std::optional<qint64> time = clip::ParseTime(Edit1->text());
    if (time && *time < end_)
        start_ = *time;
    PlaceMarkers(clip::MarkerX(start_, duration_), YCLButoon_end->property("trackX").toInt());
    ShowTimes();
    UpdatePlaySelectionButton();
}

// Accepts only times after the start, which keeps the selection longer than zero.
void ClipDialog::TypedEnd()
{
    const std::optional<qint64> time = clip::ParseTime(Edit2->text());
    if (time && *time > start_)
        end_ = *time;
    PlaceMarkers(YCLButton_start->property("trackX").toInt(), clip::MarkerX(end_, duration_));
    ShowTimes();
    UpdatePlaySelectionButton();
}

void ClipDialog::SetStartHere()
{
    const qint64 position = player_.CurrentPosition();
    if (position >= end_)
        return;
    start_ = position;
    PlaceMarkers(clip::MarkerX(start_, duration_), YCLButoon_end->property("trackX").toInt());
    ShowTimes();
    // The player now stands on the start itself, where an end would give an empty selection.
    // PlayerPosition enables the button again once playback has passed the start.
    Button_setend->setEnabled(false);
    UpdatePlaySelectionButton();
}

void ClipDialog::SetEndHere()
{
    const qint64 position = player_.CurrentPosition();
    if (position <= start_)
        return;
    end_ = position;
    // Six pixels right of the time, as the end marker stands after the time it ends (never off the track).
    PlaceMarkers(YCLButton_start->property("trackX").toInt(),
        std::min(clip::MarkerX(end_, duration_) + 6, clip::TrackRight));
    ShowTimes();
    // The position now equals the end, so it cannot serve as a start until the player reports an
    // earlier one.
    Button_setstart->setEnabled(false);
    UpdatePlaySelectionButton();
}

void ClipDialog::Reset()
{
    PlaceMarkers(clip::TrackLeft, clip::TrackRight);
    start_ = 0;
    end_ = clip::MarkerTime(clip::TrackRight, duration_);
    ShowTimes();
    // The markers were just put at both ends of the track, the case in which
    // UpdatePlaySelectionButton disables it too.
    Button_playsel->setEnabled(false);
}

void ClipDialog::Play()
{
    // Plain playback runs on past the end marker, so a selection begun earlier is forgotten.
    playSelection_ = false;
    // Without a stream there is nothing to resume, so the file is opened again and starts
    // unpaused.
    if (player_.VideoStreamIndex() < 0 && player_.AudioStreamIndex() < 0) {
        if (!EnsureOpen(false))
            return;
    } else {
        player_.Resume();
    }
    // The psStop case disabled the slider, and PlayerState does not enable it again when playback
    // starts.
    TrackBar_position->setEnabled(true);
    display->show();
    Button_play->setEnabled(false);
    Button_pause->setEnabled(true);
    Button_stop->setEnabled(true);
}

void ClipDialog::PlaySelection()
{
    if (player_.VideoStreamIndex() < 0 && player_.AudioStreamIndex() < 0 && !EnsureOpen(false))
        return;
    // The order matters: the file has to be open before the seek, and the seek comes before Play
    // resumes.
    player_.Seek(0, start_, true);
    Play();
    // Set after Play, which clears it.
    playSelection_ = true;
}

void ClipDialog::PlayerFileOpened(std::int64_t duration, int, int, int&, int&)
{
    // Replaces the duration Activate took from the entry; slider, labels and ticks are calculated
    // from this one from now on.
    duration_ = duration;
    Label_position->setText(QStringLiteral("00:00:00.000 / ") + clip::TimeText(duration));
    TrackBar_volume->setValue(player_.AudioVolume());
    TrackBar_volume->setEnabled(true);
    TrackBar_position->setValue(0);
    TrackBar_position->setEnabled(true);
    Image_progress->resize(0, Image_progress->height());
    Button_play->setEnabled(true);
    Button_playsel->setEnabled(false);
    Button_pause->setEnabled(false);
    Button_stop->setEnabled(false);
    Button_setend->setEnabled(false);
    // Overrides the disabling above whenever the markers leave out part of the track.
    UpdatePlaySelectionButton();
    ShowCutNote();  // the marks follow the player's duration
}

// Runs for each position the player reports. It drives label and slider, ends a selection and
// decides which of the two "Here" buttons make sense.
void ClipDialog::PlayerPosition(std::int64_t position)
{
    // Without a known duration a position has no place on the slider.
    if (duration_ <= 0)
        return;
    Label_position->setText(clip::TimeText(position) + QStringLiteral(" / ") + clip::TimeText(duration_));
    if (!sliderDragging_)
        TrackBar_position->setValue(clip::SliderValue(position, duration_));
    // Pauses at the first report at or past the end, so playback may run slightly over: with the
    // end at 5000, reports of 4980 and 5020 pause at 5020. Clearing the flag makes this happen
    // once, and Play can then continue beyond the end.
    if (playSelection_ && position >= end_) {
        player_.Pause();
        playSelection_ = false;
    }
    if (position > 0) {
        // The same limits SetStartHere and SetEndHere check. Between the two times both buttons
        // are enabled; at or past the end only the end can be set.
        Button_setstart->setEnabled(position < end_);
        Button_setend->setEnabled(position > start_);
    }
}

// Follows the player's state into the controls. Starting and resuming fall to the default case,
// because the code that starts playback sets the buttons itself.
void ClipDialog::PlayerState(TPlayState state)
{
    switch (state) {
    case psPause:
    case psStep:
        Button_play->setEnabled(true);
        UpdatePlaySelectionButton();
        Button_pause->setEnabled(false);
        Button_stop->setEnabled(true);
        break;
    case psStop:
        Button_play->setEnabled(true);
        Button_pause->setEnabled(false);
        Button_stop->setEnabled(false);
        Label_position->setText(QStringLiteral("00:00:00.000 / ") + clip::TimeText(duration_));
        TrackBar_position->setValue(0);
        TrackBar_position->setEnabled(false);
        // Comes after setValue, whose valueChanged handler also resizes the bar.
        Image_progress->resize(1, Image_progress->height());
        display->Clear();
        break;
    case psEnd:
        // At the end of the file the player goes back to the beginning and pauses instead of
        // stopping, so the file stays open and Play can simply resume.
        player_.Seek(0, 0);
        player_.Pause();
        break;
    default:
        break;
    }
}

// QDialog sends accept and reject through here, so every such way of closing stops the player.
void ClipDialog::done(int result)
{
    player_.Stop(true);
    // "Cancel" gives the entry back the times it had: a cancelled dialog changes nothing.
    if (result != QDialog::Accepted && entry_) {
        // ShowTimes and KeepQualityToggled wrote to the entry directly while the dialog was open,
        // so cancelling has to put the saved values back.
        entry_->ClipStart = savedStart_;
        entry_->ClipEnd = savedEnd_;
        entry_->KeepOriginalQuality = savedKeepQuality_;
    }
    // Called last, so whoever waits for the dialog finds the entry already in its final state.
    QDialog::done(result);
}
