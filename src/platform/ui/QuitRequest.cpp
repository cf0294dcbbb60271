/*
 * Carries a Unix signal into the Qt event loop: onSignal writes its number to one end of
 * signalSockets, and the notifier on the other end calls readSignals, which emits requested. The
 * session manager's request is emitted directly. The constructor makes the sockets before it
 * installs the handlers that write to them.
 */
#include "platform/ui/QuitRequest.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ui {

namespace {

int signalSockets[2] = { -1, -1 };

void onSignal(int signalNumber)
{
    // The write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    // Non-blocking: a full socket means a request is waiting already.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitRequest &QuitRequest::install()
{
    static QuitRequest *instance = new QuitRequest();
    return *instance;
}

QuitRequest::QuitRequest()
{
    // Without the sockets no handler is installed and the signals keep their earlier action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitRequest::readSignals);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : { SIGTERM, SIGHUP, SIGINT })
        ::sigaction(signalNumber, &action, nullptr);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The session is ending: store the work now, while the session manager waits for it.
        connect(
            application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { emit requested(0); });
    }
}

void QuitRequest::readSignals()
{
    char bytes[16];
    ssize_t count = 0;
    int last = 0;
    // Empties the socket; SIGHUP then SIGTERM waiting together give one requested(15).
    while ((count = ::read(signalSockets[1], bytes, sizeof bytes)) > 0)
        last = static_cast<unsigned char>(bytes[count - 1]);
    if (last != 0)
        emit requested(last);
}

} // namespace ui
