#pragma once

#include <QString>
#include <string>

// Reads a new password: from the terminal without echo, asked twice, or as one line from
// standard input when that is not a terminal (for scripts). The text never reaches a log or
// the screen; the caller wipes it with clear() when done.
class PasswordReader
{
public:
    // Throws a clear error for an empty password, two different entries, a password that is not
    // UTF-8 text, or nothing to read.
    static std::string readNew(const QString &userName);
    // An existing password (of a server login): asked once without echo, or one line from
    // standard input. Throws a clear error for an empty one or nothing to read.
    static std::string readExisting(const QString &prompt);
    // Overwrites the text's bytes before it is released.
    static void clear(std::string &secret);
};
