// Entry point of clipwright: one instance per user, the splash, then the main window's loop.
// No command-line arguments are read.
#include <QApplication>

#include <memory>

#include "AboutWindow.h"
#include "Artwork.h"
#include "BuildSettings.h"
#include "MainWindow.h"
#include "OutputFiles.h"
#include "PreferencesWindow.h"
#include "ProgramStyle.h"
#include "QtDispatcher.h"
#include "SingleInstance.h"
#include "SplashWindow.h"
#include "UpdateCheck.h"
#include "UpdateHost.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipwright"));
    QApplication::setWindowIcon(Artwork::AppIcon());

    TSingleInstance instance(TSingleInstance::DefaultRuntimeFolder(), TSingleInstance::DefaultExecutablePath());
    if (instance.Acquire() != TSingleInstance::soFirst)
        return 0;  // the running instance was asked to come forward, or is another copy

    // Outputs a killed earlier run left under their hidden names go first.
    RemoveLeftoverOutputs();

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
    PreferencesWindow preferences(TSettings::Current(), &mainWindow);
    mainWindow.SetPreferencesWindow(&preferences);
    TDesktopUpdateHost updateHost;
    TUpdateCheck update(QStringLiteral(CLIPWRIGHT_UPDATE_URL), QString::fromLatin1(BuildSettings::Version), updateHost,
        TSettings::Current());
    preferences.SetUpdateCheck(&update);
    // Silent unless something is found, as the preferences window is not showing.
    QObject::connect(&mainWindow, &MainWindow::scheduledUpdateCheckDue, &update,
        [&] { update.Run(preferences.isVisible(), &mainWindow); });

    splash->CentreOnScreen();
    splash->exec();
    splash.reset();  // shown once; its picture is not needed again
    mainWindow.show();
    return app.exec();
}
