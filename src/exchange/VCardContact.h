#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One contact as a vCard holds it, limited to the properties Tarnel keeps: the name (N and FN),
// the organisation and its unit (ORG), TITLE, the work address (ADR), the work phone and the fax
// (TEL), EMAIL and NOTE. Texts are plain (unescaped, unfolded); line breaks are "\n".
struct VCardContact
{
    QString formattedName; // FN
    QString familyName; // N, first component
    QString givenName; // N, second component
    QString organization; // ORG, first component
    QString unit; // ORG, the other components
    QString title; // TITLE
    QString street; // ADR, street address
    QString locality; // ADR, city
    QString region; // ADR, region (state)
    QString postalCode; // ADR, postal code
    QString phone; // TEL that is not a fax, a work one first
    QString fax; // TEL with TYPE fax
    QString email; // EMAIL, a work one first
    QString note; // NOTE

    int line = 0; // where the card's BEGIN:VCARD stands in the file it was read from

    bool operator==(const VCardContact &other) const = default;
};

// A card of a file that was not read, and why.
struct VCardSkipped
{
    int line = 0;
    QString reason;
};

// What reading a vCard file gave: the contacts, the cards left out with their reasons, and how
// often each property that Tarnel does not keep was met (PHOTO, a second TEL, X-... ).
struct VCardReadResult
{
    QList<VCardContact> contacts;
    QList<VCardSkipped> skipped;
    QMap<QString, int> ignoredProperties;
};
