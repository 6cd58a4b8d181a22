// QtDispatcher: a queued invocation on the main thread's event loop per waiting call.
#include "QtDispatcher.h"

#include <QMetaObject>

QtDispatcher::QtDispatcher()
    : QueueDispatcher([this] { QMetaObject::invokeMethod(&context_, [this] { Pump(); }, Qt::QueuedConnection); })
{
}

QtDispatcher::~QtDispatcher()
{
    if (&Dispatcher::Current() == this)
        Dispatcher::Install(nullptr);
}
