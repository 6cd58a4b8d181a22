// The Merge dialog's lists without a window: the files outside groups, the groups with their
// members, and the operations that move files between them, with the default-name counter.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "TaskKinds.h"

struct TMergeItem {
    QString path;
    TEntryId id = 0;
    friend bool operator==(const TMergeItem&, const TMergeItem&) = default;
};

struct TMergeGroup {
    QString name;
    TEntryId id = 0;
    QList<TMergeItem> members;
};

class MergeBoard {
public:
    QList<TMergeItem> files;
    QList<TMergeGroup> groups;
    // Number of the next default name; lives as long as the program.
    int GroupCounter = 1;

    // Forms a group of the files at these rows (taken in list order) with the next default name
    // and the id given; returns the new group's index, -1 with fewer than two files.
    int Merge(QList<int> fileRows, TEntryId newId);
    // Moves the files at these rows to the end of the group's members.
    void AddToGroup(int group, QList<int> fileRows);
    // Moves a member back to the files; refused (false) when the group would keep fewer than two.
    bool RemoveMember(int group, int member);
    // All members back to the end of the files, in order; the group goes.
    void Split(int group);
    // Exchanges a member with its neighbour above (-1) or below (+1); false at an end.
    bool MoveMember(int group, int member, int step);
    // Any text is accepted, empty and repeated names included.
    void Rename(int group, const QString& name) { groups[group].name = name; }
};

// "Merged Item " and the counter, skipping names the groups already bear (case ignored); the
// counter ends one past the number used.
QString NextGroupName(const QList<TMergeGroup>& groups, int& counter);
// "%.2d:%.2d:%.2d" of whole seconds of a µs count, hours not wrapped at 24.
QString SummedDurationText(qint64 durationUs);
// The part of a group name after its last separator or colon.
QString GroupItemText(const QString& name);
