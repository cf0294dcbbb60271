#include "exchange/VCardPerson.h"

#include "exchange/VCardReader.h"
#include "exchange/VCardWriter.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

// Where a VCardContact keeps each vCard property (with component) that PersonFields names.
struct VCardSlot
{
    const char *key;
    QString VCardContact::*member;
};

const VCardSlot VCardSlots[] = {
    { "N.family", &VCardContact::familyName },
    { "N.given", &VCardContact::givenName },
    { "ORG.name", &VCardContact::organization },
    { "ORG.unit", &VCardContact::unit },
    { "TITLE", &VCardContact::title },
    { "ADR.street", &VCardContact::street },
    { "ADR.locality", &VCardContact::locality },
    { "ADR.region", &VCardContact::region },
    { "ADR.code", &VCardContact::postalCode },
    { "TEL.work", &VCardContact::phone },
    { "TEL.fax", &VCardContact::fax },
    { "EMAIL", &VCardContact::email },
    { "NOTE", &VCardContact::note },
};

// The member of a contact that holds a field, nullptr for a field no vCard property carries.
QString VCardContact::*slotOf(const PersonField &field)
{
    if (!field.vcard)
        return nullptr;
    for (const VCardSlot &slot : VCardSlots) {
        if (std::strcmp(slot.key, field.vcard) == 0)
            return slot.member;
    }
    return nullptr;
}

// A structured value being changed: its raw components, each kept as it was unless set, and
// their texts for naming the line breaks.
struct Components
{
    QStringList raw;
    QStringList texts;

    Components(const vcard::Property *p, const QString &version, qsizetype count)
    {
        if (p) {
            raw = vcard::rawComponents(p->value);
            for (const QString &component : raw)
                texts << vcard::components(component, version).value(0);
            vcard::restoreLineBreaks(texts, p->parameter(vcard::LineBreaksParameter));
        }
        while (raw.size() < count)
            raw << QString();
        while (texts.size() < raw.size())
            texts << QString();
    }
    void set(qsizetype index, const QString &text)
    {
        while (raw.size() <= index) {
            raw << QString();
            texts << QString();
        }
        raw[index] = vcard::escape(text);
        texts[index] = text;
    }
    void truncate(qsizetype count)
    {
        raw = raw.mid(0, count);
        texts = texts.mid(0, count);
    }
    bool empty() const
    {
        return std::all_of(raw.cbegin(), raw.cend(), [](const QString &c) { return c.isEmpty(); });
    }
    QString value() const { return raw.join(QLatin1Char(';')); }
};

// The changes to a card's properties, made at the end: values set in place, some removed, new
// ones after the rest.
class CardEdit
{
public:
    explicit CardEdit(vcard::Card &card)
        : m_card(card)
        , m_properties(card.properties)
    { }

    const vcard::Property *at(qsizetype index) const
    {
        return index >= 0 && index < m_card.properties.size() ? &m_card.properties.at(index) : nullptr;
    }
    // Sets, adds (index -1) or, for an empty value unless kept, removes a property.
    void set(qsizetype index, const QString &nameAndParameters, const QString &value, const QStringList &texts,
        bool keepEmpty = false)
    {
        if (value.isEmpty() && !keepEmpty) {
            remove(index);
        } else if (index >= 0) {
            vcard::setValue(m_properties[index], value, texts);
        } else {
            m_added << vcard::newProperty(nameAndParameters, value, texts);
        }
    }
    void setText(qsizetype index, const QString &nameAndParameters, const QString &text, bool keepEmpty = false)
    {
        set(index, nameAndParameters, vcard::escape(text), { text }, keepEmpty);
    }
    void remove(qsizetype index)
    {
        if (index >= 0)
            m_removed.insert(index);
    }
    void finish()
    {
        if (m_removed.isEmpty() && m_added.isEmpty() && m_properties == m_card.properties)
            return;
        QList<vcard::Property> properties;
        for (qsizetype i = 0; i < m_properties.size(); ++i) {
            if (!m_removed.contains(i))
                properties << m_properties.at(i);
        }
        properties << m_added;
        m_card.properties = properties;
        m_card = vcard::reread(m_card);
    }

private:
    vcard::Card &m_card;
    QList<vcard::Property> m_properties;
    QSet<qsizetype> m_removed;
    QList<vcard::Property> m_added;
};

// A telephone number written in the form the property already uses (a tel: URI or text).
QString telephoneValue(const vcard::Property *p, const QString &number)
{
    if (p && p->value.trimmed().startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return QStringLiteral("tel:") + number;
    if (p && p->parameter(QStringLiteral("VALUE")).compare(QLatin1String("uri"), Qt::CaseInsensitive) == 0)
        return number;
    return vcard::escape(number);
}

} // namespace

void VCardPerson::apply(vcard::Card &card, const CPerson &after)
{
    VCardContact contact;
    QString reason;
    VCardReader::toContact(card, contact, reason);
    const CPerson before = fromContact(contact);
    const QString &version = card.version;
    const bool v4 = version == QLatin1String("4.0");
    CardEdit edit(card);
    const VCardContact::Sources &from = contact.from;

    const bool names = before.FirstName() != after.FirstName() || before.LastName() != after.LastName();
    if (names) {
        Components n(edit.at(from.n), version, 5);
        n.set(0, after.LastName());
        n.set(1, after.FirstName());
        edit.set(from.n, QStringLiteral("N"), n.value(), n.texts, true);
    }
    // FN follows the name, or what stands in for it; a card always has one.
    if (names || before.Company() != after.Company() || from.fn < 0)
        edit.setText(from.fn, QStringLiteral("FN"), VCardWriter::formattedName(toContact(after)), true);

    if (before.Company() != after.Company() || before.Department() != after.Department()) {
        Components org(edit.at(from.org), version, 1);
        if (before.Company() != after.Company())
            org.set(0, after.Company());
        if (before.Department() != after.Department()) {
            org.truncate(1);
            if (!after.Department().isEmpty())
                org.set(1, after.Department());
        }
        edit.set(from.org, QStringLiteral("ORG"), org.empty() ? QString() : org.value(), org.texts);
    }
    if (before.Title() != after.Title())
        edit.setText(from.title, QStringLiteral("TITLE"), after.Title());

    if (before.Address() != after.Address() || before.City() != after.City() || before.State() != after.State()
        || before.ZipCode() != after.ZipCode()) {
        qsizetype adr = from.address;
        if (const vcard::Property *label = edit.at(adr); label && label->name == QLatin1String("LABEL")) {
            // The label was the address; the address now is what the person says.
            edit.remove(adr);
            adr = -1;
        }
        Components c(edit.at(adr), version, 7);
        if (before.Address() != after.Address()) {
            // The extended address and post office box end the Address as it is read: while it
            // still ends with them they stay, and the street is the rest.
            CPerson tail;
            tail.setAddress(VCardReader::street({ c.texts.at(0), c.texts.at(1) }));
            const QString &address = after.Address();
            if (!tail.Address().isEmpty() && address.endsWith(QLatin1Char('\n') + tail.Address())) {
                c.set(2, address.chopped(tail.Address().size() + 1));
            } else if (!tail.Address().isEmpty() && address == tail.Address()) {
                c.set(2, QString());
            } else {
                c.set(0, QString());
                c.set(1, QString());
                c.set(2, address);
            }
        }
        if (before.City() != after.City())
            c.set(3, after.City());
        if (before.State() != after.State())
            c.set(4, after.State());
        if (before.ZipCode() != after.ZipCode())
            c.set(5, after.ZipCode());
        edit.set(adr, v4 ? QStringLiteral("ADR;TYPE=work") : QStringLiteral("ADR;TYPE=WORK"),
            c.empty() ? QString() : c.value(), c.texts);
    }

    const auto setPhone = [&](const QString &was, const QString &now, qsizetype index, const QString &parameters) {
        if (was != now)
            edit.set(index, parameters, now.isEmpty() ? QString() : telephoneValue(edit.at(index), now), { now });
    };
    setPhone(before.Phone(), after.Phone(), from.phone,
        v4 ? QStringLiteral("TEL;TYPE=work,voice;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,VOICE"));
    setPhone(before.FAX(), after.FAX(), from.fax,
        v4 ? QStringLiteral("TEL;TYPE=work,fax;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,FAX"));
    if (before.EMail() != after.EMail())
        edit.setText(from.email, v4 ? QStringLiteral("EMAIL;TYPE=work") : QStringLiteral("EMAIL;TYPE=INTERNET,WORK"),
            after.EMail());

    if (before.Notes() != after.Notes()) {
        // The lines the card adds to the notes are the card's own properties, not its NOTE.
        QString notes = after.Notes();
        const QString extras = contact.extrasText();
        if (!extras.isEmpty() && notes == extras)
            notes.clear();
        else if (!extras.isEmpty() && notes.endsWith(QLatin1Char('\n') + extras))
            notes.chop(extras.size() + 1);
        edit.setText(from.notes.value(0, -1), QStringLiteral("NOTE"), notes);
        for (qsizetype i = 1; i < from.notes.size(); ++i)
            edit.remove(from.notes.at(i));
    }
    edit.finish();
}

vcard::Card VCardPerson::newCard(const CPerson &person, const QString &version, const QString &uid)
{
    vcard::Card card;
    card.version = version;
    card.properties << vcard::newProperty(QStringLiteral("PRODID"), QStringLiteral("-//Tarnel//tarnel-admin//EN"), {});
    if (!uid.isEmpty())
        card.properties << vcard::newProperty(QStringLiteral("UID"), vcard::escape(uid), { uid });
    card = vcard::reread(card);
    apply(card, person);
    if (card.all(QStringLiteral("N")).isEmpty()) { // a card without names still has an N
        card.properties << vcard::newProperty(QStringLiteral("N"), QStringLiteral(";;;;"), {});
        card = vcard::reread(card);
    }
    return card;
}

VCardContact VCardPerson::toContact(const CPerson &person)
{
    VCardContact contact;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            contact.*member = person.text(i);
    }
    contact.formattedName = VCardWriter::formattedName(contact);
    return contact;
}

CPerson VCardPerson::fromContact(const VCardContact &contact)
{
    VCardContact card = contact;
    const QString fn = contact.formattedName.trimmed();
    // An FN that merely repeats another value of the card (a company's card, or one that a
    // writer gave the phone as its name) is no name.
    VCardContact others = contact;
    others.formattedName.clear();
    const QStringList standIns = VCardWriter::nameStandIns(others);
    const bool repeats = std::any_of(standIns.cbegin(), standIns.cend(),
        [&fn](const QString &other) { return fn.compare(other, Qt::CaseInsensitive) == 0; });
    if (card.familyName.trimmed().isEmpty() && card.givenName.trimmed().isEmpty() && !fn.isEmpty() && !repeats) {
        const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
        card.familyName = blank < 0 ? fn : fn.mid(blank + 1);
        card.givenName = blank < 0 ? QString() : fn.left(blank);
    }
    // What the card holds beyond the fields ends the notes.
    if (!contact.extras.isEmpty())
        card.note += (card.note.isEmpty() ? QString() : QStringLiteral("\n")) + contact.extrasText();

    CPerson person;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            person.setText(i, card.*member);
    }
    return person;
}

bool VCardPerson::fromCard(const vcard::Card &card, Read &read, QString &reason)
{
    if (!VCardReader::toContact(card, read.contact, reason))
        return false;
    read.person = fromContact(read.contact);
    return true;
}

QByteArray VCardPerson::toCard(const CPerson &person, vcard::Version version, const vcard::Card *original)
{
    if (!original)
        return VCardWriter::writeCard(toContact(person), version);
    vcard::Card card = *original;
    apply(card, person);
    // Tarnel writes its own product, and the card changes now.
    card.properties.removeIf(
        [](const vcard::Property &p) { return p.name == QLatin1String("PRODID") || p.name == QLatin1String("REV"); });
    const QString from = card.version;
    card.version = vcard::versionText(version);
    QByteArray out = "BEGIN:VCARD\r\nVERSION:" + card.version.toUtf8() + "\r\n";
    out += vcard::fold("PRODID:-//Tarnel//tarnel-admin//EN");
    for (const vcard::Property &p : card.properties)
        out += vcard::contentLine(p, from, version);
    out += "END:VCARD\r\n";
    return out;
}
