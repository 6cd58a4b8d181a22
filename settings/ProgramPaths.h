// Where the program finds its read-only data and where it may write: settings, output, snapshots
// and merge files live next to the program when its folder is writable, else in the user's folders.
// An installed program (bin/ with its data in ../share/clipwright/) always uses the user's folders.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class TProgramPaths {
public:
    using WritableCheck = std::function<bool(const QString& folder)>;

    // programFolder: the folder of the executable. isWritable decides whether the program may keep
    // its files there (tests replace it: as root every folder is writable).
    explicit TProgramPaths(QString programFolder, WritableCheck isWritable = FolderIsWritable);

    // The paths of this run; set by main (and by tests) before any window is created.
    static const TProgramPaths& Current();
    static void SetCurrent(const TProgramPaths& paths);

    static bool FolderIsWritable(const QString& folder);

    QString ProgramFolder() const { return programFolder_; }
    // The folder of the read-only data: the program folder when format.dat is there (build tree,
    // portable copy), else share/clipwright/ beside the bin/ folder of an installed program.
    QString DataFolder() const { return dataFolder_; }
    bool Installed() const { return dataFolder_ != programFolder_; }
    // Data folder + name: read-only data (format.dat, LibAV, Help.CHM, Complete.wav, data/...).
    QString ProgramFile(const QString& name) const;
    // False for an installed program: bin/ is no place for settings or videos, even when the user
    // owns the prefix.
    bool ProgramFolderWritable() const;

    QString SettingsFolder() const;
    QString SetupIniPath() const;
    QString UserIniPath() const;
    QString DefaultOutputDir() const;
    QString DefaultSnapshotDir() const;
    QString MergeDir() const;

private:
    QString programFolder_;
    QString dataFolder_;
    WritableCheck isWritable_;
    // Decided once per run so that every file of the run lands in one place.
    std::shared_ptr<int> writable_;  // -1 unknown, 0 no, 1 yes; shared by copies
};

// Folder + name with exactly one separator between them.
QString JoinPath(const QString& folder, const QString& name);
