// TIniFile over SimpleIni: the value forms of the settings files, whole-file reads and
// replace-by-rename writes.
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

#define SI_NO_CONVERSION  // values are UTF-8 bytes; no wide-character variant is needed
#define SI_IMPLEMENTATION  // the templates are instantiated here, header-only
#include <SimpleIni.h>

namespace {

// Loads a settings file into memory, reads or changes values there, and writes the whole file
// back. Each TIniFile call fills a fresh Data through Load, and the state recorded there decides
// whether Save may write: a missing file may be created, an unreadable one is not touched. Edit
// and View lend that Data to a callback through a TIniEditor, which is valid only while the
// callback runs. The single-value writers go through Edit, and all value setters end in SetString,
// so the same checks apply to them.
enum class LoadState { Missing, Loaded, Unreadable };

// Files beyond this size are not settings files: they read as defaults and are never rewritten.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

std::optional<QString> RawValue(const CSimpleIniA& ini, const std::string& section, const std::string& key)
{
    // The null default tells a missing key from one that is present but empty, a difference
    // ReadString and ReadRaw pass on.
    const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace

// Kept in this file so that users of the header do not need SimpleIni.
struct TIniEditor::Data {
    CSimpleIniA ini{false, false, false};  // case-insensitive, one value per key, single-line values
    LoadState state = LoadState::Missing;
};

namespace {

void Load(const QString& path, TIniEditor::Data& data)
{
    // Affects writing only: entries are saved as key=value, without blanks around the equals sign.
    data.ini.SetSpaces(false);
    QFileInfo info(path);
    // exists() follows links, so a link whose target is gone counts as not existing. The second
    // test sends it on to the Unreadable branch, and Save then does not replace the link.
    if (!info.exists() && !info.isSymLink()) {
        data.state = LoadState::Missing;
        return;
    }
    QFile file(path);
    if (!info.isFile() || info.size() > MaxFileSize || !file.open(QIODevice::ReadOnly)) {
        data.state = LoadState::Unreadable;
        return;
    }
    // Asking for one byte more than the limit shows whether the file has grown past it since its
    // size was checked.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileSize) {
        data.state = LoadState::Unreadable;
        return;
    }
    data.state = data.ini.LoadData(bytes.constData(), size_t(bytes.size())) < 0 ? LoadState::Unreadable
                                                                                 : LoadState::Loaded;
}

bool Save(const QString& path, TIniEditor::Data& data)
{
    // A file that exists but cannot be read is left alone: rewriting it would lose its keys.
    if (data.state == LoadState::Unreadable)
        return false;
    // The new content is built in memory first, so a failure here happens before anything on disk
    // is touched.
    std::string text;
    if (data.ini.Save(text) < 0)
        return false;
    // The result is not checked, because without the folder the open below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // With the fallback off, open fails where no temporary file can be made beside the target,
    // instead of overwriting the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        // Drops the temporary file after an incomplete write; the old settings file stays as it
        // was.
        file.cancelWriting();
        return false;
    }
    // Only here does the new file take the old one's place.
    return file.commit();
}

}  // namespace

TIniFile::TIniFile(QString path, QLocale locale) : path_(std::move(path)), locale_(std::move(locale))
{
}

std::optional<int> TIniFile::ParseInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Decimal only, with an optional sign: "0x10", "1e3" and "12abc" are not integers here.
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    // The conversion can still fail after the character check, for a lone sign or for a number
    // outside the range of int such as "2147483648".
    const int value = trimmed.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> TIniFile::ParseFloat(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QLocale strict = locale;
    // Rejecting grouping marks matters for the fallback: under a German locale "1.500" fails here
    // and is then read as 1.5 in the plain form, not as 1500.
    strict.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    bool ok = false;
    double value = strict.toDouble(trimmed, &ok);
    if (!ok) {
        // A file written under another locale keeps its values readable in the plain form.
        QLocale plain = QLocale::c();
        plain.setNumberOptions(QLocale::RejectGroupSeparator);
        value = plain.toDouble(trimmed, &ok);
    }
    // Infinite and NaN results count as no value, so the caller's default applies, matching
    // SetFloat, which refuses to store them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString TIniFile::FloatText(double value, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // Writes the fewest digits that read back as the same double, without an exponent, so a value
    // survives a write and a read under the same locale.
    return plain.toString(value, 'f', QLocale::FloatingPointShortest);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    TIniEditor::Data data;
    Load(path_, data);
    const auto text = RawValue(data.ini, section, key);
    return text ? ParseInteger(*text).value_or(def) : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Going through ReadInteger means that a word such as "true" does not parse and gives the
    // default, while "2" is true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double def) const
{
    TIniEditor::Data data;
    Load(path_, data);
    const auto text = RawValue(data.ini, section, key);
    return text ? ParseFloat(*text, locale_).value_or(def) : def;
}

QString TIniFile::ReadString(const std::string& section, const std::string& key, const QString& def) const
{
    TIniEditor::Data data;
    Load(path_, data);
    return RawValue(data.ini, section, key).value_or(def);
}

bool TIniFile::SectionExists(const std::string& section) const
{
    TIniEditor::Data data;
    Load(path_, data);
    return data.ini.GetSection(section.c_str()) != nullptr;
}

bool TIniFile::Edit(const std::function<void(TIniEditor&)>& change) const
{
    TIniEditor::Data data;
    Load(path_, data);
    TIniEditor editor(data, locale_);
    // The callback runs even when the file could not be read; Save then refuses and the result is
    // false.
    change(editor);
    // One rejected value discards the whole edit, including changes that were fine by themselves.
    if (editor.rejected_)
        return false;
    // The file is saved even if the callback changed nothing, so an empty edit still rewrites it.
    return Save(path_, data);
}

void TIniFile::View(const std::function<void(const TIniEditor&)>& read) const
{
    TIniEditor::Data data;
    Load(path_, data);
    // The const editor allows only the reading methods, and Save is not called, so a view leaves
    // the file alone. With a missing file the callback still runs and gets its defaults.
    const TIniEditor view(data, locale_);
    read(view);
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) const
{
    // Each single write loads and replaces the whole file; use one Edit for several values that
    // belong together.
    return Edit([&](TIniEditor& e) { e.SetInteger(section, key, value); });
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) const
{
    return Edit([&](TIniEditor& e) { e.SetBool(section, key, value); });
}

bool TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) const
{
    return Edit([&](TIniEditor& e) { e.SetFloat(section, key, value); });
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const QString& value) const
{
    return Edit([&](TIniEditor& e) { e.SetString(section, key, value); });
}

bool TIniFile::EraseSection(const std::string& section) const
{
    // The result tells whether the file was saved, not whether the section was there.
    return Edit([&](TIniEditor& e) { e.EraseSection(section); });
}

void TIniEditor::SetInteger(const std::string& section, const std::string& key, int value)
{
    SetString(section, key, QString::number(value));
}

void TIniEditor::SetBool(const std::string& section, const std::string& key, bool value)
{
    SetString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniEditor::SetFloat(const std::string& section, const std::string& key, double value)
{
    // NaN or infinity would read back as the default; keep the stored value instead.
    if (!std::isfinite(value)) {
        // The flag is not cleared again, so a later valid value for the same key does not rescue
        // the edit.
        rejected_ = true;
        return;
    }
    SetString(section, key, TIniFile::FloatText(value, locale_));
}

void TIniEditor::SetString(const std::string& section, const std::string& key, const QString& value)
{
    // A line break would end the value early and let the rest pose as another key.
    if (HasLineBreak(value)) {
        rejected_ = true;
        return;
    }
    data_.ini.SetValue(section.c_str(), key.c_str(), value.toUtf8().constData());
}

void TIniEditor::EraseSection(const std::string& section)
{
    // A null key removes the section with all its keys.
    data_.ini.Delete(section.c_str(), nullptr);
}

int TIniEditor::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    // Reads the Data in memory without loading the file again, which is why earlier changes of the
    // same edit are visible.
    const auto text = RawValue(data_.ini, section, key);
    return text ? TIniFile::ParseInteger(*text).value_or(def) : def;
}

double TIniEditor::ReadFloat(const std::string& section, const std::string& key, double def) const
{
    const auto text = RawValue(data_.ini, section, key);
    return text ? TIniFile::ParseFloat(*text, locale_).value_or(def) : def;
}

std::optional<QString> TIniEditor::ReadRaw(const std::string& section, const std::string& key) const
{
    return RawValue(data_.ini, section, key);
}

QString TIniEditor::ReadString(const std::string& section, const std::string& key, const QString& def) const
{
    return RawValue(data_.ini, section, key).value_or(def);
}

bool TIniEditor::SectionExists(const std::string& section) const
{
    return data_.ini.GetSection(section.c_str()) != nullptr;
}
