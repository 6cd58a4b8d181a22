// Entry point of clipwright: one instance per user, the splash, then the main window's loop.
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AboutWindow.h"
#include "Artwork.h"
#include "BuildSettings.h"
#include "Catalogue.h"
#include "ListKeeper.h"
#include "MainWindow.h"
#include "MergeDialog.h"
#include "OutputFiles.h"
#include "PreferencesWindow.h"
#include "ProfileController.h"
#include "ProgramArguments.h"
#include "ProgramStyle.h"
#include "QtDispatcher.h"
#include "SingleInstance.h"
#include "SplashWindow.h"
#include "TaskListModel.h"
#include "TaskListView.h"
#include "TerminationSignals.h"
#include "UpdateCheck.h"
#include "UpdateHost.h"

namespace {

// Merge: the dialog's own buttons, all files into one group, then "OK".
void MergeAllForTests(MainWindow& window)
{
    QTimer::singleShot(0, &window, [&window] {
        auto* dialog = window.findChild<MergeDialog*>(QStringLiteral("TForm_Merge"));
        auto* files = dialog ? dialog->findChild<QListWidget*>(QStringLiteral("ListBox1")) : nullptr;
        if (!files)
            return;
        files->selectAll();
        dialog->MergeSelected();
        dialog->accept();
    });
    window.Controls().MergeButton->click();
}

void DriveForTests(MainWindow& window, int wanted)
{
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, wanted] {
        if (window.ListModel()->EntryCount() < wanted || !window.Controls().StartButton->isEnabled())
            return;
        poll->stop();
        if (qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_MERGE_ALL"))
            MergeAllForTests(window);
        if (qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_START_BATCH"))
            window.Controls().StartButton->click();
        if (qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_CYCLE_PROFILES")) {
            auto* cycle = new QTimer(&window);
            QObject::connect(cycle, &QTimer::timeout, &window, [&window, next = 0]() mutable {
                TProfileController* profiles = window.Profiles();
                window.ListView()->selectAll();
                for (int tries = 0; tries < window.Catalogue()->Count(); ++tries) {
                    const int profile = next++ % window.Catalogue()->Count();
                    const int changed = profiles->ApplyProfile(profile);
                    profiles->SetFillingBoxes(false);
                    if (changed > 0)
                        break;
                }
            });
            cycle->start(40);
        }
    });
    poll->start(100);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is needed, so that it works on a bare terminal.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("clipwright %s\n", BuildSettings::Version);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: clipwright [FILE|FOLDER]...\n"
                    "Adds the files, and the media files of the folders, to the list; when the program\n"
                    "already runs, they go to the running one.\n");
        return 0;
    }
    QApplication app(argc, argv);
    // Qt takes the C library's locale from the environment; the media libraries and the engine
    // read and write numbers with a dot, so C-level number texts stay in that fixed form (the
    // windows format numbers through QLocale, which this does not touch).
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Clipwright"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::Version));
    QGuiApplication::setDesktopFileName(QStringLiteral("clipwright"));
    QApplication::setWindowIcon(Artwork::AppIcon());

    const TProgramArguments arguments = ParseProgramArguments(QApplication::arguments().mid(1), QDir::currentPath());
    if (!arguments.error.isEmpty()) {
        std::fprintf(stderr, "clipwright: %s\n", qPrintable(arguments.error));
        return 2;
    }
    TSingleInstance instance(TSingleInstance::DefaultRuntimeFolder(), TSingleInstance::DefaultExecutablePath());
    if (instance.Acquire(arguments.files) != TSingleInstance::soFirst)
        return 0;  // the running instance was asked to come forward (with the files), or is another copy

    // From here on a termination signal ends the program through its own closing path.
    TTerminationSignals termination;

    // Outputs a killed earlier run left under their hidden names go first.
    RemoveLeftoverOutputs();

    ProgramStyle::Apply(app, ProgramStyle::DesktopScheme());
    // A change of the desktop's light or dark preference while the program runs.
    ProgramStyle::TSchemeWatcher schemeWatcher(QDBusConnection::sessionBus(),
        [&app](ProgramStyle::TScheme scheme) { ProgramStyle::Apply(app, scheme); });
    QtDispatcher dispatcher;
    Dispatcher::Install(&dispatcher);
    TProgramPaths::SetCurrent(TProgramPaths(QCoreApplication::applicationDirPath()));

    // Windows in their creation order; the main window's creation work runs before the others.
    MainWindow mainWindow(TSettings::Current());
    // Connected before the start-up work, whose message pumping may already serve a second start.
    QObject::connect(&instance, &TSingleInstance::filesReceived, &mainWindow, &MainWindow::OpenFiles);
    QObject::connect(&instance, &TSingleInstance::activationRequested, &mainWindow,
        &MainWindow::ActivateFromOtherInstance);
    QObject::connect(&termination, &TTerminationSignals::terminationRequested, &mainWindow, [&mainWindow] {
        mainWindow.EndGracefully();
        QCoreApplication::exit(0);  // every running loop: the splash's, a dialog's, the main one
    });
    mainWindow.OpenFiles(arguments.files);
    mainWindow.KeepListIn(ListKeeper::DefaultPath(TProgramPaths::Current()));
    if (!mainWindow.RunStartupWork())
        return 1;
    if (termination.Requested())
        return 0;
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
    if (termination.Requested())
        return 0;
    mainWindow.show();
    // For the crash tests, which run the real program with no one at the window: once every file
    // of the command line is in the list, CLIPWRIGHT_TEST_MERGE_ALL merges them into one group,
    // CLIPWRIGHT_TEST_START_BATCH starts the batch, and CLIPWRIGHT_TEST_CYCLE_PROFILES keeps
    // changing the profile of every entry until the program is killed.
    if (qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_START_BATCH") || qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_MERGE_ALL")
        || qEnvironmentVariableIsSet("CLIPWRIGHT_TEST_CYCLE_PROFILES"))
        DriveForTests(mainWindow, int(arguments.files.size()));
    return app.exec();
}
