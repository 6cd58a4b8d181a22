// Keeps the computer from sleeping while a batch converts: a logind inhibitor lock
// ("sleep:idle", why "Converting videos") taken on the system bus. The lock is a file descriptor;
// closing it releases the lock, so it also goes when the program ends in any way.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class TSleepInhibitor : public QObject {
    Q_OBJECT
public:
    // bus: the system bus (tests pass a private one with a stand-in login manager).
    explicit TSleepInhibitor(QDBusConnection bus, QObject* parent = nullptr);
    ~TSleepInhibitor() override;

    // Asks for the lock; returns at once. A second Hold while held or asked does nothing.
    void Hold();
    // Gives the lock back, also one whose answer is still on its way.
    void Release();

    bool Held() const { return lock_.isValid(); }
    bool Wanted() const { return wanted_; }

signals:
    // The login manager answered a Hold (held: false when it refused or is not there).
    void holdAnswered(bool held);

private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor lock_;  // owns its own duplicate of the descriptor
    bool wanted_ = false;
    bool asking_ = false;
};
