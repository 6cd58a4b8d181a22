// ListFile: TTree records and the list's shape to JSON and back, field by field through the one
// field table.
#include "ListFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <type_traits>

#include "TreeFields.h"

namespace {

// Turns a list into compact JSON bytes and back. Both directions walk a record through
// ForEachTreeField, and the member's type picks the ToJson or FromJson overload, so a new field
// type needs both. Writing starts from the unknown keys a node or list carries and lays the known
// ones over them; reading takes the known keys out of a working copy, and what is left becomes the
// unknown keys. Read fills a list of its own and hands it over only after the last check has
// passed.
const QString ChildrenKey = QStringLiteral("children");
const QString CheckableKey = QStringLiteral("checkable");
const QString CheckedKey = QStringLiteral("checked");

QJsonValue ToJson(const QString& v) { return v; }
QJsonValue ToJson(bool v) { return v; }
QJsonValue ToJson(double v) { return v; }
QJsonValue ToJson(qint32 v) { return v; }
QJsonValue ToJson(qint64 v) { return v; }
// Enums are stored as their numbers, so moving an enumerator or putting one in the middle changes
// what lists already on disk mean.
QJsonValue ToJson(TNodeKind v) { return int(v); }
QJsonValue ToJson(TEntryState v) { return int(v); }
QJsonValue ToJson(TRateMode v) { return int(v); }
// The order of the edges is the format: FromJson assigns the four numbers back by position.
QJsonValue ToJson(const TEdgeRect& r) { return QJsonArray{r.Left, r.Top, r.Right, r.Bottom}; }
QJsonValue ToJson(const QStringList& v) { return QJsonArray::fromStringList(v); }

// Whole numbers only: a JSON number with a fraction, or beyond 2^53, is not one of ours.
bool WholeNumber(const QJsonValue& v, qint64& out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The cast drops a fraction, so 2.5 becomes 2, no longer equals d and is refused. The limits
    // themselves pass: 9007199254740992 is accepted.
    if (d != double(qint64(d)) || d > 9007199254740992.0 || d < -9007199254740992.0)
        return false;
    out = qint64(d);
    return true;
}

bool FromJson(const QJsonValue& v, QString& out)
{
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}
bool FromJson(const QJsonValue& v, QStringList& out)
{
    if (!v.isArray())
        return false;
    // Collected apart, so that a list with one item of the wrong type leaves out as it was.
    QStringList texts;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            return false;
        texts << item.toString();
    }
    out = texts;
    return true;
}
bool FromJson(const QJsonValue& v, bool& out)
{
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}
bool FromJson(const QJsonValue& v, double& out)
{
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}
bool FromJson(const QJsonValue& v, qint64& out)
{
    return WholeNumber(v, out);
}
bool FromJson(const QJsonValue& v, qint32& out)
{
    qint64 n = 0;
    // The range is checked before the cast: 2147483648 is a whole number but would not fit, so it
    // is refused instead of turning into another value.
    if (!WholeNumber(v, n) || n < INT32_MIN || n > INT32_MAX)
        return false;
    out = qint32(n);
    return true;
}
// Last is the highest number accepted, and numbers from 0 up to it are cast without a further
// check. An enumerator added behind the one a FromJson overload passes as Last must take its place
// there, or lists that hold it are refused.
template <class Enum, int Last>
bool EnumFromJson(const QJsonValue& v, Enum& out)
{
    qint64 n = 0;
    if (!WholeNumber(v, n) || n < 0 || n > Last)
        return false;
    out = Enum(n);
    return true;
}
bool FromJson(const QJsonValue& v, TNodeKind& out)
{
    return EnumFromJson<TNodeKind, int(TNodeKind::Tracks)>(v, out);
}
bool FromJson(const QJsonValue& v, TRateMode& out)
{
    return EnumFromJson<TRateMode, int(TRateMode::Size)>(v, out);
}
bool FromJson(const QJsonValue& v, TEntryState& out)
{
    return EnumFromJson<TEntryState, int(TEntryState::Stopped)>(v, out);
}
bool FromJson(const QJsonValue& v, TEdgeRect& out)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != 4)
        return false;
    // The edges wait here until all four are read, so out is either replaced whole or not changed.
    qint32 edges[4];
    for (int i = 0; i < 4; ++i)
        if (!FromJson(a[i], edges[i]))
            return false;
    out = {edges[0], edges[1], edges[2], edges[3]};
    return true;
}

QJsonObject WriteNode(const TListNode& node)
{
    // Fields at their defaults are left out (a reader starts from the defaults): a description
    // line is then a few bytes, not a whole record.
    static const TTree defaults{};
    // Known keys are inserted after these, so on a name clash the program's own value wins.
    QJsonObject object = node.unknown;
    ForEachTreeField([&](const char* name, auto member) {
        // What is left out is read back as the default of the program that reads it, so changing a
        // default in TTree also changes entries already saved without that field.
        if (!(node.record.*member == defaults.*member))
            object.insert(QLatin1String(name), ToJson(node.record.*member));
    });
    // Both marks are written even at their defaults, unlike the record's fields.
    object.insert(CheckableKey, node.checkable);
    object.insert(CheckedKey, node.checked);
    if (!node.children.empty()) {
        QJsonArray children;
        for (const TListNode& child : node.children)
            children.append(WriteNode(child));
        object.insert(ChildrenKey, children);
    } else {
        // The unknown keys could carry this name too; without the removal a node with no children
        // might come back with some.
        object.remove(ChildrenKey);
    }
    return object;
}

// Missing fields keep their defaults (a file of an older program); a field of the wrong type
// means the file is not ours.
bool ReadNode(const QJsonValue& value, int depth, TListNode& node, QString& error)
{
    // Entries are read at depth 0, so three levels are accepted (0, 1 and 2). The limit also
    // bounds the recursion on a deeply nested file.
    if (!value.isObject() || depth > 2) {
        error = QStringLiteral("an entry is not in the expected form");
        return false;
    }
    QJsonObject object = value.toObject();
    bool ok = true;
    ForEachTreeField([&](const char* name, auto member) {
        const QString key = QLatin1String(name);
        const auto found = object.constFind(key);
        // This leaves the lambda only; the walk goes on with the next field.
        if (found == object.constEnd())
            return;
        // After the first failure no further field is converted, so error keeps naming the first
        // bad one.
        if (ok && !FromJson(*found, node.record.*member)) {
            ok = false;
            error = QStringLiteral("the field \"%1\" has a value of the wrong kind").arg(key);
        }
        // Removing the key invalidates found, so it has to come after the last use of it.
        object.remove(key);
    });
    if (!ok)
        return false;
    for (const auto& [key, out] : {std::pair{CheckableKey, &node.checkable}, std::pair{CheckedKey, &node.checked}}) {
        if (object.contains(key) && !FromJson(object.value(key), *out)) {
            error = QStringLiteral("the field \"%1\" has a value of the wrong kind").arg(key);
            return false;
        }
        object.remove(key);
    }
    const QJsonValue children = object.take(ChildrenKey);
    // take gives undefined for a missing key, which is a node without children; an explicit null
    // is refused below.
    if (!children.isUndefined()) {
        if (!children.isArray()) {
            error = QStringLiteral("an entry's children are not a list");
            return false;
        }
        for (const QJsonValue& child : children.toArray()) {
            // The child is read in place, so a failure leaves node partly filled. Read drops the
            // whole list in that case.
            node.children.emplace_back();
            if (!ReadNode(child, depth + 1, node.children.back(), error))
                return false;
        }
    }
    node.unknown = object;
    return true;
}

// nodeOf turns an element of entries into its node, so that plain nodes and shared pointers go
// through the same code and give the same bytes.
template <class List, class NodeOf>
QByteArray WriteList(const List& list, NodeOf nodeOf)
{
    QJsonObject document = list.unknown;
    document.insert(QStringLiteral("format"), QLatin1String(ListFile::FormatName));
    document.insert(QStringLiteral("version"), ListFile::Version);
    document.insert(QStringLiteral("running"), list.running);
    document.insert(QStringLiteral("nextEntryId"), list.nextEntryId);
    QJsonArray selection;
    for (const QList<int>& path : list.selection) {
        QJsonArray rows;
        for (int row : path)
            rows.append(row);
        selection.append(rows);
    }
    document.insert(QStringLiteral("selection"), selection);
    QJsonArray entries;
    for (const auto& entry : list.entries)
        entries.append(WriteNode(nodeOf(entry)));
    document.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

}  // namespace

namespace ListFile {

QByteArray Write(const TKeptList& list)
{
    // The spelled-out return type matters: without it the lambda would return a copy of each node
    // with all its children.
    return WriteList(list, [](const TListNode& node) -> const TListNode& { return node; });
}

QByteArray Write(const TSharedList& list)
{
    return WriteList(list, [](const std::shared_ptr<const TListNode>& node) -> const TListNode& { return *node; });
}

bool Read(const QByteArray& bytes, TKeptList& list, QString& error)
{
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = QStringLiteral("it is not readable JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return false;
    }
    if (!json.isObject()) {
        error = QStringLiteral("it is not a task list");
        return false;
    }
    QJsonObject document = json.object();
    // A missing key yields an empty string here and is refused like a foreign format.
    if (document.take(QStringLiteral("format")).toString() != QLatin1String(FormatName)) {
        error = QStringLiteral("it is not a task list");
        return false;
    }
    const QJsonValue version = document.take(QStringLiteral("version"));
    // Compared as a double, so that a version of 1.5 is not cut down to 1 and accepted.
    if (!version.isDouble() || version.toDouble() != Version) {
        error = QStringLiteral("it has version %1, this program reads version %2")
                    .arg(version.isDouble() ? QString::number(version.toDouble()) : QStringLiteral("(none)"))
                    .arg(Version);
        return false;
    }
    TKeptList read;
    const QJsonValue running = document.take(QStringLiteral("running"));
    const QJsonValue nextId = document.take(QStringLiteral("nextEntryId"));
    const QJsonValue selection = document.take(QStringLiteral("selection"));
    const QJsonValue entries = document.take(QStringLiteral("entries"));
    // Unlike a node's fields these have no fallback: a missing key arrives as undefined and fails
    // its type check.
    if (!FromJson(running, read.running) || !FromJson(nextId, read.nextEntryId) || !selection.isArray()
        || !entries.isArray()) {
        error = QStringLiteral("its header fields are missing or of the wrong kind");
        return false;
    }
    // Each path leads down from the top: [[0],[2,1]] selects the first entry and the second child
    // of the third.
    for (const QJsonValue& path : selection.toArray()) {
        QList<int> rows;
        for (const QJsonValue& row : path.toArray()) {
            qint32 r = -1;
            if (!FromJson(row, r) || r < 0) {
                error = QStringLiteral("its selection is not a list of rows");
                return false;
            }
            rows << r;
        }
        read.selection << rows;
    }
    for (const QJsonValue& entry : entries.toArray()) {
        read.entries.emplace_back();
        if (!ReadNode(entry, 0, read.entries.back(), error))
            return false;
    }
    // Every known header key has been taken out by now, so only keys this program does not know
    // remain.
    read.unknown = document;
    list = std::move(read);
    return true;
}

}  // namespace ListFile
