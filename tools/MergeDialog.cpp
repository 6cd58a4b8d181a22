// The Merge dialog: lists, buttons and in-place renaming over a MergeBoard.
#include "MergeDialog.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "Artwork.h"

namespace {

// The selection model promises no row order, so the rows are sorted to follow the list from top to
// bottom.
QList<int> SelectedRows(const QListWidget* list)
{
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

MergeDialog::MergeDialog(std::function<TEntryId()> takeId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), takeId_(std::move(takeId))
{
    setObjectName(QStringLiteral("TForm_Merge"));
    setWindowTitle(QStringLiteral("Merge"));
    setFixedSize(688, 436);
    auto list = [this](const char* name, const char* accessibleName, QRect geometry,
                    QAbstractItemView::SelectionMode mode) {
        auto* l = new QListWidget(this);
        l->setObjectName(QLatin1String(name));
        l->setAccessibleName(QLatin1String(accessibleName));
        l->setGeometry(geometry);
        l->setSelectionMode(mode);
        return l;
    };
    auto caption = [this](const QString& text, int x, int y) {
        auto* label = new QLabel(text, this);
        label->setGeometry(x, y, 300, 16);
    };
    caption(QStringLiteral("Files:"), 45, 11);
    caption(QStringLiteral("Groups:"), 381, 27);
    caption(QStringLiteral("Members, in join order:"), 381, 183);
    ListBox1 = list("ListBox1", "Files", {45, 29, 300, 305}, QAbstractItemView::ExtendedSelection);
    ListBox2 = list("ListBox2", "Groups", {381, 45, 300, 133}, QAbstractItemView::SingleSelection);
    ListBox3 = list("ListBox3", "Members of the group", {381, 201, 300, 133}, QAbstractItemView::SingleSelection);
    auto tool = [this](const char* name, int y, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(348, y, 30, 30);
        // The height picks the arrow: the button at 230 points right to the groups, the one at 277
        // left to the files.
        b->setText(y < 260 ? QStringLiteral("\u25B6") : QStringLiteral("\u25C0"));
        b->setToolTip(tip);
        b->setAccessibleName(tip);  // not the arrow it shows
        return b;
    };
    YCLButton_1 = tool("YCLButton_1", 230, QStringLiteral("Add to group"));
    YCLButton2 = tool("YCLButton2", 277, QStringLiteral("Remove from group"));
    // The group buttons share one width that leaves their longest caption a margin.
    const QStringList groupCaptions{QStringLiteral("Merge"), QStringLiteral("Split"), QStringLiteral("Move Up"),
                                    QStringLiteral("Move Down")};
    QFont buttonFont = font();
    // A font sized in pixels reports -1 here and keeps its size.
    if (buttonFont.pointSizeF() > 0)
        buttonFont.setPointSizeF(buttonFont.pointSizeF() * 0.85);
    // 68 is the minimum; a caption 60 pixels wide raises the shared width to 74.
    int groupWidth = 68;
    for (const QString& caption : groupCaptions)
        groupWidth = std::max(groupWidth, QFontMetrics(buttonFont).horizontalAdvance(caption) + 14);
    auto button = [this, &buttonFont](const char* name, const QString& text, int x, int y, int width) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, width, 25);
        // Push buttons in a dialog are auto-default unless told otherwise, and Return could then
        // press one of them; here Return belongs to renaming.
        b->setAutoDefault(false);
        b->setFont(buttonFont);
        b->setStyleSheet(QStringLiteral("padding: 0px;"));
        return b;
    };
    // At the minimum width the step is 79, which puts the four buttons at 210, 289, 368 and 447.
    const int step = groupWidth + 11;
    button_merge = button("button_merge", groupCaptions[0], 210, 352, groupWidth);
    button_split = button("button_split", groupCaptions[1], 210 + step, 352, groupWidth);
    Button_up = button("Button_up", groupCaptions[2], 210 + 2 * step, 352, groupWidth);
    button_down = button("button_down", groupCaptions[3], 210 + 3 * step, 352, groupWidth);
    QPushButton* ok = button("Button_OK", QStringLiteral("OK"), 525, 395, 68);
    QPushButton* cancel = button("button_cancel", QStringLiteral("Cancel"), 601, 395, 68);
    // The name editor is a child of the viewport, so the item rectangles StartRename gets from the
    // list are already in its coordinates.
    Edit1 = new QLineEdit(ListBox2->viewport());
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Group name"));
    Edit1->setFrame(false);
    Edit1->hide();
    Edit1->installEventFilter(this);
    ListBox2->installEventFilter(this);

    connect(button_merge, &QPushButton::clicked, this, &MergeDialog::MergeSelected);
    connect(button_split, &QPushButton::clicked, this, &MergeDialog::SplitSelected);
    connect(YCLButton_1, &QToolButton::clicked, this, &MergeDialog::AddSelectedToGroup);
    connect(YCLButton2, &QToolButton::clicked, this, &MergeDialog::RemoveSelectedMember);
    connect(Button_up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(button_down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Files and members are never left selected together. Clearing the other list runs its handler
    // too, but that one finds no selection and only updates the buttons, so the two do not call
    // each other endlessly.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (ListBox1->selectionModel()->hasSelection())
            ListBox3->clearSelection();
        UpdateButtons();
    });
    connect(ListBox2, &QListWidget::currentRowChanged, this, &MergeDialog::ShowGroup);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, &MergeDialog::StartRename);
    connect(ListBox3, &QListWidget::itemSelectionChanged, this, [this] {
        if (ListBox3->selectionModel()->hasSelection())
            ListBox1->clearSelection();
        UpdateButtons();
    });
    connect(Edit1, &QLineEdit::editingFinished, this, &MergeDialog::FinishRename);
}

void MergeDialog::Load(const QList<TMergeItem>& files, const QList<TMergeGroup>& groups)
{
    board_.files = files;
    board_.groups = groups;
    // No group is chosen until the user picks one: Split must not act on a group nobody chose.
    CurrentGroup = -1;
    Refill();
}

// Rebuilds all three lists from board_, so each change goes to the board first and is then shown
// through here. The selections in the files and members lists are lost; a caller that needs a row
// afterwards must read it before the call and set it again, as MoveSelected does.
void MergeDialog::Refill()
{
    const QIcon fileIcon = Artwork::Icon(Artwork::TIcon::AddFiles, 16);
    const QIcon groupIcon = Artwork::Icon(Artwork::TIcon::Merge, 16);
    ListBox1->clear();
    for (const TMergeItem& f : board_.files)
        ListBox1->addItem(new QListWidgetItem(fileIcon, f.path));
    // clear and setCurrentRow would otherwise emit currentRowChanged, and ShowGroup would
    // overwrite CurrentGroup and enter Refill again halfway through. The block lasts to the end of
    // the method.
    const QSignalBlocker block(ListBox2);
    ListBox2->clear();
    for (const TMergeGroup& g : board_.groups)
        ListBox2->addItem(new QListWidgetItem(groupIcon, g.name));
    // An index past the end falls back to the last group: 2 with two groups left becomes 1. With
    // no groups it becomes -1, which setCurrentRow takes as no row.
    if (CurrentGroup >= board_.groups.size())
        CurrentGroup = int(board_.groups.size()) - 1;
    ListBox2->setCurrentRow(CurrentGroup);
    ListBox3->clear();
    if (CurrentGroup >= 0)
        for (const TMergeItem& m : board_.groups[CurrentGroup].members)
            ListBox3->addItem(new QListWidgetItem(fileIcon, m.path));
    UpdateButtons();
}

void MergeDialog::ShowGroup(int group)
{
    CurrentGroup = group;
    Refill();
}

// Mirrors the limits MergeBoard enforces, so that a button is enabled only when its operation can
// succeed. It has to run after each change of a selection or of the lists.
void MergeDialog::UpdateButtons()
{
    const int files = int(SelectedRows(ListBox1).size());
    // A list keeps its current row after clearSelection, so currentRow alone would still report a
    // member once the user has turned to the files.
    const int member = ListBox3->selectionModel()->hasSelection() ? ListBox3->currentRow() : -1;
    const int members = ListBox3->count();
    button_merge->setEnabled(files >= 2);
    button_split->setEnabled(CurrentGroup >= 0);
    // Members are listed only for a current group, so a filled list also means that there is a
    // group to add to.
    YCLButton_1->setEnabled(files >= 1 && members > 0);
    YCLButton2->setEnabled(member >= 0 && members >= 3);
    Button_up->setEnabled(member > 0);
    button_down->setEnabled(member >= 0 && member < members - 1);
}

void MergeDialog::MergeSelected()
{
    const QList<int> rows = SelectedRows(ListBox1);
    // Checked before takeId_ is called, so that a refused merge uses up no entry id.
    if (rows.size() < 2)
        return;
    const int group = board_.Merge(rows, takeId_());
    if (group >= 0)
        CurrentGroup = group;
    Refill();
    // With the focus on the groups, F2 or Return renames the new group at once.
    ListBox2->setFocus();
}

void MergeDialog::AddSelectedToGroup()
{
    if (CurrentGroup < 0)
        return;
    board_.AddToGroup(CurrentGroup, SelectedRows(ListBox1));
    Refill();
}

void MergeDialog::RemoveSelectedMember()
{
    if (ListBox3->currentRow() < 0 || !board_.RemoveMember(CurrentGroup, ListBox3->currentRow()))
        return;
    Refill();
}

void MergeDialog::SplitSelected()
{
    if (CurrentGroup < 0)
        return;
    board_.Split(CurrentGroup);
    // The groups behind the removed one move up, so the old index would now mean a different group
    // or none at all.
    CurrentGroup = -1;
    Refill();
}

// Moves the selected member by one place. With no current row, member is -1 and MoveMember refuses
// it.
void MergeDialog::MoveSelected(int step)
{
    const int member = ListBox3->currentRow();
    if (!board_.MoveMember(CurrentGroup, member, step))
        return;
    Refill();
    // Refill has emptied and refilled the list, so the moved member is made current again;
    // repeated clicks keep moving the same one. Member 2 moved by -1 is then row 1.
    ListBox3->setCurrentRow(member + step);
}

// Lays the editor over the current group's item. A second call during an edit returns at once, as
// setText would discard what has been typed.
void MergeDialog::StartRename()
{
    if (CurrentGroup < 0 || Edit1->isVisible())
        return;
    const QRect item = ListBox2->visualItemRect(ListBox2->item(CurrentGroup));
    Edit1->setGeometry(item.left() + 2, item.top() + 3, ListBox2->viewport()->width() - 3, item.height() - 2);
    Edit1->setText(board_.groups[CurrentGroup].name);
    Edit1->show();
    Edit1->setFocus();
}

void MergeDialog::FinishRename()
{
    // One edit can end up here several times: from the key filter, from the lost focus and from
    // editingFinished. The visible editor is the mark of an open edit, so calls after it is hidden
    // do nothing.
    if (!Edit1->isVisible())
        return;
    if (CurrentGroup >= 0) {
        board_.Rename(CurrentGroup, Edit1->text());
        // Changing just this item's text spares a Refill, which would drop the selections in the
        // other lists.
        ListBox2->item(CurrentGroup)->setText(Edit1->text());
    }
    Edit1->hide();
    ListBox2->setFocus();
}

// Keys that start or end a rename are swallowed by returning true; otherwise Return would travel
// on to the list or the editor and from there to the dialog.
bool MergeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ListBox2 && (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            StartRename();
            return true;
        }
        if (watched == Edit1 && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            FinishRename();
            return true;
        }
    }
    // Leaving the editor keeps the typed name. The event is still passed on, since the line edit
    // needs it for its own focus handling.
    if (watched == Edit1 && event->type() == QEvent::FocusOut)
        FinishRename();
    return QDialog::eventFilter(watched, event);
}
