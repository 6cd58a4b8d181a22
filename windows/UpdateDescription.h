// The update server's description file: offered version, message, optional web link and the
// list of files with their destinations, plus the checks that keep every download inside the
// program folder. Plain functions, no network and no window.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A version text as a decimal number; text that is not a number counts as 0. The server writes a
// dot, the user's locale may use a comma: both are read.
double UpdateVersionNumber(const QString& text);
// True when offered is a newer version than own (both as decimal numbers).
bool UpdateIsNewer(const QString& own, const QString& offered);

struct TUpdateDescription {
    enum class Kind {
        NotNewer,    // the offered version is not newer than ours
        NoDownload,  // no "<download>" marker: nothing to offer
        Link,        // show message, then open link
        Files,       // show message, then download urls into targets
        Malformed,   // the description cannot be used
    };
    Kind kind = Kind::Malformed;
    QString offeredVersion;
    QString message;
    QString link;
    QStringList urls;     // download addresses, in file order
    QStringList targets;  // destination lines, one per address
    QString error;        // why a description is Malformed (for logs)
};

// Lines end at LF; a CR before it is dropped so that CRLF files read the same. The file list
// ends at a line "<end>" or at the end of the text.
TUpdateDescription ParseUpdateDescription(const QByteArray& text, const QString& ownVersion);

// The local path of one download: program folder + the destination line's folder (its first 8
// characters skipped, '\' or '/' as separators) + the part of url after its last '/'. Refused
// (nullopt, reason in *error) when the address is not https, or the path would leave the program
// folder: "..", ".", an absolute or empty part, or a symbolic link or a non-folder on the way.
std::optional<QString> ResolveUpdateTarget(const QString& programFolder, const QString& url,
    const QString& destinationLine, QString* error = nullptr);
