#pragma once

#include <QString>

#include <cstdio>

namespace console {

// The text as a terminal shows it harmlessly: every control character but the line break and the
// tab (ESC, CR, BEL, DEL, the C1 controls) as \xHH. What tarnel-admin prints holds names and
// values from the files and servers it reads, and an escape sequence among them would be run by
// the terminal (a new window title, a changed clipboard, lines overwritten).
QString shown(const QString &text);

// Writes shown(text) in the locale's encoding.
void print(FILE *stream, const QString &text);

// While one lives, what print writes to standard error is gathered and written a piece at a time
// (an import's line per refused row was a write of its own each): all of it before anything goes
// to standard output, and the rest when it ends, also when an error ends the command.
class GatheredErrors
{
public:
    GatheredErrors();
    ~GatheredErrors();
    GatheredErrors(const GatheredErrors &) = delete;
    GatheredErrors &operator=(const GatheredErrors &) = delete;

private:
    bool m_first = false; // not one inside another
};

} // namespace console
