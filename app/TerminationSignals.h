// SIGTERM, SIGINT and SIGHUP as a Qt signal in the main thread, so that the program ends through
// its own closing path (engine stopped, temporary files removed) instead of being cut off.
#pragma once

#include <QObject>

class QSocketNotifier;

// One per process. The handlers only write the signal's number into a socket pair (all a signal
// handler may safely do); the main thread reads it and emits terminationRequested. The default
// actions come back when the object goes, so a signal during the last steps of the exit ends the
// process at once.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

    // Whether a termination was asked for (a later signal is not reported again).
    bool Requested() const { return requested_; }

signals:
    void terminationRequested(int signal);

private:
    void Read();

    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};
