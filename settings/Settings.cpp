// TSettings: the settings files of this run.
#include "Settings.h"

// Binds one set of program paths to the settings files. A path key carries only the kind of its
// default; Read() has DefaultPath() turn that into a real path on each call, so the fallback
// follows where the program may write.
TSettings::TSettings(TProgramPaths paths, QLocale locale) : paths_(std::move(paths)), locale_(std::move(locale))
{
}

TSettings TSettings::Current()
{
    return TSettings(TProgramPaths::Current());
}

QString TSettings::DefaultPath(TPathDefault which) const
{
    switch (which) {
    case TPathDefault::OutputFolder:
        return paths_.DefaultOutputDir();
    case TPathDefault::SnapshotFolder:
        return paths_.DefaultSnapshotDir();
    case TPathDefault::CompleteSound:
        return paths_.ProgramFile(QStringLiteral("Complete.wav"));  // read-only data
    }
    // Reached only by a value outside the enum.
    return {};
}

QString TSettings::Read(const TPathKey& key) const
{
    return Setup().ReadString(key.section, key.key, DefaultPath(key.def));
}

bool TSettings::Write(const TPathKey& key, const QString& value) const
{
    return Setup().WriteString(key.section, key.key, value);
}
