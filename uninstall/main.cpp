// clipwright-uninstall: removes an installed Clipwright, as listed by its install step.
#include <QApplication>
#include <QFileInfo>
#include <QScreen>

#include "UninstallWindow.h"

namespace {
// Only under this name does the program ask first; started under another name (by a package
// script, say) it removes without asking.
constexpr char kInstalledName[] = "clipwright-uninstall";
}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwright Uninstall"));
    // The name it was started under: a link of another name counts as another name.
    const bool askFirst = argc > 0 && QFileInfo(QFile::decodeName(argv[0])).fileName() == QLatin1String(kInstalledName);

    UninstallWindow window(askFirst, QCoreApplication::applicationDirPath());
    if (window.Aborted())
        return window.ListRefused() ? 1 : 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
