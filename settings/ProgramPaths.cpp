// Program folder and the writable-location fallback to the user's configuration, video, picture
// and cache folders.
#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <optional>

namespace {
// Works out where the program reads its data and where it may write, from one folder and one
// cached yes/no answer. The constructor locates the data folder, ProgramFolderWritable() settles
// the answer on first use, and the folder methods branch on it. Copies share that answer, so they
// agree on one place. Current() hands out the process-wide instance held here, which SetCurrent()
// can replace.
std::optional<TProgramPaths>& CurrentPaths()
{
    static std::optional<TProgramPaths> current;
    return current;
}

// The data folder of an installed program, relative to its bin/ folder.
QString FindDataFolder(const QString& programFolder)
{
    // This test comes first, so a folder holding its own format.dat counts as portable even when
    // it is named bin. Otherwise /usr/bin leads to /usr/share/clipwright, provided format.dat
    // exists there.
    if (QFileInfo::exists(JoinPath(programFolder, QStringLiteral("format.dat"))))
        return programFolder;
    const QString installed = QDir::cleanPath(JoinPath(programFolder, QStringLiteral("../share/clipwright")));
    if (QFileInfo(programFolder).fileName() == QLatin1String("bin")
        && QFileInfo::exists(JoinPath(installed, QStringLiteral("format.dat"))))
        return installed;
    // With no format.dat in either place the result equals the program folder, so Installed() is
    // false and the folder can still be tested for writing.
    return programFolder;
}

QString UserFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    return JoinPath(QStandardPaths::writableLocation(location), name);
}
}  // namespace

QString JoinPath(const QString& folder, const QString& name)
{
    // An empty folder yields the bare name; adding a separator would turn a relative name into one
    // at the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// FindDataFolder() reads the member, not the moved-from parameter; this relies on programFolder_
// being declared before dataFolder_.
TProgramPaths::TProgramPaths(QString programFolder, WritableCheck isWritable)
    : programFolder_(std::move(programFolder)), dataFolder_(FindDataFolder(programFolder_)),
      isWritable_(std::move(isWritable)),
      writable_(std::make_shared<int>(-1))
{
}

const TProgramPaths& TProgramPaths::Current()
{
    auto& current = CurrentPaths();
    if (!current)
        current.emplace(QCoreApplication::applicationDirPath());
    return *current;
}

void TProgramPaths::SetCurrent(const TProgramPaths& paths)
{
    // Once an instance exists, it is assigned in place, so references obtained earlier from
    // Current() see the new paths.
    CurrentPaths() = paths;
}

bool TProgramPaths::FolderIsWritable(const QString& folder)
{
    // Permission bits alone miss read-only mounts; creating a file is the real answer.
    if (!QFileInfo(folder).isWritable())
        return false;
    // The X's become a unique suffix, so an existing file is not overwritten, and the probe file
    // is removed when the object goes out of scope.
    QTemporaryFile probe(JoinPath(folder, QStringLiteral(".clipwright-probe-XXXXXX")));
    return probe.open();
}

QString TProgramPaths::ProgramFile(const QString& name) const
{
    return JoinPath(dataFolder_, name);
}

bool TProgramPaths::ProgramFolderWritable() const
{
    // Installed() is tested first, so an installed program creates no probe file. An empty check
    // function counts as not writable.
    if (*writable_ < 0)
        *writable_ = !Installed() && isWritable_ && isWritable_(programFolder_) ? 1 : 0;
    return *writable_ == 1;
}

QString TProgramPaths::SettingsFolder() const
{
    if (ProgramFolderWritable())
        return programFolder_;
    return UserFolder(QStandardPaths::GenericConfigLocation, QStringLiteral("Clipwright"));
}

QString TProgramPaths::SetupIniPath() const
{
    return JoinPath(SettingsFolder(), QStringLiteral("Setup.ini"));
}

QString TProgramPaths::UserIniPath() const
{
    return JoinPath(SettingsFolder(), QStringLiteral("User.ini"));
}

QString TProgramPaths::DefaultOutputDir() const
{
    // A writable answer implies Installed() is false, so ProgramFile() points into the program
    // folder here.
    if (ProgramFolderWritable())
        return ProgramFile(QStringLiteral("Output"));
    return UserFolder(QStandardPaths::MoviesLocation, QStringLiteral("Clipwright"));
}

QString TProgramPaths::DefaultSnapshotDir() const
{
    if (ProgramFolderWritable())
        return ProgramFile(QStringLiteral("Snapshot"));
    return UserFolder(QStandardPaths::PicturesLocation, QStringLiteral("Clipwright"));
}

QString TProgramPaths::MergeDir() const
{
    if (ProgramFolderWritable())
        return ProgramFile(QStringLiteral("Merge"));
    return JoinPath(UserFolder(QStandardPaths::GenericCacheLocation, QStringLiteral("Clipwright")),
        QStringLiteral("Merge"));
}
