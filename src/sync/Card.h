#pragma once

#include "exchange/VCard.h"
#include "records/CPerson.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace carddav {

// One card of a CardDAV address book: read by the vCard reader of the import (vcard::parse), its
// person the one the import makes of it (VCardPerson), a change written into it by the same
// mapping, so that a card gives the same person through a sync as through import-vcard. Every
// line the sync does not change is written back as the server (the phone) wrote it.
class Card
{
public:
    // Reads one card (the first BEGIN:VCARD ... END:VCARD of data). False, with the reason in
    // error, when there is none, it does not end or it cannot be read.
    static bool parse(const QByteArray &data, Card &card, QString *error = nullptr);
    // A new card of version "3.0" or "4.0" for the person, with the given UID.
    static Card fromPerson(const CPerson &person, const QString &uid, const QString &version);

    // UTF-8, CRLF line ends, lines folded at 75 octets.
    QByteArray serialize() const;

    QString version() const { return m_card.version; }
    QString uid() const;
    // The person the card holds, normalised as a typed person is (ID 0).
    CPerson person() const;
    // Every phone number and e-mail address on the card, for telling whether two entries are the
    // same person.
    QStringList phones() const;
    QStringList emails() const;

    // Changes the card so that it holds the person (see VCardPerson::apply).
    void apply(const CPerson &person);

    const QList<vcard::Property> &properties() const { return m_card.properties; }

private:
    vcard::Card m_card;
};

} // namespace carddav
