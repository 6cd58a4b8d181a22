// The update check ("Update Now" and the schedule): fetch the description from the update
// address, compare versions, show the message, then open the web link or download the files in
// the update window. Asynchronous; busyChanged tells when "Update Now" is to be disabled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "Settings.h"
#include "UpdateTransfer.h"

class QWidget;
class TUpdateHost;
class UpdateWindow;

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxDescriptionBytes = 1 << 20;

    // address: the description file (https). ownVersion: the About window's version text.
    TUpdateCheck(QString address, QString ownVersion, TUpdateHost& host, TSettings settings,
        QObject* parent = nullptr);
    ~TUpdateCheck() override;

    TUpdateNetwork& Network() { return network_; }
    // The update window, one for the run; parented to dialogParent.
    UpdateWindow* Window(QWidget* dialogParent);

    // interactive: started from the preferences window, so "nothing found" and network failures
    // are reported too. dialogParent owns the message boxes. Ignored while a check runs.
    void Run(bool interactive, QWidget* dialogParent);
    bool Busy() const { return busy_; }

    // The files of the last description, kept for the run.
    const QStringList& UpdateUrls() const { return urls_; }
    const QStringList& UpdateTargets() const { return targets_; }

signals:
    void busyChanged(bool busy);

private:
    void OnDescription(TUpdateTransfer::Result result);
    void End();

    QString address_;
    QString ownVersion_;
    TUpdateHost& host_;
    TSettings settings_;
    TUpdateNetwork network_;
    std::unique_ptr<TUpdateTransfer> fetch_;
    QPointer<UpdateWindow> window_;
    QPointer<QWidget> dialogParent_;
    bool interactive_ = false;
    bool busy_ = false;
    QStringList urls_;
    QStringList targets_;
};
