// What a finished batch may ask of the desktop and the system: open a folder, restart or power
// off the computer. The program uses the desktop's URL handlers and logind over D-Bus; tests put
// their own implementation in place.
#pragma once

#include <QString>

class TDesktopActions {
public:
    virtual ~TDesktopActions() = default;
    virtual void OpenFolder(const QString& folder) = 0;
    // Failures are not reported to the user; the result is for logs and tests.
    virtual bool Reboot() = 0;
    virtual bool PowerOff() = 0;
};

class TSystemDesktopActions : public TDesktopActions {
public:
    void OpenFolder(const QString& folder) override;
    bool Reboot() override;
    bool PowerOff() override;
};

// After-done choices, in the order of the preferences box and the Actions menu.
enum TAfterDone : int {
    adNoAction = 0,
    adExit = 1,
    adOpenFolder = 2,
    adExitAndOpenFolder = 3,
    adRestart = 4,
    adShutDown = 5,
};
