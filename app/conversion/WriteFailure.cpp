// DescribeWriteFailure: the errno behind the engine's text, read back from its system text.
#include "WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

#include "TTree.h"

namespace {

// Explains failed writes in words for the user and checks folders and space. DescribeWriteFailure
// matches the end of the engine's text against known errno words and builds a message from the
// folder and the byte counts. A full folder is marked as such, and TFullFolders uses that mark to
// announce it only once. FreeBytesIn and EstimatedOutputBytes return -1 for unknown, which
// DescribeWriteFailure leaves out of its message.
struct TErrno {
    int code;
    const char* english;
};

// The engine's texts end in strerror's words for the errno, in the language of the C library's
// messages; the English words are accepted too, whatever that language is. The words found, or
// an empty text.
QString ErrnoText(const QString& text, std::initializer_list<TErrno> codes)
{
    for (const TErrno& e : codes) {
        const QString local = QString::fromLocal8Bit(std::strerror(e.code));
        if (text.endsWith(local, Qt::CaseInsensitive))
            return local;
        if (text.endsWith(QLatin1String(e.english), Qt::CaseInsensitive))
            return QLatin1String(e.english);
    }
    return {};
}

QString Megabytes(qint64 bytes)
{
    // Rounded up: "needs about 0 MB" would not explain a full disk.
    return QString::number((bytes + 999999) / 1000000) + QStringLiteral(" MB");
}

}  // namespace

TWriteFailure DescribeWriteFailure(const QString& failureText, const QString& folder, qint64 neededBytes,
    qint64 freeBytes)
{
    const QString text = failureText.trimmed();
    const QString where = QDir::toNativeSeparators(folder);
    if (!ErrnoText(text, {{ENOSPC, "No space left on device"}, {EDQUOT, "Disk quota exceeded"}}).isEmpty()) {
        QStringList amounts;
        if (neededBytes > 0)
            amounts << QStringLiteral("needs about ") + Megabytes(neededBytes);
        // Free space is rounded down while the need is rounded up, so 1,999,999 bytes read as "1
        // MB free" but as a need of 2 MB. Zero free is still shown; only a negative count is left
        // out.
        if (freeBytes >= 0)
            amounts << QString::number(freeBytes / 1000000) + QStringLiteral(" MB free");
        QString message = QStringLiteral("Not enough space in ") + where;
        if (!amounts.isEmpty())
            message += QStringLiteral(" (") + amounts.join(QStringLiteral(", ")) + QLatin1Char(')');
        return {true, message};
    }
    if (const QString cause = ErrnoText(text, {{EFBIG, "File too large"}}); !cause.isEmpty())
        return {false, QStringLiteral("The output is larger than a file in %1 may be (%2)").arg(where, cause)};
    if (const QString cause = ErrnoText(text, {{EROFS, "Read-only file system"}, {EIO, "Input/output error"}});
        !cause.isEmpty())
        return {false, QStringLiteral("Cannot write in %1: %2").arg(where, cause)};
    // An empty message tells the caller that the text ends in none of the known causes.
    return {};
}

QString OutputFolderCheck(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return QStringLiteral("No output folder");
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    // The folder may not exist yet, so the nearest existing parent is tested: for "/data/new/sub"
    // with only "/data" present, that is "/data".
    while (!QFileInfo::exists(path)) {
        const QString up = QFileInfo(path).path();
        // The root is its own parent, so the climb must stop here or it would never end.
        if (up == path)
            break;
        path = up;
    }
    if (!QFileInfo(path).isDir())
        return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    // Creating an entry in a folder needs both write and search permission.
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

qint64 FreeBytesIn(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

qint64 EstimatedOutputBytes(const TTree& entry)
{
    if (entry.Duration <= 0 || entry.Audio_Bitrate < 0 || entry.Video_Bitrate < 0)
        return -1;
    // Microseconds become seconds and bits become bytes: 10,000,000 at 1,000,000 bit/s in total
    // gives 1,250,000 bytes.
    return qint64(double(entry.Duration) / 1e6 * double(entry.Audio_Bitrate + entry.Video_Bitrate) / 8.0);
}

QString TFullFolders::Reason(const QString& folder, const TWriteFailure& write, bool& announce)
{
    // Failures other than a full folder are announced each time; a full one only when its folder
    // is not stored yet.
    announce = !write.FolderFull || !reasons_.contains(folder);
    if (!write.FolderFull)
        return write.Message;
    if (announce)
        reasons_.insert(folder, write.Message);
    // Later failures in the same folder get the first message again, with the amounts of that
    // time.
    return reasons_.value(folder);
}
