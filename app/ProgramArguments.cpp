// Turning the command line into paths the running program can use from any folder.
#include "ProgramArguments.h"

#include <QDir>
#include <QUrl>

// Yields either files or an error: both error returns empty the list first, so earlier good
// arguments are dropped too. Neither existence nor duplicates are checked.
TProgramArguments ParseProgramArguments(const QStringList& arguments, const QString& workingFolder)
{
    TProgramArguments result;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // A lone "-" is taken as a path, and so is a dashed name after "--".
        if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            result.error = QStringLiteral("Unknown option: %1").arg(argument);
            result.files.clear();
            return result;
        }
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            if (!url.isLocalFile()) {
                result.error = QStringLiteral("Not a local file: %1").arg(argument);
                result.files.clear();
                return result;
            }
            path = url.toLocalFile();
        }
        // An empty path would otherwise resolve to the working folder itself and add it.
        if (path.isEmpty())
            continue;
        // From /home/u/in, "../a.avi" becomes /home/u/a.avi; an absolute path ignores
        // workingFolder.
        result.files << QDir::cleanPath(QDir(workingFolder).absoluteFilePath(path));
    }
    return result;
}
