// TaskListView: the look and the selection habits of the task list Tree1.
#include "TaskListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>

#include "Artwork.h"
#include "ProgramStyle.h"
#include "TaskListModel.h"
#include "TaskListRules.h"

namespace {

// Draws the check boxes itself: the style's box takes the row's text colour for its tick, which
// vanishes on a selected row.
class CheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant state = index.data(Qt::CheckStateRole);
        if (!state.isValid())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* view = opt.widget;
        const QStyle* style = view ? view->style() : nullptr;
        if (!style)
            return;
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
        const int side = qMin(14, qMin(area.width(), area.height()));
        const QRectF box(area.center().x() - side / 2.0 + 0.5, area.center().y() - side / 2.0 + 0.5, side - 1, side - 1);
        const ProgramStyle::TColors& c = ProgramStyle::Colors();
        const bool checked = state.toInt() == Qt::Checked;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Paint over the style's box with one that reads on any ground.
        // On a selected row the box is edged in white: the selection is close to the accent.
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(QPen(selected ? QColor(Qt::white) : checked ? c.Accent.darker(115) : c.TextMuted, 1));
        painter->setBrush(checked ? c.Accent : c.Base);
        painter->drawRoundedRect(box, 3, 3);
        if (checked) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        painter->restore();
    }
};

}  // namespace

QIcon TaskListView::Glyph(int which)
{
    const auto icon = Artwork::TIcon(which);
    QIcon glyph;
    glyph.addPixmap(Artwork::IconPixmap(icon, 16, ProgramStyle::Colors().Text), QIcon::Normal);
    glyph.addPixmap(Artwork::IconPixmap(icon, 16, Qt::white), QIcon::Selected);
    glyph.addPixmap(Artwork::IconPixmap(icon, 16, ProgramStyle::Colors().TextDisabled), QIcon::Disabled);
    return glyph;
}

TaskListView::TaskListView(QWidget* parent) : QTreeView(parent)
{
    setObjectName("Tree1");
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setExpandsOnDoubleClick(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Colours come from the program's style sheet, in the light or the dark look.
    setItemDelegate(new CheckBoxDelegate(this));
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(true);
    header()->setDefaultAlignment(Qt::AlignCenter);
}

void TaskListView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    taskModel_ = qobject_cast<TaskListModel*>(model);
    // The usual widths, widened where this system's type needs more for a header or for the
    // longest text the column holds.
    const char* const longest[] = {"", "00:00:00", "999.99 KB", "", "9999.99 MB"};
    const int headerDefault = header()->defaultSectionSize();
    // The stretched last section never gets narrower than it was when stretching began: "States"
    // starts at its smallest width and stretches from there.
    header()->setStretchLastSection(false);
    if (model && model->columnCount() == 6)
        setColumnWidth(5, StatesMinimumWidth);
    header()->setStretchLastSection(true);
    for (int column = 0; column < int(std::size(ColumnWidths)); ++column) {
        const int usual = ColumnWidths[column] > 0 ? ColumnWidths[column] : headerDefault;
        const int text = fontMetrics().horizontalAdvance(QString::fromLatin1(longest[column])) + 16;
        usualWidths_[size_t(column)] = std::max({usual, text, header()->sectionSizeHint(column)});
        setColumnWidth(column, usualWidths_[size_t(column)]);
    }
    FitColumns();
}

void TaskListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    FitColumns();
}

void TaskListView::FitColumns()
{
    // "States" stays in view without scrolling sideways: a narrow list takes the room from
    // "File Name", then from "Profile", then from the others down to their usual widths, and last
    // from "File Name" again (texts are elided); a wider one gives it back in the opposite order.
    if (!model() || model()->columnCount() < 6 || usualWidths_[0] == 0)
        return;
    // What the last fit gave beyond the usual widths is shared out anew.
    for (int column = 0; column < 5; ++column) {
        const int extra = std::min(extraWidths_[size_t(column)], columnWidth(column) - usualWidths_[size_t(column)]);
        if (extra > 0)
            setColumnWidth(column, columnWidth(column) - extra);
        extraWidths_[size_t(column)] = 0;
    }
    struct Giving {
        int column, floor;
    };
    static constexpr Giving order[] = {{0, 130}, {3, ProfileMinimumWidth}, {4, ColumnWidths[4]}, {1, ColumnWidths[1]},
        {2, ColumnWidths[2]}, {0, FileNameMinimumWidth}};
    int used = StatesMinimumWidth + 2;  // the frame's rounding must not call up a scroll bar
    for (int column = 0; column < 5; ++column)
        used += columnWidth(column);
    int spare = viewport()->width() - used;
    for (const Giving& g : order) {
        if (spare >= 0)
            break;
        const int give = qMin(-spare, columnWidth(g.column) - g.floor);
        if (give > 0) {
            setColumnWidth(g.column, columnWidth(g.column) - give);
            spare += give;
        }
    }
    const int steps = int(std::size(order));
    for (int i = steps - 1; i >= 0 && spare > 0; --i) {
        // A step grows its column back up to where an earlier step for it stopped.
        int cap = usualWidths_[size_t(order[i].column)];
        for (int j = 0; j < i; ++j)
            if (order[j].column == order[i].column)
                cap = order[j].floor;
        const int take = qMin(spare, cap - columnWidth(order[i].column));
        if (take > 0) {
            setColumnWidth(order[i].column, columnWidth(order[i].column) + take);
            spare -= take;
        }
    }
    // Room beyond the usual widths goes mostly to the texts that are cut first: the file name and
    // the profile; "States", the last column, keeps the rest.
    if (spare > 0 && columnWidth(0) >= usualWidths_[0] && columnWidth(3) >= usualWidths_[3]) {
        extraWidths_[0] = spare * 45 / 100;
        extraWidths_[3] = spare * 30 / 100;
        setColumnWidth(0, columnWidth(0) + extraWidths_[0]);
        setColumnWidth(3, columnWidth(3) + extraWidths_[3]);
    }
}

void TaskListView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    emit repainted();
}

void TaskListView::mousePressEvent(QMouseEvent* event)
{
    // A right click selects the entry under the mouse, as a left click would.
    if (event->button() == Qt::RightButton) {
        const QModelIndex entry = indexAt(event->position().toPoint());
        if (entry.isValid() && !selectionModel()->isSelected(entry))
            selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TaskListView::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuAt(indexAt(event->pos()), event->globalPos());
}

void TaskListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Description lines never take the focus: go back to the entry that had it.
    if (!refusingFocus_ && taskModel_ && current.isValid() && taskModel_->Level(current) >= 2) {
        refusingFocus_ = true;
        const QModelIndex back = previous.isValid() ? previous : current.parent();
        selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        refusingFocus_ = false;
        return;
    }
    QTreeView::currentChanged(current, previous);
}

QStringList LocalPathsOf(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

void TaskListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPathsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TaskListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalPathsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TaskListView::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPathsOf(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    DropPaths(paths, event->position().toPoint());
}

void TaskListView::DropPaths(const QStringList& paths, const QPoint& position)
{
    // Subtitle files dropped onto an entry are its subtitles; anything else is added.
    const QModelIndex at = indexAt(position);
    QStringList subtitles, others;
    for (const QString& path : paths)
        (IsSubtitleFileName(path) ? subtitles : others) << path;
    if (!subtitles.isEmpty())
        emit subtitlesDropped(at, subtitles);
    if (!others.isEmpty())
        emit pathsDropped(others);
}
