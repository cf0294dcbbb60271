#pragma once

#include "exchange/VCardContact.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes vCard 4.0 (RFC 6350): UTF-8, CRLF line ends, lines folded at 75 octets without
// splitting a character, and \, , ; and line breaks escaped in text values. Empty properties
// are left out; FN and N are always written, as the RFC wants.
class VCardWriter
{
public:
    static QByteArray write(const QList<VCardContact> &contacts);

    // Pieces open to tests.
    static QString escape(const QString &text);
    // One content line, folded, with its CRLF.
    static QByteArray fold(const QByteArray &line);
};
