// The task list `Tree1`: a tree view over TaskListModel with the list's look (column widths that
// keep "States" in view, the program's colours, check boxes and glyphs that show on selected rows
// too), multi-selection, right-click selection, and the rule that description lines under a marker
// never take the focus.
#pragma once

#include <QColor>
#include <QTreeView>

#include <array>

class TaskListModel;

class TaskListView : public QTreeView {
    Q_OBJECT
public:
    // Widths of "File Name", "Duration", "Size", "Profile" (the header's default) and "Estimated
    // Size"; "States" takes the rest.
    static constexpr int ColumnWidths[] = {180, 60, 60, -1, 86};
    // What "States" keeps at least when the list is narrow: "File Name" gives way first.
    static constexpr int StatesMinimumWidth = 84;
    static constexpr int FileNameMinimumWidth = 90;
    static constexpr int ProfileMinimumWidth = 70;

    explicit TaskListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

    // A list glyph as it shows on a plain row and, white, on a selected one.
    static QIcon Glyph(int which);

    // Files dropped at position (viewport coordinates): subtitle files go to the entry there,
    // the rest into the list.
    void DropPaths(const QStringList& paths, const QPoint& position);

signals:
    // A right click: the entry under the mouse (invalid when none) and the global position.
    void contextMenuAt(const QModelIndex& entry, const QPoint& globalPosition);
    // Files or folders dropped from a file manager, in the order they came.
    void pathsDropped(const QStringList& paths);
    // Subtitle files dropped onto the row of entry (any column, any level; invalid: no row).
    void subtitlesDropped(const QModelIndex& entry, const QStringList& paths);
    // After every repaint: the main window's controls follow the list.
    void repainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FitColumns();

    TaskListModel* taskModel_ = nullptr;
    std::array<int, 5> usualWidths_{};  // the widths above, widened for this system's type
    std::array<int, 5> extraWidths_{};  // what a wide list gave beyond the usual widths
    bool refusingFocus_ = false;
};

// Local file paths carried by a drag from a file manager.
QStringList LocalPathsOf(const class QMimeData* mime);
