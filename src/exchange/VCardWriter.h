#pragma once

#include "exchange/VCard.h"
#include "exchange/VCardContact.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes vCard 4.0 (RFC 6350) or 3.0 (RFC 2426): UTF-8, CR LF line ends, lines folded at 75
// octets without splitting a character, and \, , ; and line breaks escaped in text values.
// Empty properties are left out; FN and N are always written, as both versions want, and a
// contact without a name gets its FN from the organisation, phone or e-mail (or, lacking all
// three, from whatever else it holds).
class VCardWriter
{
public:
    static QByteArray write(const QList<VCardContact> &contacts, vcard::Version version = vcard::Version::V40);
    // One card; the contact's unmapped properties (of a card it was read from) follow the
    // ones written from its fields, unchanged where the versions allow.
    static QByteArray writeCard(const VCardContact &contact, vcard::Version version = vcard::Version::V40);

    // Pieces open to tests.
    static QString escape(const QString &text) { return vcard::escape(text); }
    // One content line, folded, with its CRLF.
    static QByteArray fold(const QByteArray &line) { return vcard::fold(line); }
    // The FN of a contact: its names, else the first of nameStandIns, so that every card has one.
    static QString formattedName(const VCardContact &contact);
    // What stands in for the name of a contact without one, in this order: its FN, organisation,
    // phone, e-mail, fax, department, title, address parts and note (each its first line).
    static QStringList nameStandIns(const VCardContact &contact);
};
