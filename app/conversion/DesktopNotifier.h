// The end-of-batch notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with an "Open folder" action. When no
// service answers, the caller's fallback runs instead (the tray's balloon).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    using OpenFolderFunction = std::function<void(const QString& folder)>;
    using FallbackFunction = std::function<void(const QString& title, const QString& text)>;

    // bus: the session bus (tests pass a private one); openFolder runs for the "Open folder" action.
    TDesktopNotifier(QDBusConnection bus, OpenFolderFunction openFolder, QObject* parent = nullptr);

    // The batch's summary; returns at once, the answer arrives later. A notification sent before
    // replaces the earlier one, so that batches leave one notice, not a pile.
    void NotifyBatchEnd(int converted, int failed, const QString& outputFolder, FallbackFunction fallback);

    static QString Title(int converted, int failed);
    static QString Text(int converted, int failed);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    OpenFolderFunction openFolder_;
    uint lastId_ = 0;       // the service's id of the notification on screen; 0 none
    QString lastFolder_;
};
