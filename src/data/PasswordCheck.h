#pragma once

#include <QString>
#include <QVariant>

// Checks an entered password against the Argon2id hash stored for a sales person (libsodium's
// crypto_pwhash_str format, as tarnel-admin writes it). The password itself is never stored.
class PasswordCheck
{
public:
    static constexpr long ErrCannotStart = 0x80040010L; // object error 16
    // True when stored is a valid password hash and entered is the password it was made from.
    // A null, non-text or malformed stored value never matches, after the same work as a check
    // of a real hash (pass a null stored value for a name that has no row). Throws Error when the
    // crypto library cannot start.
    static bool matches(const QVariant &stored, const QString &entered);
};
