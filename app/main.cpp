// Entry point of clipwright: one instance per user, the splash, then the main window's loop.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

#include "AboutWindow.h"
#include "Artwork.h"
#include "BuildSettings.h"
#include "MainWindow.h"
#include "ProgramStyle.h"
#include "QtDispatcher.h"
#include "SingleInstance.h"
#include "SplashWindow.h"

int main(int argc, char* argv[])
{
    // Answered before any window system is needed, so that it works on a bare terminal.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("clipwright %s\n", BuildSettings::Version);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: clipwright [FILE|FOLDER]...\n"
                    "Adds the files (and the media files of the folders) to the list of the running program.\n");
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwright"));
    QApplication::setWindowIcon(Artwork::AppIcon());

    TSingleInstance instance(TSingleInstance::DefaultRuntimeFolder(), TSingleInstance::DefaultExecutablePath());
    if (instance.Acquire() != TSingleInstance::soFirst)
        return 0;  // the running instance was asked to come forward, or is another copy

    ProgramStyle::Apply(app);
    QtDispatcher dispatcher;
    Dispatcher::Install(&dispatcher);
    TProgramPaths::SetCurrent(TProgramPaths(QCoreApplication::applicationDirPath()));

    // Windows in their creation order; the main window's creation work runs before the others.
    MainWindow mainWindow(TSettings::Current());
    if (!mainWindow.RunStartupWork())
        return 1;
    QObject::connect(&instance, &TSingleInstance::activationRequested, &mainWindow,
        &MainWindow::ActivateFromOtherInstance);
    auto splash = std::make_unique<SplashWindow>();
    AboutWindow about(&mainWindow);
    mainWindow.SetAboutWindow(&about);

    splash->CentreOnScreen();
    splash->exec();
    splash.reset();  // shown once; its picture is not needed again
    mainWindow.show();
    return app.exec();
}
