// The program's main-thread dispatcher: calls from engine and player threads wake the Qt event
// loop, which pumps them in the main thread.
#pragma once

#include <QObject>

#include "Dispatcher.h"

class QtDispatcher : public QueueDispatcher {
public:
    // Construct in the main thread, with the application object alive.
    QtDispatcher();
    ~QtDispatcher() override;

private:
    QObject context_;  // lives in the main thread; queued pumps die with it
};
