// The program's two settings files at the places of this run, and the defaults that depend on
// where the program may write.
#pragma once

#include "IniFile.h"
#include "ProgramPaths.h"

class TSettings {
public:
    explicit TSettings(TProgramPaths paths, QLocale locale = QLocale::system());
    // At TProgramPaths::Current().
    static TSettings Current();

    TIniFile Setup() const { return TIniFile(paths_.SetupIniPath(), locale_); }
    TIniFile User() const { return TIniFile(paths_.UserIniPath(), locale_); }
    const TProgramPaths& Paths() const { return paths_; }

    QString DefaultPath(TPathDefault which) const;
    // Folder and file keys of "Setup.ini".
    QString Read(const TPathKey& key) const;
    bool Write(const TPathKey& key, const QString& value) const;

private:
    TProgramPaths paths_;
    QLocale locale_;
};
