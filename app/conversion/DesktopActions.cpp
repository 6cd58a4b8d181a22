// TSystemDesktopActions: the desktop's handler for folders, logind's Manager for restart, power-off and
// the sleep lock, the session's notification service for the end of a batch.
#include "DesktopActions.h"

#include "DesktopNotifier.h"
#include "MessageBoxes.h"
#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QUrl>

namespace {
// interactive=false: no authentication dialog; logind decides by its policy.
bool CallLogind(const char* method)
{
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid()) {
        LogLine(QStringLiteral("logind not reachable: ") + manager.lastError().message());
        return false;
    }
    const QDBusMessage reply = manager.call(QLatin1String(method), false);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        LogLine(QStringLiteral("%1 refused: %2").arg(QLatin1String(method), reply.errorMessage()));
        return false;
    }
    return true;
}
}  // namespace

TSystemDesktopActions::TSystemDesktopActions() = default;
TSystemDesktopActions::~TSystemDesktopActions() = default;

void TSystemDesktopActions::OpenFolder(const QString& folder)
{
    // A desktop with no program for folders is told about, as the Open button does.
    OpenWithDesktop(nullptr, QUrl::fromLocalFile(folder));
}

bool TSystemDesktopActions::Reboot()
{
    return CallLogind("Reboot");
}

bool TSystemDesktopActions::PowerOff()
{
    return CallLogind("PowerOff");
}

void TSystemDesktopActions::HoldSleep(bool hold)
{
    if (!inhibitor_) {
        if (!hold)
            return;
        inhibitor_ = std::make_unique<TSleepInhibitor>(QDBusConnection::systemBus());
    }
    if (hold)
        inhibitor_->Hold();
    else
        inhibitor_->Release();
}

void TSystemDesktopActions::NotifyBatchEnd(int converted, int failed, const QString& folder, FallbackFunction fallback)
{
    if (!notifier_)
        notifier_ = std::make_unique<TDesktopNotifier>(QDBusConnection::sessionBus(),
            [this](const QString& outputFolder) { OpenFolder(outputFolder); });
    notifier_->NotifyBatchEnd(converted, failed, folder, std::move(fallback));
}
