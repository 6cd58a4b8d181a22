// What a failed write tells the user: the cause and the folder first ("Not enough space in
// /videos (needs about 120 MB, 3 MB free)"), not the profile advice meant for files that cannot
// be converted. Plain functions; only FreeBytesIn looks at the disk.
#pragma once

#include <QHash>
#include <QString>

struct TTree;

struct TWriteFailure {
    // The folder has no room (or the user's quota is used up): every later output there fails too.
    bool FolderFull = false;
    // Empty when the failure is not one of writing the output.
    QString Message;
};

// failureText: the engine's failure text, which ends in the system's error text for the errno.
// neededBytes: the output's estimated size; freeBytes: the room left in folder (either < 0: unknown).
TWriteFailure DescribeWriteFailure(const QString& failureText, const QString& folder, qint64 neededBytes,
    qint64 freeBytes);

// Why folder cannot take the outputs, looked at without creating anything: empty when it can (a
// missing folder counts as fine when the nearest folder above it that exists can be written).
QString OutputFolderCheck(const QString& folder);

// The bytes an unprivileged user may still write in folder; -1 when that cannot be told.
qint64 FreeBytesIn(const QString& folder);

// The entry's output size from its length and bit rates, as the list estimates it; -1 when unknown.
qint64 EstimatedOutputBytes(const TTree& entry);

// The folders of one batch found full. The first failure in a folder is announced; the entries
// that fail there after it share its reason and are not announced again.
class TFullFolders {
public:
    // The reason the entry shows for write in folder; announce tells whether to say it.
    QString Reason(const QString& folder, const TWriteFailure& write, bool& announce);
    // The reason folder was found full this batch; empty when it was not.
    QString FullReason(const QString& folder) const { return reasons_.value(folder); }
    void Clear() { reasons_.clear(); }

private:
    QHash<QString, QString> reasons_;
};
