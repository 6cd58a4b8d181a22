// Parsing of the update description and the path checks for its downloads.
#include "UpdateDescription.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace {
// Turns the server's text into a decision, and each listed download into a local path.
// ParseUpdateDescription reads from the top: the version line, the message up to the download
// marker, then either a link inside that message or pairs of lines after the marker. The first
// stage that settles the matter sets the kind and returns. Listed addresses and destinations are
// passed on unchecked, so each pair has to go through ResolveUpdateTarget before it is used.
const QString DownloadMarker = QStringLiteral("<download>");
const QString LinkMarker = QStringLiteral("<link>");
const QString EndLine = QStringLiteral("<end>");
constexpr int DestinationPrefix = 8;  // characters of a destination line before its folder

bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
}

// Works on a copy of the description, so the fields parsed so far stay filled in beside the error.
TUpdateDescription Malformed(TUpdateDescription d, const QString& why)
{
    d.kind = TUpdateDescription::Kind::Malformed;
    d.error = why;
    return d;
}
}  // namespace

double UpdateVersionNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The C locale goes first, so "1.5" reads the same on every system; the user's locale is tried
    // only when that fails.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(trimmed, &ok);
    return ok ? value : 0.0;
}

bool UpdateIsNewer(const QString& own, const QString& offered)
{
    // Decimal order, not part by part: 1.25 ranks below 1.3, and 1.10 equals 1.1.
    return UpdateVersionNumber(own) < UpdateVersionNumber(offered);
}

TUpdateDescription ParseUpdateDescription(const QByteArray& bytes, const QString& ownVersion)
{
    TUpdateDescription d;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);  // a byte-order mark written by some editors
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    d.offeredVersion = (firstLineEnd < 0 ? text : text.left(firstLineEnd)).trimmed();
    // An unreadable first line counts as 0, so a reply that is not a description, such as an HTML
    // page, ends here as NotNewer for any own version of 0 or above.
    if (!UpdateIsNewer(ownVersion, d.offeredVersion)) {
        d.kind = TUpdateDescription::Kind::NotNewer;
        return d;
    }
    const QString rest = firstLineEnd < 0 ? QString() : text.mid(firstLineEnd + 1);
    const qsizetype marker = rest.indexOf(DownloadMarker);
    if (marker < 0) {
        d.kind = TUpdateDescription::Kind::NoDownload;
        return d;
    }

    d.message = rest.left(marker);
    // A link inside the message wins: the file list after the download marker is then not read.
    if (const qsizetype link = d.message.indexOf(LinkMarker); link >= 0) {
        // The address runs up to the line end just before "<download>"; that line end stays
        // with the message.
        const qsizetype start = link + LinkMarker.size();
        const QString lastCharacter = d.message.right(1);
        d.link = d.message.mid(start, qMax<qsizetype>(0, d.message.size() - start - 1)).trimmed();
        d.message = d.message.left(link) + lastCharacter;
        if (!IsWebAddress(d.link))
            return Malformed(d, QStringLiteral("link is not a web address: ") + d.link);
        d.kind = TUpdateDescription::Kind::Link;
        return d;
    }

    // The line end after the marker is skipped, CR LF as a whole.
    qsizetype listStart = marker + DownloadMarker.size();
    // If the text stops at the marker, listStart lies past the end and mid() gives an empty text.
    // That leaves no lines, and the result is "no files listed".
    listStart += rest.mid(listStart, 2) == QLatin1String("\r\n") ? 2 : 1;
    QStringList lines = rest.mid(listStart).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();  // the final line end of a list without "<end>"
    for (qsizetype i = 0; i < lines.size() && lines[i] != EndLine; i += 2) {
        if (i + 1 >= lines.size())
            return Malformed(d, QStringLiteral("address without destination: ") + lines[i]);
        d.urls << lines[i];
        d.targets << lines[i + 1];
    }
    if (d.urls.isEmpty())
        return Malformed(d, QStringLiteral("no files listed"));
    d.kind = TUpdateDescription::Kind::Files;
    return d;
}

std::optional<QString> ResolveUpdateTarget(const QString& programFolder, const QString& url,
    const QString& destinationLine, QString* error)
{
    auto refuse = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return refuse(QStringLiteral("not an https address: ") + url);
    const QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    // A backslash would act as a separator on Windows, so the name could bring in folders of its
    // own.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')) || HasControlCharacter(name))
        return refuse(QStringLiteral("unusable file name in ") + url);

    // A line of eight characters or fewer gives an empty folder, which means the program folder
    // itself.
    QString folder = destinationLine.mid(DestinationPrefix);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Just one separator is taken off each end; a second one leaves an empty part, which the loop
    // below refuses.
    if (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QStringList parts;
    if (!folder.isEmpty())
        parts = folder.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || HasControlCharacter(part))
            return refuse(QStringLiteral("destination leaves the program folder: ") + destinationLine);
    }
    parts << name;

    // Nothing on the way may be a symbolic link, and every existing folder must be a folder.
    QString path = QDir::cleanPath(programFolder);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QFileInfo info(path);
        // Tested before exists(), which is false for a link whose target is missing.
        if (info.isSymLink())
            return refuse(QStringLiteral("symbolic link in the way: ") + path);
        const bool last = i + 1 == parts.size();
        // The last part may be an existing file but not a folder; the parts before it must be
        // folders. Parts that do not exist yet pass.
        if (info.exists() && (last ? info.isDir() : !info.isDir()))
            return refuse(QStringLiteral("in the way: ") + path);
    }
    return path;
}
