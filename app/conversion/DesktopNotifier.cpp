// TDesktopNotifier: an asynchronous Notify call; the action and close signals come back on the bus.
#include "DesktopNotifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QVariantMap>

namespace {
// Sends a desktop notification when a batch ends and opens the output folder when the user acts on
// it. The reply to the asynchronous call stores the id and folder, which the signal slots then
// rely on. With no bus connection or an error reply, the fallback receives the same title and
// text.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenFolderAction = QStringLiteral("open-folder");
constexpr int CallTimeoutMs = 5000;
}  // namespace

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus, OpenFolderFunction openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder))
{
    // The service's signals cover other programs' notifications too, so both slots filter by id.
    // The slot parameters must match the D-Bus argument types, or nothing is delivered.
    bus_.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint,QString)));
    bus_.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint,uint)));
}

QString TDesktopNotifier::Title(int converted, int failed)
{
    return failed > 0 ? QStringLiteral("Conversion finished with errors") : QStringLiteral("Conversion finished");
}

QString TDesktopNotifier::Text(int converted, int failed)
{
    // 1 and 0 give "1 file converted."; 3 and 2 give "3 files converted, 2 failed."
    QString text = converted == 1 ? QStringLiteral("1 file converted") : QStringLiteral("%1 files converted").arg(converted);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text + QLatin1Char('.');
}

void TDesktopNotifier::NotifyBatchEnd(int converted, int failed, const QString& outputFolder, FallbackFunction fallback)
{
    const QString title = Title(converted, failed);
    const QString text = Text(converted, failed);
    if (!bus_.isConnected()) {
        if (fallback)
            fallback(title, text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Pairs of key and label; "default" is the key sent for a click on the notification itself.
    const QStringList actions = {QStringLiteral("default"), QStringLiteral("Open folder"), OpenFolderAction,
        QStringLiteral("Open folder")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("clipwright"));
    hints.insert(QStringLiteral("category"), failed > 0 ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
    // The argument order and types are fixed by Notify. A nonzero lastId_ replaces that
    // notification, 0 makes a new one; -1 leaves the expiry time to the service.
    call << QStringLiteral("Clipwright") << lastId_ << QStringLiteral("clipwright") << title << text << actions
         << hints << int(-1);
    // The lambda copies the folder, texts and fallback because it runs after this method has
    // returned.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, outputFolder, title, text, fallback](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
                if (fallback)
                    fallback(title, text);
                return;
            }
            lastId_ = reply.value();
            lastFolder_ = outputFolder;
        });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    // After a close lastId_ is 0, so a late action opens nothing.
    if (id == 0 || id != lastId_)
        return;  // another program's notification
    if ((action == OpenFolderAction || action == QLatin1String("default")) && openFolder_)
        openFolder_(lastFolder_);
}

void TDesktopNotifier::OnClosed(uint id, uint)
{
    // Forgetting the id makes the next batch open a new notification.
    if (id == lastId_)
        lastId_ = 0;
}
