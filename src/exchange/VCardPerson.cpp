#include "exchange/VCardPerson.h"

#include "exchange/VCardReader.h"
#include "exchange/VCardWriter.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <string_view>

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

namespace {

// A person's fields by the vCard property (with component) the field table maps them to.
class FieldChange
{
public:
    FieldChange(const CPerson &before, const CPerson &after)
        : m_before(before)
        , m_after(after)
    { }

    // The field's text after the change.
    const QString &text(std::string_view key) const { return m_after.text(fieldOf(key)); }
    bool changed(std::string_view key) const
    {
        const int field = fieldOf(key);
        return m_before.text(field) != m_after.text(field);
    }
    // Whether any field the property holds changed ("ADR": the street, city, state or zip code).
    bool propertyChanged(std::string_view property) const
    {
        for (int field = 0; field < PersonFieldCount; ++field) {
            const char *key = PersonFields[static_cast<std::size_t>(field)].vcard;
            if (key && std::string_view(key).substr(0, std::string_view(key).find('.')) == property
                && m_before.text(field) != m_after.text(field))
                return true;
        }
        return false;
    }

private:
    static int fieldOf(std::string_view key)
    {
        for (int field = 0; field < PersonFieldCount; ++field) {
            if (const char *k = PersonFields[static_cast<std::size_t>(field)].vcard; k && key == k)
                return field;
        }
        qFatal("no field maps to the vCard property %.*s", int(key.size()), key.data());
    }

    const CPerson &m_before;
    const CPerson &m_after;
};

// Where a structured property holds a field: its component.
struct Component
{
    const char *key;
    qsizetype index;
};
constexpr Component NameComponents[] = { { "N.family", 0 }, { "N.given", 1 } };
// The street is the third component together with the extended address and post office box.
constexpr Component AddressComponents[] = { { "ADR.locality", 3 }, { "ADR.region", 4 }, { "ADR.code", 5 } };

} // namespace

void VCardPerson::apply(vcard::Card &card, const CPerson &after)
{
    VCardContact contact;
    QString reason;
    VCardReader::toContact(card, contact, reason);
    const CPerson before = fromContact(contact);
    const FieldChange change(before, after);
    const QString &version = card.version;
    const bool v4 = version == QLatin1String("4.0");
    CardEdit edit(card);
    const VCardContact::Sources &from = contact.from;

    const bool names = change.propertyChanged("N");
    if (names) {
        Components n(edit.at(from.n), version, 5);
        for (const Component &c : NameComponents)
            n.set(c.index, change.text(c.key));
        edit.set(from.n, QStringLiteral("N"), n.value(), n.texts, true);
    }
    // FN follows the name, or what stands in for it; a card always has one.
    if (names || change.changed("ORG.name") || from.fn < 0)
        edit.setText(from.fn, QStringLiteral("FN"), VCardWriter::formattedName(toContact(after)), true);

    if (change.propertyChanged("ORG")) {
        Components org(edit.at(from.org), version, 1);
        if (change.changed("ORG.name"))
            org.set(0, change.text("ORG.name"));
        if (change.changed("ORG.unit")) {
            // The units are one text of the person's; the card's further units go with it.
            org.truncate(1);
            if (!change.text("ORG.unit").isEmpty())
                org.set(1, change.text("ORG.unit"));
        }
        edit.set(from.org, QStringLiteral("ORG"), org.empty() ? QString() : org.value(), org.texts);
    }
    if (change.changed("TITLE"))
        edit.setText(from.title, QStringLiteral("TITLE"), change.text("TITLE"));

    if (change.propertyChanged("ADR")) {
        qsizetype adr = from.address;
        if (const vcard::Property *label = edit.at(adr); label && label->name == QLatin1String("LABEL")) {
            // The label was the address; the address now is what the person says.
            edit.remove(adr);
            adr = -1;
        }
        Components c(edit.at(adr), version, 7);
        if (change.changed("ADR.street")) {
            // The extended address and post office box end the Address as it is read: while it
            // still ends with them they stay, and the street is the rest.
            CPerson tail;
            tail.setAddress(VCardReader::street({ c.texts.at(0), c.texts.at(1) }));
            const QString &address = change.text("ADR.street");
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
        for (const Component &component : AddressComponents) {
            if (change.changed(component.key))
                c.set(component.index, change.text(component.key));
        }
        edit.set(adr, v4 ? QStringLiteral("ADR;TYPE=work") : QStringLiteral("ADR;TYPE=WORK"),
            c.empty() ? QString() : c.value(), c.texts);
    }

    // The phone and the fax, each into the number it was read from, else a new work one.
    const struct
    {
        const char *key;
        qsizetype from;
        QString parameters;
    } numbers[] = {
        { "TEL.work", from.phone,
            v4 ? QStringLiteral("TEL;TYPE=work,voice;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,VOICE") },
        { "TEL.fax", from.fax,
            v4 ? QStringLiteral("TEL;TYPE=work,fax;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,FAX") },
    };
    for (const auto &number : numbers) {
        if (!change.changed(number.key))
            continue;
        const QString &now = change.text(number.key);
        edit.set(number.from, number.parameters, now.isEmpty() ? QString() : telephoneValue(edit.at(number.from), now),
            { now });
    }
    if (change.changed("EMAIL"))
        edit.setText(from.email, v4 ? QStringLiteral("EMAIL;TYPE=work") : QStringLiteral("EMAIL;TYPE=INTERNET,WORK"),
            change.text("EMAIL"));

    if (change.changed("NOTE")) {
        // The lines the card adds to the notes are the card's own properties, not its NOTE.
        QString notes = change.text("NOTE");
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
    const auto repeats = [&contact, &fn]() {
        VCardContact others = contact;
        others.formattedName.clear();
        const QStringList standIns = VCardWriter::nameStandIns(others);
        return std::any_of(standIns.cbegin(), standIns.cend(),
            [&fn](const QString &other) { return fn.compare(other, Qt::CaseInsensitive) == 0; });
    };
    if (card.familyName.trimmed().isEmpty() && card.givenName.trimmed().isEmpty() && !fn.isEmpty() && !repeats()) {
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
