// TaskListView: the look and the selection habits of the task list Tree1.
#include "TaskListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

#include "TaskListModel.h"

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
    // The list keeps its light ground in the dark program, so it sets its own text colours.
    setStyleSheet("QTreeView#Tree1 { background: rgb(242, 242, 242); color: rgb(30, 33, 40); }"
                  "QTreeView#Tree1::item:selected { background: rgb(88, 101, 180); color: white; }"
                  "QTreeView#Tree1::item:hover:!selected { background: rgb(226, 229, 240); }");
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(true);
    header()->setDefaultAlignment(Qt::AlignCenter);
}

void TaskListView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    taskModel_ = qobject_cast<TaskListModel*>(model);
    // Wide enough for the headers and "495.32 KB" in the program's font.
    const int widths[] = {150, 70, 76, 120, 100};
    for (int column = 0; column < int(std::size(widths)); ++column)
        setColumnWidth(column, widths[column]);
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
    emit pathsDropped(paths);
}
