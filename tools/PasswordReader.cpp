#include "PasswordReader.h"

#include "platform/Error.h"
#include "platform/ScopeGuard.h"

#include <QByteArrayView>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

// The terminal's settings while echo is off, so a signal can put them back before the program
// dies (a terminal left without echo is the last thing a user should get from Ctrl-C).
termios savedTerminal;
volatile sig_atomic_t echoOff = 0;

void restoreTerminalAndDie(int signalNumber)
{
    if (echoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Reads up to a line end or the end of input, byte by byte so that nothing is left buffered in
// a stdio buffer. Returns false at the end of input with nothing read.
bool readLine(std::string &line)
{
    line.clear();
    line.reserve(1024); // one buffer, so no copy of a partial secret is left behind in freed memory
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(QStringLiteral("cannot read the password: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            return any;
        any = true;
        if (c == '\n')
            break;
        if (line.size() + 1 >= line.capacity())
            fail(QStringLiteral("the password is too long (at most 1000 bytes)"));
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string askWithoutEcho(const char *prompt)
{
    // Echo goes off before the prompt shows: switching it off flushes pending input, which
    // would drop an answer typed as soon as the prompt appeared.
    termios quiet = savedTerminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
        fail(QStringLiteral("cannot switch off the terminal's echo; nothing was changed"));
    echoOff = 1;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
    bool ok = false;
    {
        const ScopeExit echoOn([] {
            tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
            echoOff = 0;
        });
        ok = readLine(line);
    }
    if (!ok)
        fail(QStringLiteral("no password entered; nothing was changed"));
    return line;
}

void check(const std::string &password)
{
    if (password.empty())
        fail(QStringLiteral("the password must not be empty; nothing was changed"));
    if (!QByteArrayView(password.data(), static_cast<qsizetype>(password.size())).isValidUtf8())
        fail(QStringLiteral("the password is not UTF-8 text; nothing was changed"));
}

} // namespace

std::string PasswordReader::readNew(const QString &userName)
{
    if (!::isatty(STDIN_FILENO)) {
        std::string line;
        if (!readLine(line))
            fail(QStringLiteral("no password on standard input; nothing was changed"));
        const ScopeFail forget([&line] { clear(line); });
        check(line);
        return line;
    }

    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        fail(QStringLiteral("cannot read the terminal's settings; nothing was changed"));
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        std::signal(signalNumber, restoreTerminalAndDie);

    const QByteArray prompt = QStringLiteral("Password for %1: ").arg(userName).toLocal8Bit();
    std::string first = askWithoutEcho(prompt.constData());
    const ScopeFail forget([&first] { clear(first); });
    check(first);
    std::string second = askWithoutEcho("Repeat the password: ");
    const bool same = first == second;
    clear(second);
    if (!same)
        fail(QStringLiteral("the two passwords differ; nothing was changed"));
    return first;
}

std::string PasswordReader::readExisting(const QString &prompt)
{
    std::string line;
    if (!::isatty(STDIN_FILENO)) {
        if (!readLine(line))
            fail(QStringLiteral("no password on standard input; nothing was changed"));
    } else {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            fail(QStringLiteral("cannot read the terminal's settings; nothing was changed"));
        for (int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            std::signal(signalNumber, restoreTerminalAndDie);
        const QByteArray text = prompt.toLocal8Bit();
        line = askWithoutEcho(text.constData());
    }
    if (line.empty()) {
        clear(line);
        fail(QStringLiteral("the password must not be empty; nothing was changed"));
    }
    return line;
}

void PasswordReader::clear(std::string &secret)
{
    // Every byte of the buffer, not only the current text.
    secret.resize(secret.capacity());
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}
