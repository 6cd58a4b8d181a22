// QtDispatcher: a queued signal to the main thread's event loop per waiting call.
#include "QtDispatcher.h"

QtDispatcher::QtDispatcher() : QueueDispatcher([this] { emit waker_.wake(); })
{
    QObject::connect(&waker_, &QtDispatcherWaker::wake, &waker_, [this] { Pump(); }, Qt::QueuedConnection);
}

QtDispatcher::~QtDispatcher()
{
    if (&Dispatcher::Current() == this)
        Dispatcher::Install(nullptr);
}
