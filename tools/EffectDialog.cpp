// The Effect dialog: the live preview of the effect chain over a band of the picture.
#include "EffectDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "FrameEffects.h"
#include "MessageBoxes.h"
#include "TTree.h"
#include "ToolBand.h"
#include "ToolEntries.h"

// Runs the effect chain live on the banded part of one entry's video and shows the result in the
// right view. The sliders hold the values and the boxes mirror them; a change goes through
// SliderChanged to Update, which cuts out the area, runs the chain and draws it back. Tick repeats
// that while the preview is on. Activate opens film and source and loads the entry, and done
// closes both. Updates put the band and the whole-frame flag into the entry at once, while the
// area and the effect values wait for OK.
EffectDialog::EffectDialog(QString filmFile, QWidget* parent) : QDialog(parent), filmFile_(std::move(filmFile))
{
    setObjectName(QStringLiteral("TForm_effect"));
    setWindowTitle(QStringLiteral("Effect"));
    effects_.Film = &film_;
    BuildControls();
    if (!source_.LibrariesLoaded())
        ShowWarning(parent, QString::fromLatin1(RequiredFilesText));
}

EffectDialog::~EffectDialog() = default;

void EffectDialog::BuildControls()
{
    leftView_ = new BandView(this);
    leftView_->setObjectName(QStringLiteral("LeftView"));
    rightView_ = new BandView(this);
    rightView_->setObjectName(QStringLiteral("RightView"));
    rightView_->SetBandVisible(false);
    // While the timer runs, the next tick draws the moved band; with the preview off it has to be
    // drawn here.
    connect(leftView_, &BandView::bandMoved, this, [this] {
        if (!timer_->isActive())
            Update();
    });

    auto* restoreBand = new QPushButton(QStringLiteral("Restore"), this);
    restoreBand->setObjectName(QStringLiteral("RestoreBand"));
    restoreBand->setAccessibleName(QStringLiteral("Restore area"));  // each tab has a "Restore" too
    connect(restoreBand, &QPushButton::clicked, this, [this] {
        leftView_->ResetBand();
        Update();
    });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("EffectTabs"));
    tabs_->setAccessibleName(QStringLiteral("Effects"));
    for (int i = 0; i < int(EffectTable.size()); ++i) {
        const TEffectInfo& effect = EffectTable[size_t(i)];
        const QString stem = QString::fromLatin1(effect.ObjectName);
        auto* page = new QWidget(tabs_);
        auto* label = new QLabel(QString::fromLatin1(effect.Caption) + QChar(0xFF1A), page);
        auto* box = new QSpinBox(page);
        box->setObjectName(stem + QStringLiteral("Box"));
        // The page's tab already carries the bare caption.
        box->setAccessibleName(QString::fromLatin1(effect.Caption) + QStringLiteral(" value"));
        // The slider's range is what counts: it clamps a typed number to the effect's Minimum and
        // Maximum, and Values reads the slider, not the box.
        box->setRange(-255, 255);
        auto* slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(stem + QStringLiteral("Slider"));
        slider->setAccessibleName(QString::fromLatin1(effect.Caption) + QStringLiteral(" slider"));
        slider->setRange(effect.Minimum, effect.Maximum);
        auto* restore = new QPushButton(QStringLiteral("Restore"), page);
        restore->setObjectName(stem + QStringLiteral("Restore"));
        restore->setAccessibleName(QStringLiteral("Restore ") + QString::fromLatin1(effect.Caption));
        auto* row = new QHBoxLayout(page);
        row->addWidget(label);
        row->addWidget(box);
        row->addWidget(slider, 1);
        row->addWidget(restore);
        tabs_->addTab(page, QString::fromLatin1(effect.Caption));
        controls_[size_t(i)] = {slider, box};

        connect(slider, &QSlider::valueChanged, this, [this, i](int value) { SliderChanged(i, value); });
        connect(box, &QSpinBox::valueChanged, this, [this, slider](int value) {
            if (!suspendBoxes_)
                slider->setValue(value);
        });
        connect(restore, &QPushButton::clicked, slider, [slider] { slider->setValue(0); });
    }

    preview_ = new QCheckBox(QStringLiteral("Preview"), this);
    preview_->setObjectName(QStringLiteral("PreviewCheck"));
    // Set before toggled is connected: StartOrStopTimer needs timer_, which does not exist yet.
    preview_->setChecked(true);
    auto* defaults = new QPushButton(QStringLiteral("Default"), this);
    defaults->setObjectName(QStringLiteral("DefaultButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(preview_, &QCheckBox::toggled, this, [this] { StartOrStopTimer(); });
    // Each slider not yet at 0 runs SliderChanged and with it an Update; one already at 0 emits
    // nothing.
    connect(defaults, &QPushButton::clicked, this, [this] {
        for (const EffectControls& c : controls_)
            c.slider->setValue(0);
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("PreviewTimer"));
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &EffectDialog::Tick);

    auto* views = new QGridLayout;
    views->addWidget(leftView_, 0, 0);
    views->addWidget(rightView_, 0, 1);
    views->addWidget(restoreBand, 1, 0, Qt::AlignLeft);
    views->setHorizontalSpacing(35);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    buttons->addWidget(defaults);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(views);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    // The classic size, grown where this desktop's font needs more room for the controls.
    setFixedSize(QSize(615, 375).expandedTo(minimumSizeHint()));
}

TEffectValues EffectDialog::Values() const
{
    TEffectValues values;
    // Value is a pointer to member, so a table row ties an effect's field to the controls with the
    // same index.
    for (size_t i = 0; i < EffectTable.size(); ++i)
        values.*EffectTable[i].Value = controls_[i].slider->value();
    return values;
}

void EffectDialog::SliderChanged(int effect, int value)
{
    // The box only mirrors here: while suspended it cannot write its own, perhaps clamped, value
    // back to the slider.
    suspendBoxes_ = true;
    controls_[size_t(effect)].box->setValue(value);
    suspendBoxes_ = false;
    // The lines depend on this value, so they are rebuilt here, before the Update below draws
    // them. An area without width counts as 1 pixel.
    if (EffectTable[size_t(effect)].Value == &TEffectValues::OldFilm) {
        // The lines spread over the area in picture pixels, where the chain draws them.
        effects_.Lines.Rebuild(TOldFilmLines::CountFor(value), std::max(1, lastArea_.Right - lastArea_.Left),
            effects_.Random);
    }
    if (entry_)
        Update();
}

// Switching off draws once more, so the right view matches the current band and sliders. From then
// on bandMoved and SliderChanged draw each change themselves.
void EffectDialog::StartOrStopTimer()
{
    if (preview_->isChecked()) {
        timer_->start();
    } else {
        timer_->stop();
        if (entry_)
            Update();
    }
}

bool EffectDialog::Activate(TTree& entry)
{
    // ready_ stays false while the entry is loaded, so the updates set off by the sliders leave
    // EffectWholeFrame alone.
    ready_ = false;
    entry_ = nullptr;
    if (!film_.Open(filmFile_.toStdString())) {
        ShowWarning(parentWidget(), QString::fromLatin1(RequiredFilesText));
        return false;
    }
    if (!source_.Open(entry.FilePath.toStdString())) {
        // Edit returns early after this failure and never reaches done, so the film is closed
        // here.
        film_.Close();
        return false;
    }
    entry_ = &entry;
    leftView_->SetPicture(source_.Picture());
    rightView_->SetPicture(source_.Picture());
    film_.Rewind();

    RestoreBand(*leftView_, entry.EffectBand, entry.EffectArea.IsEmpty());
    // SliderChanged takes the width for the Old Film lines from lastArea_, so it must describe
    // this entry's band before the loop starts.
    lastArea_ = leftView_->PixelBand();

    const TEffectValues values = ClampedValues(EffectValuesOf(entry));
    for (size_t i = 0; i < EffectTable.size(); ++i) {
        // Each slider runs its handler, so the boxes and the Old Film lines follow.
        QSlider* slider = controls_[i].slider;
        const int value = values.*EffectTable[i].Value;
        // setValue with the value already there emits nothing. If the previous entry left Old Film
        // at 40 and this one also has 40, the lines would keep the old area's width, so the
        // handler is called directly.
        if (slider->value() == value)
            SliderChanged(int(i), value);
        else
            slider->setValue(value);
    }
    preview_->isChecked() ? timer_->start() : timer_->stop();
    // Ready first, so that this update already records whether the band covers the whole frame.
    ready_ = true;
    Update();
    return true;
}

bool EffectDialog::Edit(TTree& entry)
{
    if (!Activate(entry))
        return false;
    return exec() == QDialog::Accepted;
}

void EffectDialog::Update()
{
    if (!entry_ || busy_)
        return;
    busy_ = true;
    const Bitmap& kept = source_.Picture();
    // The right view shows the full picture with the effects inside the band only. The chain works
    // on the cut-out in area_, not on the source picture, so repeated updates of one picture do
    // not pile effects up.
    rightPicture_ = kept;

    entry_->EffectBand = StoredBand(*leftView_);
    const TPixelEdges p = leftView_->PixelBand();
    lastArea_ = p;

    area_.SetSize(std::max(1, p.Right - p.Left), std::max(1, p.Bottom - p.Top));
    CopyRect(kept, p.Left, p.Top, area_);
    RunEffectChain(area_, Values(), effects_);
    DrawAt(area_, rightPicture_, p.Left, p.Top);
    rightView_->SetPicture(rightPicture_);

    // In a 1280 x 720 picture the edges 0, 0, 1280, 720 give true; a left edge of 1 gives false.
    if (ready_)
        entry_->EffectWholeFrame = p.Left <= 0 && p.Top <= 0 && p.Right >= kept.Width() && p.Bottom >= kept.Height();
    busy_ = false;
}

void EffectDialog::Tick()
{
    if (busy_ || !entry_)
        return;
    if (source_.Step())
        leftView_->SetPicture(source_.Picture());
    // Runs even without a new picture, because a band moved while the timer is active is drawn
    // only here.
    Update();
}

// The stored area is the one the last Update drew. Film and source are closed only after the timer
// has stopped and entry_ is cleared, since Update needs both.
void EffectDialog::done(int result)
{
    timer_->stop();
    if (result == QDialog::Accepted && entry_) {
        entry_->EffectArea = {lastArea_.Left, lastArea_.Top, lastArea_.Right, lastArea_.Bottom};
        SetEffectValues(*entry_, Values());
    }
    entry_ = nullptr;
    source_.Close();
    film_.Close();
    QDialog::done(result);
}
