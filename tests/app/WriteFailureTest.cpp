// A failed write names its cause and folder first: the engine's failure texts (their words for
// the errno, in English and in the C library's language) against the message, and a full folder
// announced once per batch.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "TTree.h"
#include "WriteFailure.h"

namespace {

QString Local(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

TEST(WriteFailure, TheCauseAndTheFolderComeFirst)
{
    struct Case {
        QString failure;
        qint64 needed, free;
        bool full;
        QString message;
    };
    const Case cases[] = {
        // The engine's texts for a write, an open and a trailer that met a full disk.
        {"av_interleaved_write_frame(): No space left on device", 120'400'000, 3'500'000, true,
            "Not enough space in /videos/out (needs about 121 MB, 3 MB free)"},
        {"Could not open '/videos/out/a.mp4': " + Local(ENOSPC), 1, 0, true,
            "Not enough space in /videos/out (needs about 1 MB, 0 MB free)"},
        {"av_write_trailer(): Disk quota exceeded", -1, 42'000'000, true, "Not enough space in /videos/out (42 MB free)"},
        {"av_interleaved_write_frame(): No space left on device", -1, -1, true, "Not enough space in /videos/out"},
        {"av_interleaved_write_frame(): File too large", 5, 5, false,
            "The output is larger than a file in /videos/out may be (" + Local(EFBIG) + ")"},
        {"av_interleaved_write_frame(): Read-only file system", 5, 5, false,
            "Cannot write in /videos/out: Read-only file system"},
        // Not a write: the usual message stays.
        {"/videos/in.avi: Invalid data found when processing input", 5, 5, false, ""},
        {"", 5, 5, false, ""},
        // The words must end the text: a file named after an error is not one.
        {"/videos/No space left on device.avi: Invalid data found when processing input", 5, 5, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        const TWriteFailure write = DescribeWriteFailure(c.failure, "/videos/out", c.needed, c.free);
        EXPECT_EQ(write.FolderFull, c.full);
        EXPECT_EQ(write.Message.toStdString(), c.message.toStdString());
    }
}

TEST(WriteFailure, AFullFolderIsAnnouncedOnceAndItsEntriesShareTheReason)
{
    TFullFolders folders;
    const TWriteFailure first = DescribeWriteFailure("x: No space left on device", "/a", 2'000'000, 1'000'000);
    const TWriteFailure second = DescribeWriteFailure("y: No space left on device", "/a", 9'000'000, 0);
    const TWriteFailure elsewhere = DescribeWriteFailure("z: No space left on device", "/b", 9'000'000, 0);
    const TWriteFailure tooLarge = DescribeWriteFailure("w: File too large", "/a", 1, 1);
    bool announce = false;
    EXPECT_EQ(folders.Reason("/a", first, announce), first.Message);
    EXPECT_TRUE(announce);
    EXPECT_EQ(folders.Reason("/a", second, announce), first.Message);
    EXPECT_FALSE(announce);
    EXPECT_EQ(folders.Reason("/b", elsewhere, announce), elsewhere.Message);
    EXPECT_TRUE(announce);
    // Other write failures are said each time, with their own reason.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(folders.Reason("/a", tooLarge, announce), tooLarge.Message);
        EXPECT_TRUE(announce);
    }
    folders.Clear();  // the next batch
    EXPECT_EQ(folders.Reason("/a", second, announce), second.Message);
    EXPECT_TRUE(announce);
}

TEST(WriteFailure, TheNeededSizeComesFromTheLengthAndRates)
{
    TTree entry;
    entry.Duration = 60'000'000;  // one minute
    entry.Video_Bitrate = 1'000'000;
    entry.Audio_Bitrate = 128'000;
    EXPECT_EQ(EstimatedOutputBytes(entry), 8'460'000);
    entry.Audio_Bitrate = -1;
    EXPECT_EQ(EstimatedOutputBytes(entry), -1);
    entry.Audio_Bitrate = 0;
    entry.Duration = 0;
    EXPECT_EQ(EstimatedOutputBytes(entry), -1);
    // Hours at a high rate do not overflow.
    entry.Duration = 1'000'000LL * 3600 * 1000;
    entry.Video_Bitrate = 100'000'000;
    EXPECT_EQ(EstimatedOutputBytes(entry), 45'000'000'000'000LL);
}

TEST(WriteFailure, AnOutputFolderIsCheckedWithoutCreatingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath("plainfile"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString folder;
        QString problem;
    };
    const Case cases[] = {
        {dir.path(), ""},
        {dir.filePath("new/deeper"), ""},  // made at Start
        {dir.filePath("plainfile"), Local(ENOTDIR)},
        {dir.filePath("plainfile/out"), Local(ENOTDIR)},
        {"", "No output folder"},
        {"  ", "No output folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(OutputFolderCheck(c.folder).toStdString(), c.problem.toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("new")));
    // A folder nobody may write in (root may write anywhere but on a read-only file system).
    if (::geteuid() != 0) {
        QDir(dir.path()).mkdir("locked");
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(OutputFolderCheck(dir.filePath("locked/out")), Local(EACCES));
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(WriteFailure, FreeSpaceIsReadFromTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_GT(FreeBytesIn(dir.path()), 0);
    EXPECT_EQ(FreeBytesIn(dir.filePath("missing/deeper")), -1);
}
