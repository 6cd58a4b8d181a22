#include "Catalogue.h"

#include <QFile>

#include "FormatDat.h"
#include "ProfileSettings.h"

const char* const MissingFilesMessage = "Can not find required files, please reinstall!";

bool TProfileCatalogue::Load(const QString& formatDatText, const TProfileSettings& settings, QString& error)
{
    std::vector<TFormat> builtins;
    if (!ParseFormatDat(formatDatText, builtins, error))
        return false;
    if (builtins.empty()) {
        error = QStringLiteral("format.dat holds no profile");
        return false;
    }
    SortAndRenumberGroups(builtins);
    Formats = std::move(builtins);
    BuiltinCount = Count();
    SavedSlotRecords.fill(-1);
    LoadSavedProfiles(settings);
    DefaultProfile = int(settings.ReadInt(TIniFile::Setup, QStringLiteral("ProFiles"), QStringLiteral("Default"), 0));
    // A stored index from an older catalogue must not point past the end.
    if (!IsValidIndex(DefaultProfile))
        DefaultProfile = 0;
    return true;
}

void TProfileCatalogue::LoadSavedProfiles(const TProfileSettings& settings)
{
    for (int n = 1; n <= SavedProfileSlots; ++n) {
        const QString section = QStringLiteral("Save_%1").arg(n);
        auto readInt = [&](const char* key) {
            return settings.ReadInt(TIniFile::User, section, QLatin1String(key), -1);
        };
        auto readText = [&](const char* key) { return settings.ReadText(TIniFile::User, section, QLatin1String(key)); };
        const qint64 index = readInt("Index");
        if (index == -1)
            continue;
        TFormat f = index >= 0 && index < BuiltinCount ? Formats[size_t(index)] : TFormat{};
        f.Name = readText("Name");
        f.categoryid = qint32(readInt("categoryid"));
        f.Width = qint32(readInt("Width"));
        f.Height = qint32(readInt("Height"));
        f.Video_Bitrate = readInt("Video_Bitrate");
        f.Frame_Rate = settings.ReadFloat(TIniFile::User, section, QStringLiteral("Frame_Rate"), -1.0);
        f.Sample_Rate = readInt("Sample_Rate");
        f.Audio_Bitrate = readInt("Audio_Bitrate");
        f.Channels = qint32(readInt("Channels"));
        f.Interpolation = qint32(readInt("Interpolation"));
        f.ResizeStyle = qint32(readInt("ResizeStyle"));
        f.Zoom = qint32(readInt("Zoom"));
        f.AudioEncoder = readText("AudioEncoder");
        f.VideoEncoder = readText("VideoEncoder");
        f.Norm = qint32(readInt("Norm"));
        f.Formate = qint32(readInt("Formate"));
        Formats.push_back(f);
        SavedSlotRecords[size_t(n - 1)] = Count() - 1;
    }
}

bool LoadCatalogue(TProfileCatalogue& catalogue, const QString& formatDatPath, const TProfileSettings& settings,
                   QString& error)
{
    QFile file(formatDatPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString::fromLatin1(MissingFilesMessage);
        return false;
    }
    return catalogue.Load(QString::fromUtf8(file.readAll()), settings, error);
}
