// TSystemDesktopActions: QDesktopServices for folders, logind's Manager for restart and power-off.
#include "DesktopActions.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QUrl>

#include <cstdio>

namespace {
// interactive=false: no authentication dialog; logind decides by its policy.
bool CallLogind(const char* method)
{
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid()) {
        std::fprintf(stderr, "Clipwright: logind not reachable: %s\n",
            manager.lastError().message().toLocal8Bit().constData());
        return false;
    }
    const QDBusMessage reply = manager.call(QLatin1String(method), false);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "Clipwright: %s refused: %s\n", method, reply.errorMessage().toLocal8Bit().constData());
        return false;
    }
    return true;
}
}  // namespace

void TSystemDesktopActions::OpenFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool TSystemDesktopActions::Reboot()
{
    return CallLogind("Reboot");
}

bool TSystemDesktopActions::PowerOff()
{
    return CallLogind("PowerOff");
}
