#include "ProfileRules.h"

#include <cmath>

#include "Catalogue.h"
#include "ProfileSettings.h"
#include "ProfileText.h"

bool ProfileFitsEntry(const TTree& entry, const TFormat& profile)
{
    return entry.HasVideo || profile.Width == 0;
}

void CopyProfileToEntry(TTree& e, const TFormat& p, int index)
{
    e.ProfileIndex = index;
    e.ProfileText = p.Name;
    e.Variant = p.Variant;
    e.Extension = p.Extension;
    RestoreSnapshot(e, ProfileValues(p));
    e.EstimateText = EstimateSize(e.Duration, e.Audio_Bitrate, e.Video_Bitrate);
    e.StateText = QStringLiteral("Ready");
}

TEntrySnapshot TakeSnapshot(const TTree& e)
{
    return {e.Width, e.Height, e.Video_Bitrate, e.Frame_Rate, e.Sample_Rate, e.Audio_Bitrate, e.Channels,
            e.Interpolation, e.ResizeStyle, e.Zoom, e.AudioEncoder, e.VideoEncoder, e.Norm, e.Formate};
}

TEntrySnapshot ProfileValues(const TFormat& p)
{
    return {p.Width, p.Height, p.Video_Bitrate, p.Frame_Rate, p.Sample_Rate, p.Audio_Bitrate, p.Channels,
            p.Interpolation, p.ResizeStyle, p.Zoom, p.AudioEncoder, p.VideoEncoder, p.Norm, p.Formate};
}

void RestoreSnapshot(TTree& e, const TEntrySnapshot& v)
{
    e.Width = v.Width;
    e.Height = v.Height;
    e.Video_Bitrate = v.Video_Bitrate;
    e.Frame_Rate = v.Frame_Rate;
    e.Sample_Rate = v.Sample_Rate;
    e.Audio_Bitrate = v.Audio_Bitrate;
    e.Channels = v.Channels;
    e.Interpolation = v.Interpolation;
    e.ResizeStyle = v.ResizeStyle;
    e.Zoom = v.Zoom;
    e.AudioEncoder = v.AudioEncoder;
    e.VideoEncoder = v.VideoEncoder;
    e.Norm = v.Norm;
    e.Formate = v.Formate;
}

TRecentList ShiftRecent(const TRecentList& recent, int a)
{
    TRecentList shifted = recent;
    for (int k = RecentCount - 1; k >= 1; --k)
        shifted[size_t(k)] = recent[size_t(k - 1)] == a ? -1 : recent[size_t(k - 1)];
    shifted[0] = a;
    return shifted;
}

void ApplyResolutionText(TTree& e, const QString& t)
{
    if (t.contains(QLatin1String("Keep Original"))) {
        e.Width = e.SourceWidth;
        e.Height = e.SourceHeight;
    }
    const int star = t.indexOf(QLatin1Char('*'));
    if (star >= 0) {
        if (auto w = ParseInteger(t.left(star)))
            e.Width = qint32(*w);
        if (auto h = ParseInteger(t.mid(star + 1)))
            e.Height = qint32(*h);
    }
}

namespace {
QString BeforeFirstBlank(const QString& t)
{
    const int blank = t.indexOf(QLatin1Char(' '));
    return blank < 0 ? t : t.left(blank);
}
}  // namespace

void ApplyVideoBitrateText(TTree& e, const QString& text)
{
    const qint64 kbps = ParseInteger(BeforeFirstBlank(text)).value_or(e.Video_Bitrate / 1000);
    e.Video_Bitrate = kbps * 1000;
}

void ApplyAudioBitrateText(TTree& e, const QString& text)
{
    const double kbps = ParseNumber(BeforeFirstBlank(text)).value_or(double(e.Audio_Bitrate) / 1000.0);
    e.Audio_Bitrate = qint64(std::nearbyint(kbps * 1000.0));  // default rounding mode: halves to even
}

QString CutAtUnit(const QString& t)
{
    for (int i = 0; i < t.size(); ++i) {
        if (!t[i].isDigit() && t[i] != QLatin1Char('.')) {
            if (i != t.size() - 1)
                return t.left(i);
            break;
        }
    }
    return t;
}

void ApplyDialogTexts(TTree& e, const TDialogTexts& t)
{
    e.VideoEncoder = t.VideoEncoder;
    if (auto rate = ParseNumber(CutAtUnit(t.FrameRate)))
        e.Frame_Rate = *rate;
    e.AspectRatio = t.AspectRatio;
    if (auto norm = ParseInteger(t.Norm))
        e.Norm = qint32(*norm);
    e.AudioEncoder = t.AudioEncoder;
    if (auto rate = ParseInteger(CutAtUnit(t.SampleRate)))
        e.Sample_Rate = *rate;
    if (!t.Channels.isEmpty() && t.Channels[0].isDigit() && t.Channels[0].unicode() < 128)
        e.Channels = t.Channels[0].digitValue();
    e.Volume = qint32(ParseInteger(t.Volume).value_or(-1));
    e.StateText = QStringLiteral("Ready");
    e.EstimateText = EstimateSize(e.Duration, e.Audio_Bitrate, e.Video_Bitrate);
}

QString ChannelItemText(int channels)
{
    switch (channels) {
    case 1: return QStringLiteral("1 Channel Mono");
    case 2: return QStringLiteral("2 Channels Stereo");
    case 6: return QStringLiteral("6 Channels");
    default: return QString::number(channels);
    }
}

namespace {
// The user's number form first; lists in format.dat use a dot, so that form is tried next.
QStringList NumberCandidates(double value, const QString& unit)
{
    QStringList texts{ShortFloatText(value) + unit};
    const QString dotted = ShortFloatText(value, QLocale::c()) + unit;
    if (!texts.contains(dotted))
        texts << dotted;
    return texts;
}

TBoxFill EncoderFill(QString& list, QString& encoder)
{
    if (list.isEmpty())
        list = QStringLiteral("Default");
    if (encoder.isEmpty())
        encoder = QStringLiteral("Default");
    return {SplitListText(list), {encoder}, false};
}
}  // namespace

TEntryFill ComputeEntryFill(TTree& e, TFormat& p, bool forceVideo)
{
    TEntryFill fill;
    fill.Video = forceVideo || p.Width != 0;
    if (fill.Video) {
        fill.Resolution = {SplitListText(p.SizeList), {QStringLiteral("%1*%2").arg(e.Width).arg(e.Height)}, true};
        fill.VideoBitrate = {SplitListText(p.VideoBitrateList),
                             {QStringLiteral("%1 kbps").arg(e.Video_Bitrate / 1000)}, false};
        fill.FrameRate = {SplitListText(p.FrameRateList), NumberCandidates(e.Frame_Rate, QStringLiteral(" fps")), false};
        fill.VideoEncoder = EncoderFill(p.VideoEnclist, e.VideoEncoder);
    }
    fill.AudioBitrate = {SplitListText(p.AudioBitrateList),
                         NumberCandidates(double(e.Audio_Bitrate) / 1000.0, QStringLiteral(" kbps")), false};
    fill.SampleRate = {SplitListText(p.SampleRateList), {QStringLiteral("%1 Hz").arg(e.Sample_Rate)}, false};
    fill.Channels = {SplitListText(p.ChannelList), {ChannelItemText(e.Channels)}, false};
    fill.AudioEncoder = EncoderFill(p.AudioEnclist, e.AudioEncoder);
    return fill;
}

int SubmenuItemHeight(int descriptionLength)
{
    const int lines = (descriptionLength + 62) / 63;  // ceiling of len / 63
    return 17 * (lines + 1) + 10;
}

namespace {
bool IsTextKey(const QString& key)
{
    return key == QLatin1String("Name") || key == QLatin1String("AudioEncoder") || key == QLatin1String("VideoEncoder");
}
}  // namespace

int SaveProfileAs(TProfileSettings& settings, TProfileCatalogue& catalogue, const TTree& e, const QString& name)
{
    std::vector<TIniValue> values;
    // Slots move down one place with their texts unchanged; the old Save_20 is overwritten.
    for (int n = SavedProfileSlots - 1; n >= 1; --n) {
        const QString from = QStringLiteral("Save_%1").arg(n);
        const QString to = QStringLiteral("Save_%1").arg(n + 1);
        const QStringList keys = SavedProfileKeys();
        const std::vector<std::optional<QString>> raw = settings.ReadKeys(TSettingsFile::User, from, keys);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString absent = IsTextKey(keys[i]) ? QString() : QStringLiteral("-1");
            values.push_back({to, keys[i], raw[size_t(i)].value_or(absent)});
        }
    }
    const QString first = QStringLiteral("Save_1");
    auto put = [&](const char* key, const QString& value) { values.push_back({first, QLatin1String(key), value}); };
    put("Index", IniIntText(e.ProfileIndex));
    put("Name", name);
    put("categoryid", IniIntText(pgUserDefined));
    put("Width", IniIntText(e.Width));
    put("Height", IniIntText(e.Height));
    put("Video_Bitrate", IniIntText(qint32(e.Video_Bitrate)));
    put("Frame_Rate", IniFloatText(e.Frame_Rate));
    put("Sample_Rate", IniIntText(qint32(e.Sample_Rate)));
    put("Audio_Bitrate", IniIntText(qint32(e.Audio_Bitrate)));
    put("Channels", IniIntText(e.Channels));
    put("Interpolation", IniIntText(e.Interpolation));
    put("ResizeStyle", IniIntText(e.ResizeStyle));
    put("Zoom", IniIntText(e.Zoom));
    put("AudioEncoder", e.AudioEncoder);
    put("VideoEncoder", e.VideoEncoder);
    put("Norm", IniIntText(e.Norm));
    put("Formate", IniIntText(e.Formate));
    settings.Write(TSettingsFile::User, values);

    TFormat record = catalogue.IsValidIndex(e.ProfileIndex) ? catalogue.Formats[size_t(e.ProfileIndex)] : TFormat{};
    record.Name = name;
    record.categoryid = pgUserDefined;
    const TEntrySnapshot v = TakeSnapshot(e);
    record.Width = v.Width;
    record.Height = v.Height;
    record.Video_Bitrate = v.Video_Bitrate;
    record.Frame_Rate = v.Frame_Rate;
    record.Sample_Rate = v.Sample_Rate;
    record.Audio_Bitrate = v.Audio_Bitrate;
    record.Channels = v.Channels;
    record.Interpolation = v.Interpolation;
    record.ResizeStyle = v.ResizeStyle;
    record.Zoom = v.Zoom;
    record.AudioEncoder = v.AudioEncoder;
    record.VideoEncoder = v.VideoEncoder;
    record.Norm = v.Norm;
    record.Formate = v.Formate;
    catalogue.Formats.push_back(record);
    const int index = catalogue.Count() - 1;
    for (int n = SavedProfileSlots - 1; n >= 1; --n)
        catalogue.SavedSlotRecords[size_t(n)] = catalogue.SavedSlotRecords[size_t(n - 1)];
    catalogue.SavedSlotRecords[0] = index;
    return index;
}
