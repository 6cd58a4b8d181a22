// TSleepInhibitor: an asynchronous Inhibit call to org.freedesktop.login1.Manager.
#include "SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "MessageBoxes.h"

namespace {
// Holds a logind lock through an asynchronous call. Hold sends the request and the reply handler
// stores the descriptor in lock_, which Release empties. wanted_ keeps the caller's latest wish
// and asking_ marks a call under way, so a late answer is judged by what is wanted when it
// arrives.
constexpr int CallTimeoutMs = 5000;
}  // namespace

TSleepInhibitor::TSleepInhibitor(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
}

TSleepInhibitor::~TSleepInhibitor()
{
    Release();
}

void TSleepInhibitor::Hold()
{
    // Set before the early return, so Hold, Release and Hold again during one call still keep the
    // lock that call brings.
    wanted_ = true;
    if (Held() || asking_)
        return;
    if (!bus_.isConnected()) {
        emit holdAnswered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Clipwright") << QStringLiteral("Converting videos")
         << QStringLiteral("block");
    asking_ = true;
    // The watcher is a child of this object and goes with it, so the handler cannot run on a
    // destroyed inhibitor.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            LogLine(QStringLiteral("no sleep inhibitor: ") + reply.error().message());
            emit holdAnswered(false);
            return;
        }
        // Released before the answer came: the descriptor in the reply closes with it.
        if (wanted_)
            lock_ = reply.value();
        emit holdAnswered(wanted_ && Held());
    });
}

void TSleepInhibitor::Release()
{
    wanted_ = false;
    // Dropping the last copy of the descriptor closes it, and logind then ends the lock.
    lock_ = QDBusUnixFileDescriptor();
}
