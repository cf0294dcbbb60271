#pragma once

#include <QString>

// One value of a settings file in the INI form, read through QSettings as the program's settings
// files are: section and key names match without regard to letter case (a name spelt exactly as
// asked wins over one that differs in case), and an unquoted value with commas comes back whole.
//
// QSettings writes a blank in a section name as "%20" but reads a plain blank just as well. A
// value holding a comma, a semicolon, a backslash or a double quote must be written in double
// quotes, since QSettings gives those characters a meaning of their own.
class IniFile
{
public:
    enum class Status {
        Found,
        Missing, // no such file, section or key
        Unreadable // the file is there but cannot be read (no read permission, a folder, a bad format)
    };

    // Reads section/key of fileName into value (left as it was unless Found).
    static Status read(const QString &fileName, const QString &section, const QString &key, QString &value);
};
