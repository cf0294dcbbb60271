#pragma once

#include <QString>

namespace ui {

// The user's profile settings, kept where a Linux desktop keeps a user's settings: the INI file
// $XDG_CONFIG_HOME/tarnel/win.ini (~/.config/tarnel/win.ini when XDG_CONFIG_HOME is unset), read
// through QSettings. Section and key names match the names the program asks for without regard
// to letter case ("msinfo=" is MSINFO).
//
// QSettings writes a blank in a section name as "%20" but reads a plain blank just as well, so
// a hand-written file may say
//
//     [Microsoft System Info]
//     MSINFO=/usr/bin/hardinfo
//
// A value holding a comma, a semicolon, a backslash or a double quote must be written in double
// quotes, since QSettings gives those characters a meaning of their own.
class ProfileSettings
{
public:
    // The INI file, whether it exists or not.
    static QString fileName();

    // The value under section and key, or defaultValue when the file, the section or the key is
    // missing, cut to bufferSize - 1 characters as a buffer of that size would hold it (a zero
    // or negative size holds nothing).
    static QString GetProfileString(
        const QString &section, const QString &key, const QString &defaultValue, int bufferSize);
};

} // namespace ui
