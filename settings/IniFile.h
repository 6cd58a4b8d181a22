// One initialization file ("Setup.ini", "User.ini"). No state is kept between calls: every read
// opens, reads and closes the file; every write opens it, changes it and replaces it as a whole
// (a complete new file renamed over the old one), so a crash never leaves half a file behind.
// Section and key names are matched without regard to case.
#pragma once

#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SettingKeys.h"

class TIniEditor;

class TIniFile {
public:
    // locale gives the decimal separator of floating-point values.
    explicit TIniFile(QString path, QLocale locale = QLocale::system());

    QString Path() const { return path_; }

    // A missing key, an empty value or a value that does not parse reads as def.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // Read as an integer: any value other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    // A missing key reads as def; a present one as its text, even when empty.
    QString ReadString(const std::string& section, const std::string& key, const QString& def) const;
    bool SectionExists(const std::string& section) const;

    // Writing creates the file and the section when missing. Failure (unwritable file or
    // folder, a file that exists but cannot be read) is silent by design; the result is only
    // for callers that want to know.
    bool WriteInteger(const std::string& section, const std::string& key, int value) const;
    bool WriteBool(const std::string& section, const std::string& key, bool value) const;
    bool WriteFloat(const std::string& section, const std::string& key, double value) const;
    bool WriteString(const std::string& section, const std::string& key, const QString& value) const;
    bool EraseSection(const std::string& section) const;
    // Several changes in one open-write-close.
    bool Edit(const std::function<void(TIniEditor&)>& change) const;
    // Several reads in one open: the file is parsed once however many keys the callback reads.
    void View(const std::function<void(const TIniEditor&)>& read) const;

    int Read(const TIntKey& key) const { return ReadInteger(key.section, key.key, key.def); }
    bool Read(const TBoolKey& key) const { return ReadBool(key.section, key.key, key.def); }
    double Read(const TFloatKey& key) const { return ReadFloat(key.section, key.key, key.def); }
    QString Read(const TTextKey& key) const
    {
        return ReadString(key.section, key.key, QString::fromUtf8(key.def));
    }
    bool Write(const TIntKey& key, int value) const { return WriteInteger(key.section, key.key, value); }
    bool Write(const TBoolKey& key, bool value) const { return WriteBool(key.section, key.key, value); }
    bool Write(const TFloatKey& key, double value) const { return WriteFloat(key.section, key.key, value); }
    bool Write(const TTextKey& key, const QString& value) const
    {
        return WriteString(key.section, key.key, value);
    }

    // The value forms, shared with the editor and the tests.
    static std::optional<int> ParseInteger(const QString& text);
    static std::optional<double> ParseFloat(const QString& text, const QLocale& locale);
    static QString FloatText(double value, const QLocale& locale);

private:
    QString path_;
    QLocale locale_;
};

// Changes to one open file, written when TIniFile::Edit's callback returns.
class TIniEditor {
public:
    void SetInteger(const std::string& section, const std::string& key, int value);
    void SetBool(const std::string& section, const std::string& key, bool value);
    void SetFloat(const std::string& section, const std::string& key, double value);
    void SetString(const std::string& section, const std::string& key, const QString& value);
    void EraseSection(const std::string& section);
    // Reads see the changes made so far.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    QString ReadString(const std::string& section, const std::string& key, const QString& def) const;
    // The raw text of a key; nothing when the key is missing.
    std::optional<QString> ReadRaw(const std::string& section, const std::string& key) const;
    bool SectionExists(const std::string& section) const;

    int Read(const TIntKey& key) const { return ReadInteger(key.section, key.key, key.def); }
    bool Read(const TBoolKey& key) const { return ReadInteger(key.section, key.key, key.def ? 1 : 0) != 0; }
    double Read(const TFloatKey& key) const { return ReadFloat(key.section, key.key, key.def); }
    QString Read(const TTextKey& key) const { return ReadString(key.section, key.key, QString::fromUtf8(key.def)); }

    void Set(const TIntKey& key, int value) { SetInteger(key.section, key.key, value); }
    void Set(const TBoolKey& key, bool value) { SetBool(key.section, key.key, value); }
    void Set(const TFloatKey& key, double value) { SetFloat(key.section, key.key, value); }
    void Set(const TTextKey& key, const QString& value) { SetString(key.section, key.key, value); }

    struct Data;  // the parsed file; opaque outside IniFile.cpp

private:
    friend class TIniFile;
    TIniEditor(Data& data, const QLocale& locale) : data_(data), locale_(locale) {}
    Data& data_;
    const QLocale& locale_;
    bool rejected_ = false;  // a value that cannot be stored: nothing of this edit is written
};
