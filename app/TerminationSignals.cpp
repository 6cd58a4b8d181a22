// TTerminationSignals: the self-pipe between the signal handlers and the main thread.
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};
// At file scope because a signal handler receives no object to find them through.
int pairFds[2] = {-1, -1};  // [0] written by the handlers, [1] read by the main thread

void Handler(int signal)
{
    // The write may change errno while the interrupted code has yet to read its own value.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(pairFds[0], &number, 1);
    errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking on both ends: a full buffer cannot hang the handler, and the loop in Read ends
    // once the pair is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pairFds) != 0)
        return;  // the default actions stay: the program still ends, only less tidily
    notifier_ = new QSocketNotifier(pairFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::Read);
    struct sigaction action = {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Handled)
        ::sigaction(signal, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals()
{
    if (!notifier_)
        return;
    // Default actions return before the descriptors close, so Handler does not write to a closed
    // one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : Handled)
        ::sigaction(signal, &action, nullptr);
    delete notifier_;
    ::close(pairFds[0]);
    ::close(pairFds[1]);
    pairFds[0] = pairFds[1] = -1;
}

void TTerminationSignals::Read()
{
    char number = 0;
    int last = 0;
    // Signals that arrived together give one report carrying the last number: SIGINT then SIGTERM
    // reports SIGTERM.
    while (::read(pairFds[1], &number, 1) == 1)
        last = number;
    if (last == 0 || requested_)
        return;
    // Set before the signal is emitted, so that a connected slot already sees Requested() as true.
    requested_ = true;
    emit terminationRequested(last);
}
