#pragma once

#include "exchange/VCardContact.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the vCard files other programs write (2.1, 3.0 and 4.0; see vcard::parse) into
// contacts: the preferred phone, fax, e-mail and address (PREF, TYPE=pref), else a work one,
// else the first; the rest of what belongs to the person as extras; what has no place at all
// counted by property.
class VCardReader
{
public:
    // Throws Error when the file is not text or holds no vCard at all. A card of another
    // version, one that does not end, or one with no name, organisation, phone or e-mail is
    // skipped with its reason.
    static VCardReadResult read(const QByteArray &data);

    // One card as a contact; false with a reason when it holds nothing a person could keep.
    static bool toContact(const vcard::Card &card, VCardContact &contact, QString &reason);

    // The text of a property's value as the import reads it: unescaped for the card's version,
    // line breaks as LF unless the card names them; a telephone number without its tel: scheme.
    static QString text(const vcard::Property &property, const QString &version);
    static QString telephone(const vcard::Property &property, const QString &version);
    // The Address a person keeps of an ADR's components: the street, the extended address and
    // the post office box, one line each.
    static QString street(const QStringList &adr);

    // Pieces open to tests: the unescaped text of a 3.0/4.0 value, and a structured value split
    // at its unescaped semicolons, each component unescaped.
    static QString unescape(const QString &value) { return vcard::unescape(value, QStringLiteral("4.0")); }
    static QStringList components(const QString &value) { return vcard::components(value, QStringLiteral("4.0")); }
};
