// What a batch may ask of the desktop and the system: stay awake while it converts, tell the user
// it ended, open a folder, restart or power off the computer. The program uses the desktop's URL
// handlers, its notification service and logind over D-Bus; tests put their own implementation in
// place.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class TDesktopNotifier;
class TSleepInhibitor;

class TDesktopActions {
public:
    using FallbackFunction = std::function<void(const QString& title, const QString& text)>;

    virtual ~TDesktopActions() = default;
    virtual void OpenFolder(const QString& folder) = 0;
    // Failures are not reported to the user; the result is for logs and tests.
    virtual bool Reboot() = 0;
    virtual bool PowerOff() = 0;
    // While a batch converts the computer must not go to sleep (hold), and may again after.
    virtual void HoldSleep(bool hold) { (void)hold; }
    // The batch has ended; fallback shows the same news another way when the desktop cannot.
    virtual void NotifyBatchEnd(int converted, int failed, const QString& folder, FallbackFunction fallback)
    {
        (void)converted, (void)failed, (void)folder, (void)fallback;
    }
};

class TSystemDesktopActions : public TDesktopActions {
public:
    TSystemDesktopActions();
    ~TSystemDesktopActions() override;
    void OpenFolder(const QString& folder) override;
    bool Reboot() override;
    bool PowerOff() override;
    void HoldSleep(bool hold) override;
    void NotifyBatchEnd(int converted, int failed, const QString& folder, FallbackFunction fallback) override;

private:
    // Made at first use: a run that converts nothing never touches the buses.
    std::unique_ptr<TSleepInhibitor> inhibitor_;
    std::unique_ptr<TDesktopNotifier> notifier_;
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
