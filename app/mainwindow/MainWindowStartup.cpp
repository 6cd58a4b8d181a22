// MainWindow's creation work and show work: media libraries, output folder, update schedule.
#include "MainWindow.h"

#include <QDate>
#include <QLineEdit>

#include "AVProbe.h"
#include "LibraryLoader.h"
#include "MessageBoxes.h"
#include "SplashWindow.h"
#include "UpdateSchedule.h"

namespace {
const char* const RequiredFilesMissing = "Can not find required files, please reinstall!";
}  // namespace

bool MainWindow::RunStartupWork()
{
    CentreOnScreen(*this);

    // The add dialogs are made when opened: a dialog reads its folder as it is made, and a slow
    // folder must not hold up the start.
    probe_ = std::make_unique<TAVProbe>();

    // The conversion component, then the player, then the probe.
    if (!LoadMediaLibraries()) {
        ShowWarning(this, QString::fromLatin1(RequiredFilesMissing));
        return false;
    }

    ReadOutputFolder();
    CreateTaskList();
    if (!LoadProfiles())
        return false;
    ConnectListCommands();
    CreateConversion();
    CreateTools();
    SetTabOrder();
    RestoreKeptList();
    return true;
}

bool MainWindow::LoadMediaLibraries()
{
    TLibraryLoader& loader = TLibraryLoader::Instance();
    for (TLibrarySet set : {ConverterLibraries, PlayerLibraries, ProbeLibraries}) {
        if (loader.IsSetLoaded(set))
            continue;
        loader.SetFolder(settings_.Paths().ProgramFile(QStringLiteral("LibAV")).toStdString());
        if (!loader.LoadSet(set)) {
            LogLine(QString::fromStdString(loader.LastError()));
            return false;
        }
    }
    return true;
}

void MainWindow::ReadOutputFolder()
{
    ShowOutputFolder(settings_.Read(SetupKeys::OutputDir));
}

void MainWindow::RunUpdateSchedule()
{
    const TScheduleResult schedule = CountDayOfUse(settings_.Setup(), QDate::currentDate());
    if (schedule.runCheck)
        emit scheduledUpdateCheckDue();
}
