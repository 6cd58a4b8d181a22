// The kept list as a JSON document: every node with every TTree field, check marks, the
// selection, the id counter and whether the program was still running when it was written.
// Fields this program does not know (a newer one wrote them) are carried through a rewrite.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "TaskListModel.h"

struct TKeptList {
    std::vector<TListNode> entries;
    TEntryId nextEntryId = 0;
    QList<QList<int>> selection;  // selected rows, each as its row path from the top
    bool running = false;         // written while the program runs; false only after a normal exit
    QJsonObject unknown;          // top-level keys of a newer program
};

// The same list as the keeper hands it to its writer thread: each entry an immutable copy shared
// with the keeper, so that an entry unchanged since the last write costs a reference, not a copy.
struct TSharedList {
    std::vector<std::shared_ptr<const TListNode>> entries;
    TEntryId nextEntryId = 0;
    QList<QList<int>> selection;
    bool running = false;
    QJsonObject unknown;
};

namespace ListFile {

// "format" names the file; "version" changes only when an older program could not read it.
inline constexpr int Version = 1;
inline const char* const FormatName = "clipwright-list";

QByteArray Write(const TKeptList& list);
// The same bytes as Write of the list with those entries.
QByteArray Write(const TSharedList& list);
// False with the reason when the bytes are not a list this program can read (garbage,
// truncated, another format or version, a field of the wrong type); list is then untouched.
bool Read(const QByteArray& bytes, TKeptList& list, QString& error);

}  // namespace ListFile
