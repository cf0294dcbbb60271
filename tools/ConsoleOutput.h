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

} // namespace console
