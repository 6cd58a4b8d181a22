/*
 * Turns typed reads and writes of settings into text access to two ini files, and implements that
 * access with SimpleIni. The typed readers parse what the virtual Read returns; the typed writers
 * format one value and hand Write a list of one. Read, ReadKeys and Write each parse the whole
 * file again, so a group of keys is cheaper in one ReadKeys or one Write.
 */
#include "ProfileSettings.h"

#include <QFile>
#include <QSaveFile>

// Only UTF-8 text is stored, so no wide-character converter is needed.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // the header holds the templates; no library to link
#include <SimpleIni.h>

#include "ProfileText.h"

// The default covers two cases: the key is missing, or ParseInteger refuses its text.
qint64 TProfileSettings::ReadInt(TSettingsFile file, const QString& section, const QString& key, qint64 defaultValue) const
{
    const std::optional<QString> text = Read(file, section, key);
    if (!text)
        return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

double TProfileSettings::ReadFloat(TSettingsFile file, const QString& section, const QString& key, double defaultValue) const
{
    const std::optional<QString> text = Read(file, section, key);
    if (!text)
        return defaultValue;
    return ParseNumber(*text).value_or(defaultValue);
}

// A key that is present but empty gives its empty text, not the default.
QString TProfileSettings::ReadText(TSettingsFile file, const QString& section, const QString& key, const QString& defaultValue) const
{
    return Read(file, section, key).value_or(defaultValue);
}

std::vector<std::optional<QString>> TProfileSettings::ReadKeys(TSettingsFile file, const QString& section,
                                                              const QStringList& keys) const
{
    std::vector<std::optional<QString>> values;
    for (const QString& key : keys)
        values.push_back(Read(file, section, key));
    return values;
}

void TProfileSettings::WriteInt(TSettingsFile file, const QString& section, const QString& key, qint64 value)
{
    Write(file, {{section, key, IniIntText(value)}});
}

void TProfileSettings::WriteText(TSettingsFile file, const QString& section, const QString& key, const QString& value)
{
    Write(file, {{section, key, value}});
}

QString IniIntText(qint64 value)
{
    return QString::number(value);
}

// Shortest precision writes the fewest digits that read back as the same double, so 29.97 does not
// grow into 29.969999999999999.
QString IniFloatText(double value)
{
    return NumberLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

TIniProfileSettings::TIniProfileSettings(QString setupIniPath, QString userIniPath)
    : setupPath_(std::move(setupIniPath)), userPath_(std::move(userIniPath))
{
}

namespace {
bool LoadIni(const QString& path, CSimpleIniA& ini)
{
    // Must come before LoadData: SimpleIni accepts a change of encoding only while it holds no
    // data.
    ini.SetUnicode(true);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    return ini.LoadData(data.constData(), size_t(data.size())) >= 0;
}
}  // namespace

std::optional<QString> TIniProfileSettings::Read(TSettingsFile file, const QString& section, const QString& key) const
{
    CSimpleIniA ini;
    if (!LoadIni(Path(file), ini))
        return std::nullopt;
    // The pointer belongs to ini, which dies on return; the text is copied into a QString before
    // that.
    const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

std::vector<std::optional<QString>> TIniProfileSettings::ReadKeys(TSettingsFile file, const QString& section,
                                                                 const QStringList& keys) const
{
    // One slot per key, in the order asked. A missing key leaves its slot empty; a file that
    // cannot be loaded leaves them all empty.
    std::vector<std::optional<QString>> values(size_t(keys.size()));
    CSimpleIniA ini;
    if (!LoadIni(Path(file), ini))
        return values;
    const QByteArray sectionName = section.toUtf8();
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (const char* v = ini.GetValue(sectionName.constData(), keys[i].toUtf8().constData(), nullptr))
            values[size_t(i)] = QString::fromUtf8(v);
    return values;
}

void TIniProfileSettings::Write(TSettingsFile file, const std::vector<TIniValue>& values)
{
    CSimpleIniA ini;
    LoadIni(Path(file), ini);  // a missing file starts empty
    // Keys not listed keep their loaded values; a key listed twice ends with the later one.
    for (const TIniValue& v : values)
        ini.SetValue(v.Section.toUtf8().constData(), v.Key.toUtf8().constData(), v.Value.toUtf8().constData());
    std::string text;
    if (ini.Save(text) < 0)
        return;
    QSaveFile out(Path(file));
    if (!out.open(QIODevice::WriteOnly))
        return;
    // QSaveFile remembers a failed write: commit then gives up the rename and the old file stays.
    out.write(text.data(), qint64(text.size()));
    out.commit();
}
