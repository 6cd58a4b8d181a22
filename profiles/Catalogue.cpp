#include "Catalogue.h"

#include <QFile>

#include "FormatDat.h"
#include "ProfileSettings.h"
#include "ProfileText.h"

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
    DefaultProfile = int(settings.ReadInt(TSettingsFile::Setup, QStringLiteral("ProFiles"), QStringLiteral("Default"), 0));
    // A stored index from an older catalogue must not point past the end.
    if (!IsValidIndex(DefaultProfile))
        DefaultProfile = 0;
    return true;
}

void TProfileCatalogue::LoadSavedProfiles(const TProfileSettings& settings)
{
    const QStringList keys = SavedProfileKeys();
    for (int n = 1; n <= SavedProfileSlots; ++n) {
        const QString section = QStringLiteral("Save_%1").arg(n);
        const std::vector<std::optional<QString>> raw = settings.ReadKeys(TSettingsFile::User, section, keys);
        auto text = [&](const char* key) { return raw[size_t(keys.indexOf(QLatin1String(key)))].value_or(QString()); };
        auto integer = [&](const char* key) -> qint64 {
            const auto& v = raw[size_t(keys.indexOf(QLatin1String(key)))];
            return v ? ParseInteger(*v).value_or(-1) : -1;
        };
        const qint64 index = integer("Index");
        if (index == -1)
            continue;
        TFormat f = index >= 0 && index < BuiltinCount ? Formats[size_t(index)] : TFormat{};
        f.Name = text("Name");
        f.categoryid = qint32(integer("categoryid"));
        f.Width = qint32(integer("Width"));
        f.Height = qint32(integer("Height"));
        f.Video_Bitrate = integer("Video_Bitrate");
        const auto& rate = raw[size_t(keys.indexOf(QLatin1String("Frame_Rate")))];
        f.Frame_Rate = rate ? ParseNumber(*rate).value_or(-1.0) : -1.0;
        f.Sample_Rate = integer("Sample_Rate");
        f.Audio_Bitrate = integer("Audio_Bitrate");
        f.Channels = qint32(integer("Channels"));
        f.Interpolation = qint32(integer("Interpolation"));
        f.ResizeStyle = qint32(integer("ResizeStyle"));
        f.Zoom = qint32(integer("Zoom"));
        f.AudioEncoder = text("AudioEncoder");
        f.VideoEncoder = text("VideoEncoder");
        f.Norm = qint32(integer("Norm"));
        f.Formate = qint32(integer("Formate"));
        Formats.push_back(f);
        SavedSlotRecords[size_t(n - 1)] = Count() - 1;
    }
}

QStringList SavedProfileKeys()
{
    return {"Index", "Name", "categoryid", "Width", "Height", "Video_Bitrate", "Frame_Rate", "Sample_Rate",
            "Audio_Bitrate", "Channels", "Interpolation", "ResizeStyle", "Zoom", "AudioEncoder", "VideoEncoder",
            "Norm", "Formate"};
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
