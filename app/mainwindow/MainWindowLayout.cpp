// MainWindow's areas on a fixed 824 x 528 client: preview column at the left, the list at the
// right with its buttons under it, profile, output and settings rows with the start button below.
#include "MainWindow.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>

#include "Artwork.h"
#include "ProgramStyle.h"
#include "TaskListView.h"
#include "VideoSurfaceWidget.h"

namespace {

using Artwork::TIcon;

// Picture over the empty list, with its own add button.
class EmptyListPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (picture_.size() != size())
            picture_ = Artwork::EmptyList(width(), height());
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
};

// The profile bar as drawn before a profile is chosen: its background band alone.
class EmptyProfileBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF band(0.5, 0.5, width() - 1.0, height() - 1.0);
        QLinearGradient ground(band.topLeft(), band.bottomLeft());
        ground.setColorAt(0, QColor(52, 58, 71));
        ground.setColorAt(1, QColor(40, 45, 56));
        p.setBrush(ground);
        p.setPen(QPen(ProgramStyle::Colors().Border, 1));
        p.drawRoundedRect(band, 4, 4);
        p.setPen(ProgramStyle::Colors().TextMuted);
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
            QStringLiteral("Add a file to choose its output profile"));
    }
};

QLabel* Caption(const QString& text, QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setGeometry(geometry);
    return label;
}

QLabel* FieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("field"));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

QPushButton* Button(const QString& name, const QString& text, TIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(Artwork::Icon(icon, 18), text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QComboBox* Box(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    box->setEnabled(false);  // filled from the focused entry's profile
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(4);
    box->setMinimumWidth(50);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return box;
}

}  // namespace

void MainWindow::BuildLayout()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // fixed border: the menu bar adds its height

    BuildPreviewColumn(client);
    BuildListArea(client);
    BuildListButtons(client);
    BuildSettingsPanel(client);
}

QWidget* MainWindow::BuildPreviewColumn(QWidget* client)
{
    Caption(QStringLiteral("PREVIEW"), client, QRect(10, 3, 200, 18));
    controls_.Panel1 = new VideoSurfaceWidget(client);
    controls_.Panel1->setObjectName(QStringLiteral("Panel1"));
    controls_.Panel1->setGeometry(8, 23, 280, 209);

    // The preview pane (CreatePreview) puts the player's controls here.
    controls_.PlayerBar = new QFrame(client);
    controls_.PlayerBar->setObjectName(QStringLiteral("PlayerBar"));
    controls_.PlayerBar->setGeometry(8, 238, 280, 188);
    return controls_.Panel1;
}

QWidget* MainWindow::BuildListArea(QWidget* client)
{
    Caption(QStringLiteral("FILES TO CONVERT"), client, QRect(302, 3, 300, 18));
    controls_.Tree1 = new TaskListView(client);
    controls_.Tree1->setGeometry(300, 24, 518, 368);
    controls_.Tree1->setAccessibleName(QStringLiteral("Files to convert"));

    controls_.MAIN_LOGO = new EmptyListPicture(client);
    controls_.MAIN_LOGO->setObjectName(QStringLiteral("MAIN_LOGO"));
    controls_.MAIN_LOGO->setGeometry(299, 23, 520, 369);
    controls_.LogoAddButton = Button(QStringLiteral("LogoAddButton"), QStringLiteral("Add Files"),
        TIcon::AddFiles, controls_.MAIN_LOGO);
    controls_.LogoAddButton->setIcon(QIcon(Artwork::IconPixmap(TIcon::AddFiles, 20, Qt::white)));
    controls_.LogoAddButton->setIconSize(QSize(20, 20));
    controls_.LogoAddButton->setGeometry((520 - 160) / 2, 292, 160, 40);
    return controls_.Tree1;
}

QWidget* MainWindow::BuildListButtons(QWidget* client)
{
    auto* row = new QWidget(client);
    row->setObjectName(QStringLiteral("ListButtons"));
    row->setGeometry(300, 398, 518, 28);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    controls_.AddButton = Button(QStringLiteral("AddButton"), QStringLiteral("Add"), TIcon::AddFiles, row);
    controls_.RemoveButton = Button(QStringLiteral("RemoveButton"), QStringLiteral("Remove"), TIcon::Remove, row);
    controls_.MergeButton = Button(QStringLiteral("MergeButton"), QStringLiteral("Merge"), TIcon::Merge, row);
    controls_.ClipButton = Button(QStringLiteral("ClipButton"), QStringLiteral("Clip"), TIcon::Clip, row);
    controls_.CropButton = Button(QStringLiteral("CropButton"), QStringLiteral("Crop"), TIcon::Crop, row);
    controls_.EffectButton = Button(QStringLiteral("EffectButton"), QStringLiteral("Effect"), TIcon::Effect, row);
    layout->addWidget(controls_.AddButton);
    layout->addWidget(controls_.RemoveButton);
    layout->addStretch(1);
    for (QPushButton* tool : {controls_.MergeButton, controls_.ClipButton, controls_.CropButton, controls_.EffectButton})
        layout->addWidget(tool);
    // Nothing to remove or edit while the list is empty.
    for (QPushButton* b : {controls_.RemoveButton, controls_.MergeButton, controls_.ClipButton,
             controls_.CropButton, controls_.EffectButton})
        b->setEnabled(false);
    return row;
}

QWidget* MainWindow::BuildSettingsPanel(QWidget* client)
{
    auto* panel = new QFrame(client);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    panel->setGeometry(8, 434, 636, 88);

    auto* profileLabel = FieldLabel(QStringLiteral("Profile:"), panel);
    profileLabel->setGeometry(10, 7, 58, 21);
    controls_.profile_bar = new EmptyProfileBar(panel);
    controls_.profile_bar->setObjectName(QStringLiteral("profile_bar"));
    controls_.profile_bar->setGeometry(68, 7, 558, 21);

    auto* outputLabel = FieldLabel(QStringLiteral("Output:"), panel);
    outputLabel->setGeometry(10, 33, 58, 22);
    controls_.video_name1 = new QLineEdit(panel);
    controls_.video_name1->setObjectName(QStringLiteral("video_name1"));
    controls_.video_name1->setReadOnly(true);
    controls_.video_name1->setGeometry(68, 33, 464, 22);
    controls_.video_name1->setAccessibleName(QStringLiteral("Output folder"));
    outputLabel->setBuddy(controls_.video_name1);
    controls_.FolderButton = Button(QStringLiteral("FolderButton"), QString(), TIcon::Folder, panel);
    controls_.FolderButton->setToolTip(QStringLiteral("Choose the output folder"));
    controls_.FolderButton->setAccessibleName(QStringLiteral("Choose output folder"));
    controls_.FolderButton->setGeometry(536, 33, 30, 22);
    controls_.OpenButton = new QPushButton(QStringLiteral("Open"), panel);
    controls_.OpenButton->setObjectName(QStringLiteral("OpenButton"));
    controls_.OpenButton->setGeometry(570, 33, 56, 22);
    controls_.OpenButton->setAccessibleName(QStringLiteral("Open output folder"));

    auto* row = new QWidget(panel);
    row->setGeometry(10, 60, 616, 22);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    controls_.ResolutionBox = Box(QStringLiteral("ResolutionBox"), QStringLiteral("Resolution"), row);
    controls_.VideoBitRateBox = Box(QStringLiteral("VideoBitRateBox"), QStringLiteral("Video bit rate"), row);
    controls_.AudioBitRateBox = Box(QStringLiteral("AudioBitRateBox"), QStringLiteral("Audio bit rate"), row);
    const std::pair<const char*, QComboBox*> boxes[] = {{"Resolution:", controls_.ResolutionBox},
        {"Video Bit Rate:", controls_.VideoBitRateBox}, {"Audio Bit Rate:", controls_.AudioBitRateBox}};
    for (const auto& [caption, box] : boxes) {
        if (box != controls_.ResolutionBox)
            layout->addSpacing(4);
        QLabel* label = FieldLabel(QString::fromLatin1(caption), row);
        label->setBuddy(box);
        layout->addWidget(label);
        layout->addWidget(box, box == controls_.ResolutionBox ? 5 : 4);
    }
    controls_.AdvancedButton = new QPushButton(QStringLiteral("Advanced"), row);
    controls_.AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
    controls_.AdvancedButton->setAccessibleName(QStringLiteral("Advanced profile settings"));
    controls_.AdvancedButton->setEnabled(false);
    layout->addSpacing(4);
    layout->addWidget(controls_.AdvancedButton);

    controls_.StartButton = new QPushButton(QIcon(Artwork::IconPixmap(TIcon::Start, 28, Qt::white)),
        QStringLiteral("  Start"), client);
    controls_.StartButton->setObjectName(QStringLiteral("StartButton"));
    controls_.StartButton->setAccessibleName(QStringLiteral("Start"));  // the caption's spaces are only looks
    controls_.StartButton->setIconSize(QSize(28, 28));
    controls_.StartButton->setCursor(Qt::PointingHandCursor);
    controls_.StartButton->setGeometry(652, 434, 166, 88);
    return panel;
}

void MainWindow::SetTabOrder()
{
    // Reading order: the list, the buttons under it, then the settings rows left to right and Start.
    const TMainControls& c = controls_;
    const QList<QWidget*> order = {c.Tree1, c.LogoAddButton, c.AddButton, c.RemoveButton, c.MergeButton,
        c.ClipButton, c.CropButton, c.EffectButton, c.profile_bar, c.video_name1, c.FolderButton, c.OpenButton,
        c.ResolutionBox, c.VideoBitRateBox, c.AudioBitRateBox, c.AdvancedButton, c.StartButton};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
