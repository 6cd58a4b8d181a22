// The task list's model: a two-level tree of entries, each owning one TTree record. Top-level
// entries are files or merged groups; below them hang tool markers ("Clip", "Crop", "Effect") or
// group members, and below markers read-only description lines.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QJsonObject>
#include <QVector>

#include <memory>
#include <vector>

#include "TTree.h"

// One node with all the list keeps of it: what a saved list is written from and read back into.
struct TListNode {
    TTree record{};
    bool checkable = false;
    bool checked = false;
    std::vector<TListNode> children;
    QJsonObject unknown;  // fields a newer program wrote: carried along so a rewrite keeps them
};

class TaskListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { FileNameColumn, DurationColumn, SizeColumn, ProfileColumn, EstimateColumn, StatesColumn, ColumnCount };

    explicit TaskListModel(QObject* parent = nullptr);
    ~TaskListModel() override;

    // Pictures of column 0: entryImages[0] file, [1] merged group; stateImages[0..5] for entries
    // below the top level (member file, "Effect", "Merge", "Clip", "Crop", description line).
    void SetImages(const QVector<QIcon>& entryImages, const QVector<QIcon>& stateImages);

    // Appends a top-level entry, checked, and gives it the next EntryId.
    QModelIndex AddEntry(TTree record);
    // Appends an entry that keeps the id it had before (a file back from a group, a group that
    // existed already).
    QModelIndex AddEntryKeepingId(TTree record);
    // Takes an EntryId for a record that is not in the list (the join pass's jobs).
    TEntryId TakeEntryId() { return nextEntryId_++; }
    // Appends a child: a marker or member (checkable when asked) or a description line.
    QModelIndex AddChild(const QModelIndex& parent, TTree record, bool checkable);
    void RemoveEntry(const QModelIndex& index);
    void Clear();
    // Checks or unchecks every top-level entry; markers stay as they are.
    void SetAllChecked(bool checked);
    // Removes every top-level entry whose state is Done; returns how many went.
    int RemoveDoneEntries();

    // The whole list as data, and the list replaced by such data (the kept list at start).
    std::vector<TListNode> Nodes() const;
    void SetNodes(std::vector<TListNode> nodes, TEntryId nextEntryId);
    TEntryId NextEntryId() const { return nextEntryId_; }
    // One top-level entry as data, and whether it still holds exactly that data (records, check
    // marks, children) without copying it: the kept list copies only the entries that changed.
    TListNode EntryNode(int row) const;
    bool EntryEquals(int row, const TListNode& node) const;

    TTree* Record(const QModelIndex& index) const;
    // 0 for top-level entries, 1 for markers and members, 2 for description lines.
    int Level(const QModelIndex& index) const;
    QModelIndex TopLevel(const QModelIndex& index) const;
    bool IsChecked(const QModelIndex& index) const;
    QModelIndex FindEntry(TEntryId entryId) const;
    int EntryCount() const { return rowCount(); }
    // Tells the views that an entry's texts changed.
    void Refresh(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Anything the list keeps changed: rows, records (through Refresh), check marks.
    void listChanged();

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(Node* node, int column = 0) const;
    QIcon PictureOf(const Node* node) const;

    std::unique_ptr<Node> root_;
    TEntryId nextEntryId_ = 0;  // only grows, so ids are never reused
    QVector<QIcon> entryImages_, stateImages_;
};
