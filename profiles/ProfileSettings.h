// The few settings-file accesses the profile code makes, behind one small interface so that the
// application can route them through its own settings module. Every access opens the file, reads
// or writes, and closes it again; nothing is cached.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

enum class TSettingsFile { Setup, User };

struct TIniValue {
    QString Section;
    QString Key;
    QString Value;  // already in the file's text form
};

class TProfileSettings {
public:
    virtual ~TProfileSettings() = default;
    // Raw text of a key; nothing when the file, the section or the key is missing.
    virtual std::optional<QString> Read(TSettingsFile file, const QString& section, const QString& key) const = 0;
    // Writes all values in one open-write-close; creates the file and sections when missing. A
    // file that cannot be written is not reported.
    virtual void Write(TSettingsFile file, const std::vector<TIniValue>& values) = 0;
    // Several keys of one section in one open; the default reads them one by one.
    virtual std::vector<std::optional<QString>> ReadKeys(TSettingsFile file, const QString& section,
                                                         const QStringList& keys) const;

    // Value rules of the settings files, on top of the raw access.
    qint64 ReadInt(TSettingsFile file, const QString& section, const QString& key, qint64 defaultValue) const;
    double ReadFloat(TSettingsFile file, const QString& section, const QString& key, double defaultValue) const;
    QString ReadText(TSettingsFile file, const QString& section, const QString& key, const QString& defaultValue = {}) const;
    void WriteInt(TSettingsFile file, const QString& section, const QString& key, qint64 value);
    void WriteText(TSettingsFile file, const QString& section, const QString& key, const QString& value);
};

// Text forms of values as the settings files hold them.
QString IniIntText(qint64 value);
QString IniFloatText(double value);

// The plain implementation over SimpleIni files (case-insensitive sections and keys); writes go
// through a temporary file and a rename so a crash never leaves a half-written file.
class TIniProfileSettings : public TProfileSettings {
public:
    TIniProfileSettings(QString setupIniPath, QString userIniPath);
    std::optional<QString> Read(TSettingsFile file, const QString& section, const QString& key) const override;
    void Write(TSettingsFile file, const std::vector<TIniValue>& values) override;
    std::vector<std::optional<QString>> ReadKeys(TSettingsFile file, const QString& section,
                                                 const QStringList& keys) const override;
    QString Path(TSettingsFile file) const { return file == TSettingsFile::Setup ? setupPath_ : userPath_; }

private:
    QString setupPath_;
    QString userPath_;
};
