// Merge dialog lists: every operation keeps paths and ids together, item for item.
#include "MergeBoard.h"

#include <algorithm>

namespace {

// Cuts the rows out of list and returns them in list order, whatever order they came in. Rows 4,
// 1, 1 become 1, 4 first, so a repeated row is taken only once; rows outside the list are skipped.
QList<TMergeItem> TakeRows(QList<TMergeItem>& list, QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<TMergeItem> taken;
    for (int row : rows)
        if (row >= 0 && row < list.size())
            taken << list[row];
    // Goes from the highest row down, as each removal shifts the rows behind it: taking out 1
    // first would turn row 4 into row 3.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < list.size())
            list.removeAt(*it);
    return taken;
}

}  // namespace

QString NextGroupName(const QList<TMergeGroup>& groups, int& counter)
{
    auto taken = [&groups](const QString& name) {
        return std::any_of(groups.begin(), groups.end(),
            [&name](const TMergeGroup& g) { return g.name.compare(name, Qt::CaseInsensitive) == 0; });
    };
    QString name = QStringLiteral("Merged Item %1").arg(counter);
    // With the counter at 1 and a group called "merged item 1", the name becomes "Merged Item 2"
    // and the counter ends at 3.
    while (taken(name))
        name = QStringLiteral("Merged Item %1").arg(++counter);
    ++counter;
    return name;
}

int MergeBoard::Merge(QList<int> fileRows, TEntryId newId)
{
    int valid = 0;
    for (int row : fileRows)
        valid += row >= 0 && row < files.size();
    // Refused before anything is taken, so the files and GroupCounter stay as they were.
    if (valid < 2)
        return -1;
    TMergeGroup group;
    group.members = TakeRows(files, fileRows);
    group.name = NextGroupName(groups, GroupCounter);
    group.id = newId;
    groups << group;
    return int(groups.size()) - 1;
}

void MergeBoard::AddToGroup(int group, QList<int> fileRows)
{
    if (group < 0 || group >= groups.size())
        return;
    groups[group].members << TakeRows(files, fileRows);
}

bool MergeBoard::RemoveMember(int group, int member)
{
    if (group < 0 || group >= groups.size())
        return false;
    QList<TMergeItem>& members = groups[group].members;
    // A group of two gives up no member; Split is the way to dissolve it.
    if (members.size() < 3 || member < 0 || member >= members.size())
        return false;
    files << members.takeAt(member);
    return true;
}

void MergeBoard::Split(int group)
{
    if (group < 0 || group >= groups.size())
        return;
    // The members are copied out before removeAt destroys the group that holds them.
    files << groups[group].members;
    groups.removeAt(group);
}

bool MergeBoard::MoveMember(int group, int member, int step)
{
    if (group < 0 || group >= groups.size())
        return false;
    QList<TMergeItem>& members = groups[group].members;
    const int other = member + step;
    if (member < 0 || member >= members.size() || other < 0 || other >= members.size())
        return false;
    members.swapItemsAt(member, other);
    return true;
}

QString SummedDurationText(qint64 durationUs)
{
    // Fractions are dropped: 3,725,900,000 µs is 3725 s, shown as 01:02:05.
    const qint64 s = durationUs / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

QString GroupItemText(const QString& name)
{
    // lastIndexOf gives -1 for a missing character, so a name without any of the three yields cut
    // -1 and is returned whole.
    const int cut = std::max(name.lastIndexOf('/'), std::max(name.lastIndexOf('\\'), name.lastIndexOf(':')));
    return name.mid(cut + 1);
}
