// The Crop dialog: band, number boxes and the preview of the kept part.
#include "CropDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "FrameEffects.h"
#include "MessageBoxes.h"
#include "TTree.h"
#include "ToolBand.h"

// Keeps the band on the left picture, the four boxes with their sliders and the cut-out on the
// right in step. A band drag runs Update, which turns the band into pixel edges; a box or slider
// change runs BoxChanged, which applies the crop rule and moves the band instead. Both end in
// ShowEdges, which stores the edges in last_ for Tick and done to use. The handlers return while
// entry_ is null, so edges are shown and stored only between a successful Activate and done.
CropDialog::CropDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm_crop"));
    setWindowTitle(QStringLiteral("Crop"));
    BuildControls();
    if (!source_.LibrariesLoaded())
        ShowWarning(parent, QString::fromLatin1(RequiredFilesText));
}

CropDialog::~CropDialog() = default;

void CropDialog::BuildControls()
{
    leftView_ = new BandView(this);
    leftView_->setObjectName(QStringLiteral("LeftView"));
    rightView_ = new BandView(this);
    rightView_->setObjectName(QStringLiteral("RightView"));
    rightView_->SetBandVisible(false);
    // The preview's ticks keep the numbers as they are (typed numbers stand), so a drag shows its
    // numbers at once, preview or not.
    connect(leftView_, &BandView::bandMoved, this, &CropDialog::Update);

    auto* numbers = new QGridLayout;
    const char* captions[] = {"Left:", "Right:", "Top:", "Bottom:"};
    const char* names[] = {"Left", "Right", "Top", "Bottom"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Box"));
        box->setAccessibleName(QString::fromLatin1(names[i]) + QStringLiteral(" edge"));
        box->setRange(0, 0);
        // A typed number is judged once it is complete: "400" must not be ruled as "4" first.
        box->setKeyboardTracking(false);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Slider"));
        slider->setAccessibleName(QString::fromLatin1(names[i]) + QStringLiteral(" edge slider"));
        slider->setRange(0, 0);
        boxes_[size_t(i)] = box;
        sliders_[size_t(i)] = slider;
        // Integer arithmetic: edges 0 and 1 share row 0, edges 2 and 3 row 2, with the slider in
        // the row below. Bottom (i = 3) gets its caption at row 2, column 2, and its slider at row
        // 3.
        numbers->addWidget(new QLabel(QString::fromLatin1(captions[i]), this), i / 2 * 2, (i % 2) * 2);
        numbers->addWidget(box, i / 2 * 2, (i % 2) * 2 + 1);
        numbers->addWidget(slider, i / 2 * 2 + 1, (i % 2) * 2, 1, 2);
        connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
        // Box and slider set each other, but setValue with an unchanged value emits nothing, so
        // the exchange ends. The slider is set first and so follows even while suspendBoxes_ holds
        // BoxChanged back.
        connect(box, &QSpinBox::valueChanged, this, [this, i, slider](int value) {
            slider->setValue(value);
            BoxChanged(TCropBox(i));
        });
    }
    keptWidth_ = new QLineEdit(this);
    keptWidth_->setObjectName(QStringLiteral("KeptWidth"));
    keptWidth_->setAccessibleName(QStringLiteral("Cropped width"));
    keptHeight_ = new QLineEdit(this);
    keptHeight_->setObjectName(QStringLiteral("KeptHeight"));
    keptHeight_->setAccessibleName(QStringLiteral("Cropped height"));
    for (QLineEdit* edit : {keptWidth_, keptHeight_})
        edit->setReadOnly(true);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QStringLiteral("Cropped area size:"), this));
    size->addWidget(keptWidth_);
    size->addWidget(new QLabel(QStringLiteral("X"), this));
    size->addWidget(keptHeight_);

    preview_ = new QCheckBox(QStringLiteral("Preview"), this);
    preview_->setObjectName(QStringLiteral("PreviewCheck"));
    // Checked before toggled is connected, because the handler uses timer_, which is created
    // further down.
    preview_->setChecked(true);
    auto* defaults = new QPushButton(QStringLiteral("Default"), this);
    defaults->setObjectName(QStringLiteral("DefaultButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(preview_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            timer_->start();
        else
            timer_->stop();
    });
    connect(defaults, &QPushButton::clicked, this, &CropDialog::Default);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("PreviewTimer"));
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &CropDialog::Tick);

    auto* views = new QHBoxLayout;
    views->addWidget(leftView_);
    views->addSpacing(35);
    views->addWidget(rightView_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(preview_);
    buttons->addStretch(1);
    buttons->addWidget(defaults);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(views);
    layout->addLayout(numbers);
    layout->addLayout(size);
    layout->addLayout(buttons);
    // The classic size, grown where this desktop's font needs more room for the controls.
    setFixedSize(QSize(615, 365).expandedTo(minimumSizeHint()));
}

TCropBoxes CropDialog::Boxes() const
{
    return {boxes_[0]->value(), boxes_[1]->value(), boxes_[2]->value(), boxes_[3]->value()};
}

QSize CropDialog::KeptSize() const
{
    return {keptWidth_->text().toInt(), keptHeight_->text().toInt()};
}

bool CropDialog::Activate(TTree& entry)
{
    // Cleared before the open, so a failed open leaves the dialog idle instead of tied to the
    // previous entry.
    entry_ = nullptr;
    if (!source_.Open(entry.FilePath.toStdString()))
        return false;
    entry_ = &entry;
    const Bitmap& picture = source_.Picture();
    leftView_->SetPicture(picture);
    rightView_->SetPicture(picture);
    RestoreBand(*leftView_, entry.CropBand, entry.CropArea.IsEmpty());

    // A smaller maximum clamps the value left by the previous entry, which emits valueChanged.
    // With entry_ already set, BoxChanged would then apply the rule to half-updated boxes and move
    // the restored band.
    suspendBoxes_ = true;
    for (int i = 0; i < 4; ++i) {
        const int maximum = i < 2 ? picture.Width() : picture.Height();
        boxes_[size_t(i)]->setMaximum(maximum);
        sliders_[size_t(i)]->setMaximum(maximum);
    }
    suspendBoxes_ = false;
    if (preview_->isChecked())
        timer_->start();
    else
        timer_->stop();
    // Needs the new maximums: a right edge of 1280 in a box still limited to 0 would show as 0.
    Update();
    return true;
}

bool CropDialog::Edit(TTree& entry)
{
    if (!Activate(entry))
        return false;
    return exec() == QDialog::Accepted;
}

void CropDialog::Update()
{
    if (!entry_ || busy_)
        return;
    busy_ = true;
    ShowEdges(leftView_->PixelBand());
    busy_ = false;
}

// last_ is set first because ShowInside cuts by it. The boxes are suspended while being filled, or
// BoxChanged would rule on a mix of old and new edges. The right and bottom edges are exclusive:
// left 100 and right 740 keep 640 pixels.
void CropDialog::ShowEdges(const TPixelEdges& p)
{
    last_ = p;
    suspendBoxes_ = true;
    boxes_[0]->setValue(p.Left);
    boxes_[1]->setValue(p.Right);
    boxes_[2]->setValue(p.Top);
    boxes_[3]->setValue(p.Bottom);
    keptWidth_->setText(QString::number(p.Right - p.Left));
    keptHeight_->setText(QString::number(p.Bottom - p.Top));
    suspendBoxes_ = false;
    ShowInside();
}

void CropDialog::ShowInside()
{
    // Equal edges still give a bitmap one pixel wide or high, while the size boxes show the real
    // 0.
    inside_.SetSize(std::max(1, last_.Right - last_.Left), std::max(1, last_.Bottom - last_.Top));
    CopyRect(source_.Picture(), last_.Left, last_.Top, inside_);
    rightView_->SetPicture(inside_);
}

void CropDialog::BoxChanged(TCropBox box)
{
    if (suspendBoxes_ || !entry_)
        return;
    const TCropBoxes ruled = ApplyCropRule(Boxes(), box);
    suspendBoxes_ = true;
    // A box keeps within its own range: an edge put below 0 by the rule stays at 0.
    boxes_[0]->setValue(ruled.Left);
    boxes_[1]->setValue(ruled.Right);
    boxes_[2]->setValue(ruled.Top);
    boxes_[3]->setValue(ruled.Bottom);
    suspendBoxes_ = false;
    // The typed numbers stand as they are; the band follows them as closely as view pixels allow.
    const TCropBoxes now = Boxes();
    // Mind the order: the boxes run left, right, top, bottom, the edges left, top, right, bottom.
    const TPixelEdges edges{now.Left, now.Top, now.Right, now.Bottom};
    leftView_->SetBand(PixelsToBand(edges, leftView_->PictureRect(), leftView_->PictureWidth(), leftView_->PictureHeight()));
    // Hands on the box values instead of calling Update, which would take the edges from the band
    // and could round them to view pixels. last_ must hold the exact numbers for done.
    ShowEdges(edges);
}

void CropDialog::Default()
{
    leftView_->ResetBand();
    Update();
}

void CropDialog::Tick()
{
    if (busy_ || !entry_)
        return;
    // When Step brings no new picture, both views stay as they are. Otherwise the cut-out is
    // redrawn from last_, without reading the band again.
    if (source_.Step()) {
        leftView_->SetPicture(source_.Picture());
        ShowInside();
    }
}

// Both accept and reject end here, before exec returns to Edit. The entry is written only on OK,
// and before entry_ is cleared.
void CropDialog::done(int result)
{
    timer_->stop();
    if (result == QDialog::Accepted && entry_) {
        const TCropBoxes boxes = Boxes();
        entry_->CropArea = {last_.Left, last_.Top, last_.Right, last_.Bottom};
        entry_->CropLeft = boxes.Left;
        entry_->CropRight = boxes.Right;
        entry_->CropTop = boxes.Top;
        entry_->CropBottom = boxes.Bottom;
        entry_->CropBand = StoredBand(*leftView_);
    }
    entry_ = nullptr;
    source_.Close();
    QDialog::done(result);
}
