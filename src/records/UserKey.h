#pragma once

#include <QString>
#include <QVariant>

// A sales person's key (salesPersonID) as the program holds it, a 32-bit integer. The login and
// tarnel-admin read a found row's key through this one function, so that a user the tool can
// name is one the program can log in, and the reverse. A null, a value that is not a whole number
// or one out of range cannot be a key: false, with the failure's number and text.
bool readUserKey(const QVariant &value, qint32 &key, long &number, QString &description);
