// MainWindow's areas in layouts: the preview column at the left, the list at the right with its
// buttons under it, profile, output and settings rows with the start button below. The list and
// the preview take what the window gains; 824 x 554 is the smallest size where the screen allows.
#include "MainWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QVBoxLayout>

#include "AccessibleComboBox.h"
#include "Artwork.h"
#include "ProgramStyle.h"
#include "RateControl.h"
#include "TaskListView.h"
#include "VideoSurfaceWidget.h"

namespace {

using Artwork::TIcon;

// Picture over the empty list, with its own add button under the picture's text.
class EmptyListPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The picture is made once for each size and kept in picture_, so a repaint at an unchanged
    // size only copies it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (picture_.size() != size())
            picture_ = Artwork::EmptyList(width(), height());
        p.drawPixmap(0, 0, picture_);
    }

    void changeEvent(QEvent* event) override
    {
        // Drawn in the look's colours: a new look draws it again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            // The size does not change with the look, so the stored picture would still pass the
            // test in paintEvent. A null pixmap measures 0 x 0 and fails it, which makes the next
            // paint draw afresh.
            picture_ = QPixmap();
            update();
        }
        QWidget::changeEvent(event);
    }

    // The button is found by the object name that BuildListArea gives it, and a resize before it
    // exists moves nothing. It is in no layout, so this is what places it.
    void resizeEvent(QResizeEvent*) override
    {
        // The text of the picture ends at a fixed distance below 16 % of its height.
        if (auto* add = findChild<QPushButton*>(QStringLiteral("LogoAddButton"))) {
            // With a button 40 high and a height of 600, the text gives 96 + 233 = 329 and the
            // lower limit 600 - 40 - 20 = 540, so 329 is taken. At a height of 300 the text gives
            // 48 + 233 = 281 but the limit is 240, so the button moves up to stay inside.
            const int top = qMin(height() * 16 / 100 + 233, height() - add->height() - 20);
            // The limit above turns negative when the picture is lower than the button and its
            // margin; the top is then held at 0.
            add->move((width() - add->width()) / 2, qMax(0, top));
        }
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
        // The half pixel puts the one pixel wide border on pixel centres: a width of 200 gives a
        // band from 0.5 to 199.5. On whole coordinates antialiasing would spread the line over two
        // pixels and cut off its outer half.
        const QRectF band(0.5, 0.5, width() - 1.0, height() - 1.0);
        p.setBrush(ProgramStyle::Colors().Panel);
        p.setPen(QPen(ProgramStyle::Colors().Border, 1));
        p.drawRoundedRect(band, 4, 4);
        p.setPen(ProgramStyle::Colors().TextMuted);
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
            QStringLiteral("Add a file to choose its output profile"));
    }
};

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setFixedHeight(18);
    return label;
}

QLabel* FieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("field"));
    // Fixed across, so the label keeps the width of its text and the field beside it gets the
    // rest.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// The text serves as caption and as accessible name. A button with an icon alone, such as
// FolderButton, therefore has to be given its accessible name after this call.
QPushButton* Button(const QString& name, const QString& text, TIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(Artwork::Icon(icon, 18), text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// texts: the longest texts the box shows ("Keep Original"; "16000 kbps" and the quality steps;
// "1411 kbps"); the box is never narrower than the widest of them needs in this system's type and style.
QComboBox* Box(const QString& name, const QString& accessibleName, const QStringList& texts, QWidget* parent)
{
    AnnounceComboBoxesByName();  // by the label, not by the chosen item
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    box->setEnabled(false);  // filled from the focused entry's profile
    // With this policy and a length of 1 the size hint does not depend on the items, so filling
    // the box from another profile does not shift the row. The lower limit that counts is the
    // minimum width set at the end.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(1);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fonts and style rules reach a widget when it is polished. Without this the measuring below
    // could use another font than the one shown.
    box->ensurePolished();
    QStyleOptionComboBox option;
    option.initFrom(box);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(text));
    const QSize text(widest, box->fontMetrics().height());
    // The style adds its own frame, padding and arrow to the bare text size, so the widest text
    // still fits beside them.
    box->setMinimumWidth(box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, box).width());
    return box;
}

}  // namespace

// The build order matters: BuildSettingsPanel also creates StartButton, so it has to run before
// that button is added to the bottom row.
void MainWindow::BuildLayout()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // Stretch 1 here against 2 for the list column: the list gets about twice the preview's width
    // once both are above their smallest sizes.
    top->addLayout(BuildPreviewColumn(client), 1);
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(6);
    listColumn->addLayout(BuildListArea(client), 1);
    listColumn->addWidget(BuildListButtons(client));
    top->addLayout(listColumn, 2);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(BuildSettingsPanel(client), 1);
    bottom->addWidget(controls_.StartButton);

    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(8, 3, 6, 4);
    layout->setSpacing(8);
    // The top row alone has a stretch, so extra height goes to the preview and the list while the
    // settings keep theirs.
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    // No screen is given, so this takes the roomy size as it is, without fitting it to a screen.
    resize(OpeningSize(nullptr));
}

QSize MainWindow::OpeningSize(const QScreen* screen) const
{
    // A little roomier than the smallest size, so that every column of the list shows at once.
    const QSize roomy(1024, 640);
    if (!screen)
        return roomy;
    const QSize area = screen->availableGeometry().size();
    // The smallest size is applied last and so wins over the nine tenths. With 800 x 600
    // available, nine tenths are 720 x 540, but MinimumSizeOn gives 792 x 554, and that is the
    // result. With 1920 x 1040 available, 1728 x 936 is more than enough and the roomy size stays.
    return roomy.boundedTo(area * 9 / 10).expandedTo(MinimumSizeOn(screen));
}

QSize MainWindow::MinimumSizeOn(const QScreen* screen)
{
    const QSize original(ClientWidth, ClientHeight + 26);  // the client and the menu bar
    // On a small or strongly scaled screen the window must still fit whole, with its frame.
    const QSize frame(8, 32);
    // Width and height are limited separately. With 800 x 600 available, taking off the frame
    // leaves 792 x 568, so 824 x 554 becomes 792 x 554: the width shrinks and the height stays.
    // Without a screen the full size is returned.
    return screen ? original.boundedTo(screen->availableGeometry().size() - frame) : original;
}

// Panel1 is the one item with a stretch, so it takes the height the column gains. The controls are
// as wide as its smallest width, 280, and so fit at the narrowest column too.
QVBoxLayout* MainWindow::BuildPreviewColumn(QWidget* client)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(Caption(QStringLiteral("PREVIEW"), client));
    controls_.Panel1 = new VideoSurfaceWidget(client);
    controls_.Panel1->setObjectName(QStringLiteral("Panel1"));
    controls_.Panel1->setMinimumSize(280, 200);
    controls_.Panel1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(controls_.Panel1, 1);
    column->addSpacing(4);

    // The player's controls keep their size; the bar around them takes the column's width.
    controls_.PlayerBar = new QFrame(client);
    controls_.PlayerBar->setObjectName(QStringLiteral("PlayerBar"));
    controls_.PlayerBar->setFixedHeight(188);
    controls_.PlayerControls = new QWidget(controls_.PlayerBar);
    controls_.PlayerControls->setObjectName(QStringLiteral("PlayerControls"));
    controls_.PlayerControls->setFixedSize(280, 188);
    auto* centred = new QHBoxLayout(controls_.PlayerBar);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(controls_.PlayerControls, 0, Qt::AlignHCenter);
    column->addWidget(controls_.PlayerBar);
    return column;
}

QGridLayout* MainWindow::BuildListArea(QWidget* client)
{
    auto* area = new QGridLayout;
    area->setSpacing(3);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(Caption(QStringLiteral("FILES TO CONVERT"), client));
    controls_.RestoreBanner = new QLabel(client);
    controls_.RestoreBanner->setObjectName(QStringLiteral("RestoreBanner"));
    // Plain text keeps characters such as < in the banner from being read as markup.
    controls_.RestoreBanner->setTextFormat(Qt::PlainText);
    // A hidden label takes no room in the heading. RestoreKeptList fills and shows it when a list
    // comes back after a crash.
    controls_.RestoreBanner->hide();
    heading->addWidget(controls_.RestoreBanner);
    area->addLayout(heading, 0, 0);
    controls_.Tree1 = new TaskListView(client);
    controls_.Tree1->setMinimumSize(420, 300);
    controls_.Tree1->setAccessibleName(QStringLiteral("Files to convert"));
    area->addWidget(controls_.Tree1, 1, 0);

    // Lies over the list in the same cell while the list is empty.
    controls_.MAIN_LOGO = new EmptyListPicture(client);
    controls_.MAIN_LOGO->setObjectName(QStringLiteral("MAIN_LOGO"));
    // Created after Tree1 with the same parent, the picture is stacked above it.
    // ConnectListCommands ties its visibility to the list controller.
    area->addWidget(controls_.MAIN_LOGO, 1, 0);
    controls_.LogoAddButton = Button(QStringLiteral("LogoAddButton"), QStringLiteral("Add Files"),
        TIcon::AddFiles, controls_.MAIN_LOGO);
    // Replaces the 18 pixel icon set by Button with a larger white one.
    controls_.LogoAddButton->setIcon(QIcon(Artwork::IconPixmap(TIcon::AddFiles, 20, Qt::white)));
    controls_.LogoAddButton->setIconSize(QSize(20, 20));
    // No layout sizes this button, and EmptyListPicture reads this height when it places it, so
    // the size has to be set here.
    controls_.LogoAddButton->resize(160, 40);
    // The heading keeps its height and the list's row takes what is left, whether the banner shows
    // or not.
    area->setRowStretch(1, 1);
    return area;
}

QWidget* MainWindow::BuildListButtons(QWidget* client)
{
    auto* row = new QWidget(client);
    row->setObjectName(QStringLiteral("ListButtons"));
    row->setFixedHeight(28);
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
    // The stretch keeps Add and Remove at the left and pushes the four editing buttons to the
    // right edge.
    layout->addStretch(1);
    for (QPushButton* tool : {controls_.MergeButton, controls_.ClipButton, controls_.CropButton, controls_.EffectButton})
        layout->addWidget(tool);
    // Nothing to remove or edit while the list is empty.
    for (QPushButton* b : {controls_.RemoveButton, controls_.MergeButton, controls_.ClipButton,
             controls_.CropButton, controls_.EffectButton})
        b->setEnabled(false);
    return row;
}

// A grid of three rows and four columns. StartButton is made here too but belongs to client and is
// not part of the returned panel; BuildLayout puts it beside the panel.
QWidget* MainWindow::BuildSettingsPanel(QWidget* client)
{
    auto* panel = new QFrame(client);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);

    grid->addWidget(FieldLabel(QStringLiteral("Profile:"), panel), 0, 0);
    // LoadProfiles later swaps this widget for the real bar through the layout of its parent, so
    // it has to stay in the panel's own layout.
    controls_.profile_bar = new EmptyProfileBar(panel);
    controls_.profile_bar->setObjectName(QStringLiteral("profile_bar"));
    controls_.profile_bar->setFixedHeight(21);
    controls_.profile_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(controls_.profile_bar, 0, 1);
    // "Advanced" opens the settings of the profile the bar names; the boxes' row keeps its room.
    controls_.AdvancedButton = new QPushButton(QStringLiteral("Advanced"), panel);
    controls_.AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
    controls_.AdvancedButton->setAccessibleName(QStringLiteral("Advanced profile settings"));
    controls_.AdvancedButton->setEnabled(false);
    controls_.AdvancedButton->setFixedHeight(22);
    // Spans columns 2 and 3, the room that FolderButton and OpenButton share in the row below.
    grid->addWidget(controls_.AdvancedButton, 0, 2, 1, 2);

    auto* outputLabel = FieldLabel(QStringLiteral("Output:"), panel);
    grid->addWidget(outputLabel, 1, 0);
    controls_.video_name1 = new QLineEdit(panel);
    controls_.video_name1->setObjectName(QStringLiteral("video_name1"));
    // The folder is picked in ChooseOutputFolder and put here by ShowOutputFolder, which also
    // checks it. A conversion reads its output folder back from this text, so nothing but the path
    // may be shown in it.
    controls_.video_name1->setReadOnly(true);
    controls_.video_name1->setFixedHeight(22);
    controls_.video_name1->setAccessibleName(QStringLiteral("Output folder"));
    outputLabel->setBuddy(controls_.video_name1);
    grid->addWidget(controls_.video_name1, 1, 1);
    controls_.FolderButton = Button(QStringLiteral("FolderButton"), QString(), TIcon::Folder, panel);
    controls_.FolderButton->setToolTip(QStringLiteral("Choose the output folder"));
    controls_.FolderButton->setAccessibleName(QStringLiteral("Choose output folder"));
    controls_.FolderButton->setFixedSize(30, 22);
    grid->addWidget(controls_.FolderButton, 1, 2);
    controls_.OpenButton = new QPushButton(QStringLiteral("Open"), panel);
    controls_.OpenButton->setObjectName(QStringLiteral("OpenButton"));
    controls_.OpenButton->setFixedHeight(22);
    controls_.OpenButton->setAccessibleName(QStringLiteral("Open output folder"));
    grid->addWidget(controls_.OpenButton, 1, 3);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    controls_.ResolutionBox = Box(QStringLiteral("ResolutionBox"), QStringLiteral("Resolution"),
        {QStringLiteral("Keep Original")}, panel);
    // The wider of the quality steps and the bit rate decides, since which one it is can change
    // with the font.
    controls_.VideoBitRateBox = Box(QStringLiteral("VideoBitRateBox"), QStringLiteral("Video bit rate"),
        QualityStepTexts() << QStringLiteral("16000 kbps"), panel);
    controls_.AudioBitRateBox = Box(QStringLiteral("AudioBitRateBox"), QStringLiteral("Audio bit rate"),
        {QStringLiteral("1411 kbps")}, panel);
    const std::pair<const char*, QComboBox*> boxes[] = {{"Resolution:", controls_.ResolutionBox},
        {"Video Bit Rate:", controls_.VideoBitRateBox}, {"Audio Bit Rate:", controls_.AudioBitRateBox}};
    for (const auto& [caption, box] : boxes) {
        // The first box starts at the row's edge; the other two get a wider gap before their
        // labels, to set each pair apart.
        if (box != controls_.ResolutionBox)
            row->addSpacing(4);
        QLabel* label = FieldLabel(QString::fromLatin1(caption), panel);
        label->setBuddy(box);
        row->addWidget(label);
        // Shares of 5, 4 and 4: if the boxes have 260 pixels together they get 100, 80 and 80, as
        // long as none falls below its own minimum width.
        row->addWidget(box, box == controls_.ResolutionBox ? 5 : 4);
    }
    grid->addLayout(row, 2, 0, 1, 4);
    // Column 1 takes the spare width, so the profile bar and the folder's path widen while labels
    // and buttons keep theirs.
    grid->setColumnStretch(1, 1);

    controls_.StartButton = new QPushButton(QIcon(Artwork::IconPixmap(TIcon::Start, 28, Qt::white)),
        QStringLiteral("  Start"), client);
    controls_.StartButton->setObjectName(QStringLiteral("StartButton"));
    controls_.StartButton->setAccessibleName(QStringLiteral("Start"));  // the caption's spaces are only looks
    controls_.StartButton->setIconSize(QSize(28, 28));
    controls_.StartButton->setCursor(Qt::PointingHandCursor);
    controls_.StartButton->setMinimumWidth(110);
    controls_.StartButton->setMaximumWidth(166);
    // Expanding in height makes the button as tall as the panel beside it; the width stays between
    // the two limits above.
    controls_.StartButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    return panel;
}

// Has to run when every widget in the list exists and is the final one. LoadProfiles replaces
// profile_bar, and an order set before that would hold the old bar.
void MainWindow::SetTabOrder()
{
    // Reading order: the list, the buttons under it, then the settings rows left to right and Start.
    const TMainControls& c = controls_;
    const QList<QWidget*> order = {c.Tree1, c.LogoAddButton, c.AddButton, c.RemoveButton, c.MergeButton,
        c.ClipButton, c.CropButton, c.EffectButton, c.profile_bar, c.video_name1, c.FolderButton, c.OpenButton,
        c.ResolutionBox, c.VideoBitRateBox, c.AudioBitRateBox, c.AdvancedButton, c.StartButton};
    // Each call places the second widget after the first, so the pairs have to be linked from
    // front to back. The condition stops at the last pair.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
