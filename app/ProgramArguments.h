// The program's command line: the files and folders to add, as absolute paths.
#pragma once

#include <QString>
#include <QStringList>

struct TProgramArguments {
    QStringList files;  // absolute, cleaned paths in the order given
    QString error;      // set for an option the program does not know
};

// arguments: without the program name and after Qt took its own options. Relative paths are
// taken against workingFolder; "file:" addresses (from a desktop that passes them) become paths;
// "--" ends the options.
TProgramArguments ParseProgramArguments(const QStringList& arguments, const QString& workingFolder);
