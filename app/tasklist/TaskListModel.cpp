// TaskListModel: the node tree, its columns, check boxes and pictures.
#include "TaskListModel.h"

#include <QDir>

#include <algorithm>
#include <functional>

#include "TaskListRules.h"
#include "TreeFields.h"

// Keeps the task list as a tree of heap-allocated nodes under a hidden root and serves it to Qt
// views. An index carries its node's address, and an invalid index stands for the root, so lookups
// in both directions pass through NodeOf and IndexOf. Structural changes run between Qt's begin
// and end calls, check changes emit dataChanged, and the constructor funnels these signals into
// listChanged. Records edited through Record stay unannounced until Refresh is called. Nodes,
// EntryNode and SetNodes convert between the live tree and plain TListNode data, while EntryEquals
// compares the two without copying.
struct TaskListModel::Node {
    TTree record{};
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool checkable = false;
    bool checked = false;
    QJsonObject unknown;

    // Position among the siblings, found by a linear search because no row number is stored that
    // removals would have to renumber. The root has no parent, so this must not be called on it.
    int Row() const
    {
        const auto& siblings = parent->children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == this)
                return int(i);
        return -1;
    }
};

TaskListModel::TaskListModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>())
{
    // One signal for every kind of change lets a listener follow the list without knowing Qt's
    // model signals. A single command can raise it several times, for instance once per removed
    // row.
    connect(this, &QAbstractItemModel::rowsInserted, this, &TaskListModel::listChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &TaskListModel::listChanged);
    connect(this, &QAbstractItemModel::rowsMoved, this, &TaskListModel::listChanged);
    connect(this, &QAbstractItemModel::dataChanged, this, &TaskListModel::listChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &TaskListModel::listChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &TaskListModel::listChanged);
}

// Defined here, where Node is a complete type: destroying the unique_ptr root needs that, and the
// header only declares Node.
TaskListModel::~TaskListModel() = default;

void TaskListModel::SetImages(const QVector<QIcon>& entryImages, const QVector<QIcon>& stateImages)
{
    entryImages_ = entryImages;
    stateImages_ = stateImages;
}

QModelIndex TaskListModel::AddEntry(TTree record)
{
    // With the counter at 7 the record gets id 7 and the counter moves to 8; the max in
    // AddEntryKeepingId then leaves it at 8.
    record.EntryId = nextEntryId_++;
    return AddEntryKeepingId(std::move(record));
}

QModelIndex TaskListModel::AddEntryKeepingId(TTree record)
{
    // Ids never repeat: the counter always stays past every id in use.
    nextEntryId_ = std::max(nextEntryId_, record.EntryId + 1);
    const int row = int(root_->children.size());
    // Views must hear of the row before it exists, and endInsertRows must follow the push;
    // otherwise their persistent indexes and row counts go out of step with the tree.
    beginInsertRows({}, row, row);
    auto node = std::make_unique<Node>();
    node->record = std::move(record);
    node->parent = root_.get();
    node->checkable = node->checked = true;
    root_->children.push_back(std::move(node));
    endInsertRows();
    return index(row, 0);
}

QModelIndex TaskListModel::AddChild(const QModelIndex& parentIndex, TTree record, bool checkable)
{
    // An invalid parent index resolves to the root, so the child would then land at the top level,
    // without an id being assigned.
    Node* parentNode = NodeOf(parentIndex);
    const int row = int(parentNode->children.size());
    beginInsertRows(parentIndex, row, row);
    auto node = std::make_unique<Node>();
    node->record = std::move(record);
    node->parent = parentNode;
    // One flag sets both: a checkable child starts ticked, a description line has no box and
    // counts as unchecked.
    node->checkable = node->checked = checkable;
    parentNode->children.push_back(std::move(node));
    endInsertRows();
    return index(row, 0, parentIndex);
}

// Works at any level, and the node's whole subtree goes with it. An invalid index is ignored.
// Afterwards the passed index and any Record pointer into that subtree are dangling.
void TaskListModel::RemoveEntry(const QModelIndex& entry)
{
    if (!entry.isValid())
        return;
    Node* node = NodeOf(entry);
    const int row = node->Row();
    beginRemoveRows(entry.parent(), row, row);
    node->parent->children.erase(node->parent->children.begin() + row);
    endRemoveRows();
}

void TaskListModel::Clear()
{
    beginResetModel();
    // The id counter is left alone, so entries added after a clear still get fresh ids.
    root_->children.clear();
    endResetModel();
}

void TaskListModel::SetAllChecked(bool checked)
{
    for (auto& node : root_->children)
        node->checked = checked;
    // One signal covers the whole range instead of one per entry. An empty list has no first or
    // last index to report, so it stays silent.
    if (!root_->children.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

int TaskListModel::RemoveDoneEntries()
{
    int removed = 0;
    // Runs from the bottom up, so a removal shifts only rows already visited. With rows 1 and 3
    // done out of four, row 3 goes first and row 1 is still in its place.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (root_->children[size_t(row)]->record.State == TEntryState::Done) {
            RemoveEntry(index(row, 0));
            ++removed;
        }
    }
    return removed;
}

namespace {

// A template because Node is private to the model: a free function cannot name the type but can
// deduce it. Copies the record and the complete subtree, so the result is independent of later
// changes.
template <class NodeT>
TListNode ToListNode(const NodeT& node)
{
    TListNode out{node.record, node.checkable, node.checked, {}, node.unknown};
    out.children.reserve(node.children.size());
    for (const auto& child : node.children)
        out.children.push_back(ToListNode(*child));
    return out;
}

// Compares field by field through the TreeFields list, so a field missing from that list would not
// count as a difference. After the first mismatch the remaining fields are visited but no longer
// compared.
bool SameRecord(const TTree& a, const TTree& b)
{
    bool same = true;
    ForEachTreeField([&](const char*, auto member) { same = same && a.*member == b.*member; });
    return same;
}

template <class NodeT>
bool SameNode(const NodeT& node, const TListNode& data)
{
    // The child counts must match before the loop below, which indexes both child lists by the
    // same position. Cheap tests come first, so the record comparison is often spared.
    if (node.checkable != data.checkable || node.checked != data.checked || node.children.size() != data.children.size()
        || !SameRecord(node.record, data.record) || node.unknown != data.unknown)
        return false;
    for (size_t i = 0; i < node.children.size(); ++i)
        if (!SameNode(*node.children[i], data.children[i]))
            return false;
    return true;
}

// A running entry says how far it is, as the batch last reported: "Converting 43 %".
QString StatesColumnText(const TTree& record)
{
    // At zero percent the plain state text is shown. The number is cut to a whole one and capped,
    // so a report of 104 reads as 100.
    if (record.State == TEntryState::Converting && record.LastPercent > 0)
        return QStringLiteral("%1 %2 %").arg(StateText(record)).arg(std::min(100, int(record.LastPercent)));
    return StateText(record);
}

}  // namespace

TListNode TaskListModel::EntryNode(int row) const
{
    // The at call throws for a row outside the list, unlike EntryEquals, which answers false.
    return ToListNode(*root_->children.at(size_t(row)));
}

bool TaskListModel::EntryEquals(int row, const TListNode& node) const
{
    return row >= 0 && size_t(row) < root_->children.size() && SameNode(*root_->children[size_t(row)], node);
}

std::vector<TListNode> TaskListModel::Nodes() const
{
    std::vector<TListNode> nodes;
    nodes.reserve(root_->children.size());
    for (const auto& node : root_->children)
        nodes.push_back(ToListNode(*node));
    return nodes;
}

void TaskListModel::SetNodes(std::vector<TListNode> nodes, TEntryId nextEntryId)
{
    // Held in a std::function so that the lambda can call itself for the children. Records and
    // unknown fields are moved out of the source, which SetNodes owns by value.
    const std::function<void(Node*, std::vector<TListNode>&)> attach = [&attach](Node* parent, std::vector<TListNode>& from) {
        for (TListNode& source : from) {
            auto node = std::make_unique<Node>();
            node->record = std::move(source.record);
            node->parent = parent;
            node->checkable = source.checkable;
            node->checked = source.checked;
            node->unknown = std::move(source.unknown);
            attach(node.get(), source.children);
            parent->children.push_back(std::move(node));
        }
    };
    beginResetModel();
    root_->children.clear();
    attach(root_.get(), nodes);
    nextEntryId_ = nextEntryId;
    // Ids never repeat, even when the file's counter lags behind its entries.
    for (const auto& node : root_->children)
        nextEntryId_ = std::max(nextEntryId_, node->record.EntryId + 1);
    endResetModel();
}

// Hands out the live record, not a copy; the pointer lasts as long as the node. Null for an
// invalid index.
TTree* TaskListModel::Record(const QModelIndex& index) const
{
    return index.isValid() ? &NodeOf(index)->record : nullptr;
}

int TaskListModel::Level(const QModelIndex& index) const
{
    // Starting at -1 makes a top-level entry 0, its child 1 and so on; an invalid index means the
    // root and yields -1.
    int level = -1;
    for (const Node* node = NodeOf(index); node != root_.get(); node = node->parent)
        ++level;
    return level;
}

QModelIndex TaskListModel::TopLevel(const QModelIndex& index) const
{
    QModelIndex top = index.siblingAtColumn(0);
    while (top.parent().isValid())
        top = top.parent();
    return top;
}

bool TaskListModel::IsChecked(const QModelIndex& index) const
{
    return index.isValid() && NodeOf(index)->checked;
}

QModelIndex TaskListModel::FindEntry(TEntryId entryId) const
{
    for (const auto& node : root_->children)
        if (node->record.EntryId == entryId)
            return IndexOf(node.get());
    return {};
}

void TaskListModel::Refresh(const QModelIndex& entry)
{
    // Covers the full row, since one record feeds all the columns.
    if (entry.isValid())
        emit dataChanged(entry.siblingAtColumn(0), entry.siblingAtColumn(ColumnCount - 1));
}

QModelIndex TaskListModel::index(int row, int column, const QModelIndex& parent) const
{
    Node* parentNode = NodeOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount || row >= int(parentNode->children.size()))
        return {};
    // The node's address stays the same when the sibling vector grows or shifts, because the
    // vector holds pointers to separately allocated nodes.
    return createIndex(row, column, parentNode->children[size_t(row)].get());
}

QModelIndex TaskListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    Node* parentNode = NodeOf(child)->parent;
    return parentNode == root_.get() ? QModelIndex() : IndexOf(parentNode);
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's tree convention children hang below column 0 only. The invalid root index has column
    // -1 and passes this test.
    if (parent.column() > 0)
        return 0;
    return int(NodeOf(parent)->children.size());
}

int TaskListModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* node = NodeOf(index);
    const TTree& r = node->record;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FileNameColumn:
            // The text is built from the parent's record on each request, so it follows changes to
            // the entry without being stored in the item.
            if (r.Kind == TNodeKind::Tracks && node->parent != root_.get())
                return TracksItemText(node->parent->record);
            return r.ItemText;
        case DurationColumn: return r.DurationText;
        case SizeColumn: return r.SizeText;
        case ProfileColumn: return r.ProfileText;
        case EstimateColumn: return r.EstimateText;
        case StatesColumn: return r.Kind == TNodeKind::Entry ? StatesColumnText(r) : QString();
        }
        break;
    case Qt::TextAlignmentRole:
        return int(index.column() == FileNameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    case Qt::CheckStateRole:
        if (index.column() == FileNameColumn && node->checkable)
            return node->checked ? Qt::Checked : Qt::Unchecked;
        break;
    case Qt::DecorationRole:
        if (index.column() == FileNameColumn)
            return PictureOf(node);
        break;
    case Qt::ToolTipRole:
        // In the name column a file path wins over the entry's own explanation, which then shows
        // in the other columns.
        if (index.column() == FileNameColumn && !r.FilePath.isEmpty())
            return r.FilePath;
        // An entry that will not be converted says why wherever the pointer rests on its row, and
        // a joined group how it was joined.
        if (!index.parent().isValid()) {
            const QString tip = EntryToolTip(r);
            if (!tip.isEmpty())
                return tip;
        }
        break;
    }
    return {};
}

bool TaskListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != FileNameColumn)
        return false;
    Node* node = NodeOf(index);
    if (!node->checkable)
        return false;
    // A partially checked value counts as unchecked.
    node->checked = value.toInt() == Qt::Checked;
    // A marker's box switches its tool on the entry above it; the tool's values stay.
    if (node->parent != root_.get() && node->parent->parent == root_.get()) {
        TTree& top = node->parent->record;
        switch (node->record.Kind) {
        case TNodeKind::EffectMarker: top.EffectsOn = node->checked; break;
        case TNodeKind::ClipMarker: top.ClipOn = node->checked; break;
        case TNodeKind::CropMarker: top.CropOn = node->checked; break;
        case TNodeKind::SubtitleFile:
            // Removing first keeps the path from being listed twice. Unticking and reticking a in
            // the list a, b leaves b, a, so ticking order decides the file order.
            top.SubtitleFiles.removeAll(node->record.FilePath);
            if (node->checked)
                top.SubtitleFiles << node->record.FilePath;
            break;
        default: break;
        }
    }
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == FileNameColumn && NodeOf(index)->checkable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    static const char* const headers[ColumnCount] = {"File Name", "Duration", "Size", "Profile", "Estimated Size", "States"};
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(headers[section]);
    if (role == Qt::TextAlignmentRole)
        return int(section == FileNameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    return {};
}

TaskListModel::Node* TaskListModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex TaskListModel::IndexOf(Node* node, int column) const
{
    // The root has no row, and Qt represents it by an invalid index.
    if (node == root_.get())
        return {};
    return createIndex(node->Row(), column, node);
}

QIcon TaskListModel::PictureOf(const Node* node) const
{
    // An image list that is not filled, or is too short, gives an empty icon instead of an
    // out-of-range access.
    auto pick = [](const QVector<QIcon>& images, int i) { return i < images.size() ? images[i] : QIcon(); };
    if (node->parent == root_.get())
        return pick(entryImages_, node->record.MergeGroup ? 1 : 0);
    switch (node->record.Kind) {
    case TNodeKind::EffectMarker: return pick(stateImages_, 1);
    case TNodeKind::MergeMarker: return pick(stateImages_, 2);
    case TNodeKind::ClipMarker: return pick(stateImages_, 3);
    case TNodeKind::CropMarker: return pick(stateImages_, 4);
    case TNodeKind::Description:
    case TNodeKind::SubtitleFile:
    case TNodeKind::Tracks: return pick(stateImages_, 5);
    case TNodeKind::Entry:
    case TNodeKind::Member: break;
    }
    return pick(stateImages_, 0);  // a file below the top level: a group member
}
