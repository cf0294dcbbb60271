#pragma once

#include <QObject>

class QSocketNotifier;

namespace ui {

// The desktop asking the program to end: SIGTERM (logout, shutdown, kill), SIGHUP (the terminal
// closed), SIGINT (Ctrl+C in the terminal) and the session manager's request to save before the
// session ends. The signal handler only writes the signal's number into a socket pair; the event
// loop (whichever runs, a modal window's too) reads it and emits requested, so the handler of
// requested runs as ordinary code and may write to the database.
class QuitRequest : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers once and returns the one object that reports the requests.
    static QuitRequest &install();

signals:
    // signalNumber is 0 for the session manager's request.
    void requested(int signalNumber);

private:
    QuitRequest();
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace ui
