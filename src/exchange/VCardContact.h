#pragma once

#include "exchange/VCard.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One contact as a vCard holds it, in the shape of Tarnel's person: the name (N and FN), the
// organisation and its unit (ORG), TITLE, one address (ADR), one phone and one fax (TEL), one
// EMAIL and the NOTE. Texts are plain (unescaped, unfolded); line breaks are "\n".
struct VCardContact
{
    QString formattedName; // FN
    QString familyName; // N, first component
    QString givenName; // N, second component
    QString additionalNames; // N, third component (middle names)
    QString prefixes; // N, fourth component (Dr., Mrs.)
    QString suffixes; // N, fifth component (Jr., PhD)
    QString organization; // ORG, first component
    QString unit; // ORG, the other components
    QString title; // TITLE
    QString street; // ADR: post office box, extended address and street address, as lines
    QString locality; // ADR, city
    QString region; // ADR, region (state)
    QString postalCode; // ADR, postal code
    QString country; // ADR, country
    QString phone; // TEL that is not a fax: the preferred one, else a work one, else the first
    QString fax; // TEL with TYPE fax, chosen the same way
    QString email; // EMAIL, chosen the same way
    QString note; // NOTE (several joined by line breaks)

    // What belongs to the person but has no field of its own, one "label: value" line each:
    // middle name, prefix, suffix, country, further phones, e-mails and addresses, nickname,
    // role, web sites. A person keeps them at the end of the notes.
    QStringList extras;
    // The properties Tarnel keeps nothing of (PHOTO, BDAY, X-...) and those written into the
    // extras, exactly as the card had them, so that a card can be written back whole.
    QList<vcard::Property> unmapped;
    // Of the unmapped properties, those a person keeps nothing of, by name: what an import
    // reports as left out. Card bookkeeping (UID, REV, PRODID) is not counted.
    QMap<QString, int> leftOut;
    QString version; // of the card it was read from

    // Which property of the card each field was read from (its index in the card's properties,
    // -1 for none), so that a change of a field is written back into that one.
    struct Sources
    {
        qsizetype fn = -1;
        qsizetype n = -1;
        qsizetype org = -1;
        qsizetype title = -1;
        qsizetype address = -1; // an ADR, or a LABEL on a card without one
        qsizetype phone = -1;
        qsizetype fax = -1;
        qsizetype email = -1;
        QList<qsizetype> notes;
    };
    Sources from;

    int line = 0; // where the card's BEGIN:VCARD stands in the file it was read from

    // The extras as they end the notes: one line each.
    QString extrasText() const { return extras.join(QLatin1Char('\n')); }
};

// A card of a file that was not read, and why.
using VCardSkipped = vcard::Skipped;

// What reading a vCard file gave: the contacts, the cards left out with their reasons, and how
// often each property that Tarnel keeps nothing of was met (PHOTO, BDAY, X-...).
struct VCardReadResult
{
    QList<VCardContact> contacts;
    QList<VCardSkipped> skipped;
    QMap<QString, int> ignoredProperties;
};
