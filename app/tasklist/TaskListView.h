// The task list `Tree1`: a tree view over TaskListModel with the list's look (column widths,
// light background), multi-selection, right-click selection, and the rule that description lines
// under a marker never take the focus.
#pragma once

#include <QColor>
#include <QTreeView>

class TaskListModel;

class TaskListView : public QTreeView {
    Q_OBJECT
public:
    // The list's own text colour on its light ground, whatever the program's look.
    static inline const QColor TextColour{30, 33, 40};

    explicit TaskListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

signals:
    // A right click: the entry under the mouse (invalid when none) and the global position.
    void contextMenuAt(const QModelIndex& entry, const QPoint& globalPosition);
    // Files or folders dropped from a file manager, in the order they came.
    void pathsDropped(const QStringList& paths);
    // After every repaint: the main window's controls follow the list.
    void repainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TaskListModel* taskModel_ = nullptr;
    bool refusingFocus_ = false;
};

// Local file paths carried by a drag from a file manager.
QStringList LocalPathsOf(const class QMimeData* mime);
