/*
 * Wraps one vcard::Card for the sync and hands reading, writing and field mapping to the vCard
 * code of the import. A Card gets its content from parse() or fromPerson(); the other methods read
 * or change that content.
 */
#include "sync/Card.h"

#include "exchange/VCardPerson.h"
#include "exchange/VCardReader.h"
#include "platform/Error.h"

namespace carddav {

bool Card::parse(const QByteArray &data, Card &card, QString *error)
{
    // Cleared first, so that a failed read leaves an empty card and not the previous one.
    card.m_card = vcard::Card();
    QString why;
    try {
        vcard::ParseResult parsed = vcard::parse(data);
        // The first card counts only if nothing skipped stands before it: with a skipped entry
        // whose line is 1 and a card whose line is 9, the call fails with the reason of the
        // skipped one.
        if (!parsed.cards.isEmpty()
            && (parsed.skipped.isEmpty() || parsed.cards.first().line < parsed.skipped.first().line)) {
            card.m_card = parsed.cards.takeFirst();
            return true;
        }
        why = parsed.skipped.isEmpty() ? QStringLiteral("no vCard in it") : parsed.skipped.first().reason;
    } catch (const Error &e) {
        why = e.description();
    }
    if (error)
        *error = why;
    return false;
}

Card Card::fromPerson(const CPerson &person, const QString &uid, const QString &version)
{
    Card card;
    card.m_card = VCardPerson::newCard(
        person, version == QLatin1String("3.0") ? vcard::Version::V30 : vcard::Version::V40, uid);
    return card;
}

QByteArray Card::serialize() const
{
    return vcard::serialize(m_card);
}

QString Card::uid() const
{
    const QList<const vcard::Property *> uids = m_card.all(QStringLiteral("UID"));
    return uids.isEmpty() ? QString() : vcard::unescape(uids.first()->value.trimmed(), m_card.version);
}

CPerson Card::person() const
{
    VCardPerson::Read read;
    QString reason;
    // A card the mapping refuses gives an empty person; the reason is dropped.
    if (!VCardPerson::fromCard(m_card, read, reason))
        return CPerson();
    return read.person;
}

QStringList Card::phones() const
{
    QStringList result;
    for (const vcard::Property *p : m_card.all(QStringLiteral("TEL")))
        result << VCardReader::telephone(*p, m_card.version);
    return result;
}

QStringList Card::emails() const
{
    QStringList result;
    for (const vcard::Property *p : m_card.all(QStringLiteral("EMAIL")))
        result << VCardReader::text(*p, m_card.version).trimmed();
    return result;
}

void Card::apply(const CPerson &person)
{
    VCardPerson::apply(m_card, person);
}

} // namespace carddav
