#pragma once

#include "data/CPerson.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace carddav {

// One content line of a vCard, kept as it came: a sync writes back every line it did not
// change exactly as the server (the phone) wrote it.
struct CardProperty
{
    QString group; // "item1" of item1.TEL, else empty
    QString name; // upper case
    QString spelling; // the name as the card wrote it, when not in upper case
    QString parameters; // the raw text between the name and the colon, leading ';' included
    QString value; // raw, still escaped

    // The TYPE values (TYPE=work,voice, TYPE=WORK;TYPE=FAX, or bare WORK;FAX), lower case.
    QStringList types() const;
    bool hasType(const QString &type) const { return types().contains(type); }
};

// A vCard 3.0 or 4.0 as a list of content lines, and the mapping between it and a person: the
// same choice of properties as the vCard import (a work ADR, TEL, fax TEL and EMAIL first), so a
// card read by either gives the same person.
class Card
{
public:
    // Reads one card (the first BEGIN:VCARD ... END:VCARD of data). False, with the reason in
    // error, when there is none or it does not end.
    static bool parse(const QByteArray &data, Card &card, QString *error = nullptr);
    // A new card of version "3.0" or "4.0" for the person, with the given UID.
    static Card fromPerson(const CPerson &person, const QString &uid, const QString &version);

    // UTF-8, CRLF line ends, lines folded at 75 octets.
    QByteArray serialize() const;

    QString version() const;
    QString uid() const;
    // The person the card holds, normalised as a typed person is (ID 0).
    CPerson person() const;
    // Every phone number and e-mail address on the card, for telling whether two entries are the
    // same person.
    QStringList phones() const;
    QStringList emails() const;

    // Changes the card so that it holds the person: only the properties whose fields differ
    // from person() are rewritten (their parameters and the components Tarnel has no field for
    // kept), added or, for a field emptied, removed; every other line stays as it was.
    void apply(const CPerson &person);

    const QList<CardProperty> &properties() const { return m_properties; }

private:
    int find(const QString &name, bool (*wanted)(const CardProperty &) = nullptr,
        bool (*allowed)(const CardProperty &) = nullptr) const;
    // Sets, adds or (an empty value) removes the property at index (-1: none yet) with its value,
    // the texts of the value naming its line breaks; the other overload sets one text.
    void setText(
        int index, const QString &name, const QString &parameters, const QString &value, const QStringList &texts);
    void setText(int index, const QString &name, const QString &parameters, const QString &text);
    void insert(const CardProperty &property);

    QList<CardProperty> m_properties;
};

} // namespace carddav
