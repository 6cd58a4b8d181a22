// Build tool: writes the program's mark as SIZExSIZE/clipwright.png for each size given, the
// icons the install step puts into the desktop's hicolor theme.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

#include "Artwork.h"

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: clipwright-icons FOLDER SIZE...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "clipwright-icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString sizeFolder = QStringLiteral("%1/%2x%2").arg(folder).arg(size);
        const QString file = sizeFolder + QStringLiteral("/clipwright.png");
        if (!QDir().mkpath(sizeFolder) || !Artwork::Logo(size).save(file, "PNG")) {
            std::fprintf(stderr, "clipwright-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
