#pragma once

#include "platform/Error.h"

#include <QString>

// Which database the program opens. `[Database] Connection=` in tarnel.ini names it: the file in
// the user's configuration folder ($XDG_CONFIG_HOME/tarnel, ~/.config/tarnel when unset) wins over
// the one in the program folder; with neither setting the database is tarnel.mdb in the program
// folder. The setting is a database file (a relative path counts from the folder of the
// tarnel.ini that names it, ~/ from the home folder) or a server's address, a URI postgresql://...
// or postgres://... or libpq's keyword form host=... dbname=..., which must hold no password: the
// login dialog asks for it.
class DatabaseChoice
{
public:
    static constexpr long ErrSetting = Error::ObjectError + 0x20; // "DatabaseChoice:Read"
    static constexpr const char *FileName = "tarnel.ini";

    // The user's folder of the settings file.
    static QString userFolder();

    // The database to open: a file path or a server URI. Throws ErrSetting with a message for
    // the user (naming the settings file, never a password) when a tarnel.ini cannot be read, or
    // its setting is empty, or names a server by an address that cannot be read or holds a
    // password.
    static QString chosen(const QString &programFolder, const QString &userFolder = DatabaseChoice::userFolder());
};
