// The program's main-thread dispatcher: calls from engine and player threads wake the Qt event
// loop, which pumps them in the main thread.
#pragma once

#include <QObject>

#include "Dispatcher.h"

// Carries a wake-up from any thread to the main thread as a queued signal. Qt makes and frees the
// queued event itself, so no object of ours is handed between threads (which keeps the wake-up
// clean under ThreadSanitizer, for which Qt's own locks are invisible).
class QtDispatcherWaker : public QObject {
    Q_OBJECT
signals:
    void wake();
};

class QtDispatcher : public QueueDispatcher {
public:
    // Construct in the main thread, with the application object alive.
    QtDispatcher();
    ~QtDispatcher() override;

private:
    QtDispatcherWaker waker_;  // lives in the main thread; queued pumps die with it
};
