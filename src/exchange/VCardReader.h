#pragma once

#include "exchange/VCardContact.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads vCard 3.0 and 4.0 files (RFC 2426, RFC 6350) as other programs write them: folded lines
// (also folded inside a character), LF or CRLF line ends, property groups (item1.TEL), TYPE given
// as TYPE=work,fax, as TYPE=WORK;TYPE=FAX or bare (WORK;FAX), quoted parameter values, tel: URIs
// and escaped text. Properties Tarnel does not keep are counted and ignored.
class VCardReader
{
public:
    // Throws Error when the file is not UTF-8 text or holds no vCard at all. A card of another
    // version, one that does not end, or one without any name is skipped with its reason.
    static VCardReadResult read(const QByteArray &data);

    // Pieces open to tests: the unescaped text of a value, and a structured value split at its
    // unescaped semicolons, each component unescaped.
    static QString unescape(const QString &value);
    static QStringList components(const QString &value);
};
