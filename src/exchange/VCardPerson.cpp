#include "exchange/VCardPerson.h"

#include "exchange/VCardReader.h"
#include "platform/Error.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// The field with this vCard key in PersonFields ("N.family"), -1 for none.
constexpr int fieldOf(std::string_view key)
{
    for (int field = 0; field < PersonFieldCount; ++field) {
        if (const char *k = PersonFields[static_cast<std::size_t>(field)].vcard; k && key == k)
            return field;
    }
    return -1;
}

// How a person's fields are written into a card: the properties Tarnel writes, in the order a new
// card has them, each with the head (name and parameters) a new one gets in each version and the
// field each component holds. A card read keeps the head of each property it has; a field it has
// no property for is added with the head given here.
enum class Value {
    Name, // FN: the names, else what stands in for them
    Components, // a structured value of the given count of components
    Organization, // ORG: the company, and the department as a unit when there is one
    Text,
    Telephone,
};

struct CardProperty
{
    const char *head30;
    const char *head40;
    Value value;
    bool always; // written also when empty, as both versions want
    qsizetype count; // of the components of a new value
    std::array<int, 7> fields; // the field each component holds, -1 for none

    QString head(bool v4) const { return QString::fromLatin1(v4 ? head40 : head30); }
    // The component that holds the field with this vCard key.
    qsizetype componentOf(std::string_view key) const
    {
        const auto at = std::find(fields.cbegin(), fields.cend(), fieldOf(key));
        Q_ASSERT(at != fields.cend());
        return at - fields.cbegin();
    }
};

// The fields of a value's components by their vCard keys, in order (nullptr for a component no
// field holds).
constexpr std::array<int, 7> components(std::initializer_list<const char *> keys)
{
    std::array<int, 7> fields {};
    fields.fill(-1);
    std::size_t i = 0;
    for (const char *key : keys)
        fields.at(i++) = key ? fieldOf(key) : -1;
    return fields;
}

constexpr CardProperty FormattedName { "FN", "FN", Value::Name, true, 1, components({}) };
constexpr CardProperty Name { "N", "N", Value::Components, true, 5, components({ "N.family", "N.given" }) };
constexpr CardProperty Organization { "ORG", "ORG", Value::Organization, false, 1,
    components({ "ORG.name", "ORG.unit" }) };
constexpr CardProperty Title { "TITLE", "TITLE", Value::Text, false, 1, components({ "TITLE" }) };
// The street is the third component, after the post office box and the extended address.
constexpr CardProperty Address { "ADR;TYPE=WORK", "ADR;TYPE=work", Value::Components, false, 7,
    components({ nullptr, nullptr, "ADR.street", "ADR.locality", "ADR.region", "ADR.code" }) };
constexpr CardProperty Phone { "TEL;TYPE=WORK,VOICE", "TEL;TYPE=work,voice;VALUE=text", Value::Telephone, false, 1,
    components({ "TEL.work" }) };
constexpr CardProperty Fax { "TEL;TYPE=WORK,FAX", "TEL;TYPE=work,fax;VALUE=text", Value::Telephone, false, 1,
    components({ "TEL.fax" }) };
constexpr CardProperty EMail { "EMAIL;TYPE=INTERNET,WORK", "EMAIL;TYPE=work", Value::Text, false, 1,
    components({ "EMAIL" }) };
constexpr CardProperty Note { "NOTE", "NOTE", Value::Text, false, 1, components({ "NOTE" }) };

constexpr const CardProperty *CardProperties[]
    = { &FormattedName, &Name, &Organization, &Title, &Address, &Phone, &Fax, &EMail, &Note };

// Every field that has a vCard key is in one of the properties.
constexpr bool everyFieldWritten()
{
    for (int field = 0; field < PersonFieldCount; ++field) {
        if (!PersonFields[static_cast<std::size_t>(field)].vcard)
            continue;
        bool found = false;
        for (const CardProperty *p : CardProperties)
            found = found || std::find(p->fields.cbegin(), p->fields.cend(), field) != p->fields.cend();
        if (!found)
            return false;
    }
    return true;
}
static_assert(everyFieldWritten(), "every field with a vCard key is written into a property of the card");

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
    const QString &text(std::string_view key) const { return m_after.text(fieldFor(key)); }
    bool changed(std::string_view key) const
    {
        const int field = fieldFor(key);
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
    static int fieldFor(std::string_view key)
    {
        const int field = fieldOf(key);
        if (field < 0)
            qFatal("no field maps to the vCard property %.*s", int(key.size()), key.data());
        return field;
    }

    const CPerson &m_before;
    const CPerson &m_after;
};

bool samePerson(const CPerson &a, const CPerson &b)
{
    for (int field = 0; field < PersonFieldCount; ++field) {
        if (a.text(field) != b.text(field))
            return false;
    }
    return true;
}

// 2.1 escapes nothing but the semicolon and carries line breaks only quoted-printable, so the
// commas, backslashes and line breaks of a text written the 3.0 way would read back changed. A
// 2.1 card that changes is first made a 3.0 card, each property converted as an export converts
// it (what Tarnel keeps nothing of stays); false, the card as it was, where that cannot be read.
bool toVersion30(vcard::Card &card)
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    for (const vcard::Property &p : card.properties)
        text += vcard::contentLine(p, card.version, vcard::Version::V30);
    text += "END:VCARD\r\n";
    try {
        vcard::ParseResult parsed = vcard::parse(text);
        if (parsed.cards.size() != 1 || !parsed.skipped.isEmpty())
            return false;
        const int line = card.line;
        card = parsed.cards.takeFirst();
        card.line = line;
        return true;
    } catch (const Error &) {
        return false;
    }
}

} // namespace

void VCardPerson::apply(vcard::Card &card, const CPerson &after)
{
    VCardContact contact;
    QString reason;
    VCardReader::toContact(card, contact, reason);
    CPerson before = fromContact(contact);
    // (A card without FN gets one below, even when no field changed.)
    if (card.version == QLatin1String("2.1") && (!samePerson(before, after) || contact.from.fn < 0)
        && toVersion30(card)) {
        contact = VCardContact();
        VCardReader::toContact(card, contact, reason);
        before = fromContact(contact);
    }
    const FieldChange change(before, after);
    const QString &version = card.version;
    const bool v4 = version == QLatin1String("4.0");
    CardEdit edit(card);
    const VCardContact::Sources &from = contact.from;

    const bool names = change.propertyChanged("N");
    if (names) {
        Components n(edit.at(from.n), version, Name.count);
        for (qsizetype i = 0; i < Name.count; ++i) {
            if (const int field = Name.fields.at(static_cast<std::size_t>(i)); field >= 0)
                n.set(i, after.text(field));
        }
        edit.set(from.n, Name.head(v4), n.value(), n.texts, true);
    }
    // FN follows the name, or what stands in for it; a card always has one.
    if (names || change.changed("ORG.name") || from.fn < 0)
        edit.setText(from.fn, FormattedName.head(v4), formattedName(after), true);

    if (change.propertyChanged("ORG")) {
        Components org(edit.at(from.org), version, Organization.count);
        if (change.changed("ORG.name"))
            org.set(Organization.componentOf("ORG.name"), change.text("ORG.name"));
        if (change.changed("ORG.unit")) {
            // The units are one text of the person's; the card's further units go with it.
            const qsizetype unit = Organization.componentOf("ORG.unit");
            org.truncate(unit);
            if (!change.text("ORG.unit").isEmpty())
                org.set(unit, change.text("ORG.unit"));
        }
        edit.set(from.org, Organization.head(v4), org.empty() ? QString() : org.value(), org.texts);
    }
    if (change.changed("TITLE"))
        edit.setText(from.title, Title.head(v4), change.text("TITLE"));

    if (change.propertyChanged("ADR")) {
        qsizetype adr = from.address;
        if (const vcard::Property *label = edit.at(adr); label && label->name == QLatin1String("LABEL")) {
            // The label was the address; the address now is what the person says.
            edit.remove(adr);
            adr = -1;
        }
        Components c(edit.at(adr), version, Address.count);
        const qsizetype street = Address.componentOf("ADR.street");
        if (change.changed("ADR.street")) {
            // The extended address and post office box (the components before the street) end
            // the Address as it is read: while it still ends with them they stay, and the street
            // is the rest.
            CPerson tail;
            tail.setAddress(VCardReader::street(c.texts.mid(0, street)));
            const QString &address = change.text("ADR.street");
            if (!tail.Address().isEmpty() && address.endsWith(QLatin1Char('\n') + tail.Address())) {
                c.set(street, address.chopped(tail.Address().size() + 1));
            } else if (!tail.Address().isEmpty() && address == tail.Address()) {
                c.set(street, QString());
            } else {
                for (qsizetype i = 0; i < street; ++i)
                    c.set(i, QString());
                c.set(street, address);
            }
        }
        for (qsizetype i = street + 1; i < Address.count; ++i) {
            const int field = Address.fields.at(static_cast<std::size_t>(i));
            if (field >= 0 && before.text(field) != after.text(field))
                c.set(i, after.text(field));
        }
        edit.set(adr, Address.head(v4), c.empty() ? QString() : c.value(), c.texts);
    }

    // The phone and the fax, each into the number it was read from, else a new work one.
    for (const auto &[property, source] : { std::pair { &Phone, from.phone }, std::pair { &Fax, from.fax } }) {
        const int field = property->fields.at(0);
        if (before.text(field) == after.text(field))
            continue;
        const QString &now = after.text(field);
        edit.set(source, property->head(v4), now.isEmpty() ? QString() : telephoneValue(edit.at(source), now), { now });
    }
    if (change.changed("EMAIL"))
        edit.setText(from.email, EMail.head(v4), change.text("EMAIL"));

    if (change.changed("NOTE")) {
        // The lines the card adds to the notes are the card's own properties, not its NOTE.
        QString notes = change.text("NOTE");
        const QString extras = contact.extrasText();
        if (!extras.isEmpty() && notes == extras)
            notes.clear();
        else if (!extras.isEmpty() && notes.endsWith(QLatin1Char('\n') + extras))
            notes.chop(extras.size() + 1);
        edit.setText(from.notes.value(0, -1), Note.head(v4), notes);
        for (qsizetype i = 1; i < from.notes.size(); ++i)
            edit.remove(from.notes.at(i));
    }
    edit.finish();
}

namespace {

// Whether a text holds a CR: only then do its line breaks need naming (see vcard::LineBreaksParameter).
bool hasCr(QStringView text)
{
    return text.contains(QLatin1Char('\r'));
}

} // namespace

void VCardPerson::CardWriter::write(QByteArray &out, const CPerson &person, const QString &uid)
{
    const bool v4 = m_version == vcard::Version::V40;
    out += v4 ? QByteArrayView("BEGIN:VCARD\r\nVERSION:4.0\r\n") : QByteArrayView("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    out += "PRODID:-//Tarnel//tarnel-admin//EN\r\n";
    if (!uid.isEmpty()) {
        m_line.resize(0); // the line's room stays from one to the next
        m_line += "UID:";
        vcard::appendEscaped(m_line, uid);
        vcard::appendFolded(out, m_line);
    }
    const QString name = formattedName(person);
    for (const CardProperty *property : CardProperties) {
        // The property's texts, one per component written.
        std::array<QStringView, 7> texts;
        qsizetype count = property->count;
        if (property->value == Value::Name) {
            texts[0] = name;
        } else {
            for (qsizetype i = 0; i < count; ++i) {
                const int field = property->fields.at(static_cast<std::size_t>(i));
                if (field >= 0)
                    texts.at(static_cast<std::size_t>(i)) = person.text(field);
            }
            if (property->value == Value::Organization && !person.text(property->fields.at(1)).isEmpty()) {
                texts[1] = person.text(property->fields.at(1));
                count = 2;
            }
        }
        const auto used = std::span(texts).first(static_cast<std::size_t>(count));
        if (!property->always && std::all_of(used.begin(), used.end(), [](QStringView t) { return t.isEmpty(); }))
            continue;
        m_line.resize(0);
        m_line += v4 ? property->head40 : property->head30;
        if (std::any_of(used.begin(), used.end(), hasCr)) {
            QStringList breaks;
            for (const QStringView text : used)
                breaks << text.toString();
            m_line += vcard::lineBreaksParameter(breaks).toUtf8();
        }
        m_line += ':';
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (i > 0)
                m_line += ';';
            vcard::appendEscaped(m_line, used[i]);
        }
        vcard::appendFolded(out, m_line);
    }
    out += "END:VCARD\r\n";
}

vcard::Card VCardPerson::newCard(const CPerson &person, vcard::Version version, const QString &uid)
{
    QByteArray text;
    CardWriter(version).write(text, person, uid);
    // The writer's own text of valid UTF-8: one card, read back whole.
    vcard::ParseResult parsed = vcard::parse(text);
    Q_ASSERT(parsed.cards.size() == 1 && parsed.skipped.isEmpty());
    return parsed.cards.takeFirst();
}

VCardContact VCardPerson::toContact(const CPerson &person)
{
    VCardContact contact;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            contact.*member = person.text(i);
    }
    contact.formattedName = formattedName(contact);
    return contact;
}

CPerson VCardPerson::fromContact(const VCardContact &contact)
{
    // The three texts that may read otherwise than the card has them; the rest as it stands.
    QString familyName = contact.familyName;
    QString givenName = contact.givenName;
    QString note = contact.note;
    const QString fn = contact.formattedName.trimmed();
    // An FN that merely repeats another value of the card (a company's card, or one that a
    // writer gave the phone as its name) is no name. The notes are compared as the person has
    // them, the lines the card adds to them included: a nameless card's FN written from them
    // ("Nickname: Pera") is no name either.
    const auto repeats = [&contact, &fn]() {
        VCardContact others = contact;
        others.formattedName.clear();
        if (!contact.extras.isEmpty())
            others.note += (others.note.isEmpty() ? QString() : QStringLiteral("\n")) + contact.extrasText();
        const QStringList standIns = nameStandIns(others);
        return std::any_of(standIns.cbegin(), standIns.cend(),
            [&fn](const QString &other) { return fn.compare(other, Qt::CaseInsensitive) == 0; });
    };
    if (familyName.trimmed().isEmpty() && givenName.trimmed().isEmpty() && !fn.isEmpty() && !repeats()) {
        const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
        familyName = blank < 0 ? fn : fn.mid(blank + 1);
        givenName = blank < 0 ? QString() : fn.left(blank);
    }
    // What the card holds beyond the fields ends the notes.
    if (!contact.extras.isEmpty())
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + contact.extrasText();

    CPerson person;
    for (int i = 0; i < PersonFieldCount; ++i) {
        QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]);
        if (!member)
            continue;
        const QString &text = member == &VCardContact::familyName ? familyName
            : member == &VCardContact::givenName                  ? givenName
            : member == &VCardContact::note                       ? note
                                                                  : contact.*member;
        person.setText(i, text);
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
    if (!original) {
        QByteArray out;
        CardWriter(version).write(out, person);
        return out;
    }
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

QStringList VCardPerson::nameStandIns(const VCardContact &contact)
{
    QStringList texts;
    for (const QString *text : { &contact.formattedName, &contact.organization, &contact.phone, &contact.email,
             &contact.fax, &contact.unit, &contact.title, &contact.street, &contact.locality, &contact.region,
             &contact.postalCode, &contact.country, &contact.note }) {
        // The first line of a text of several, without the blanks around it.
        qsizetype end = 0;
        while (end < text->size() && text->at(end) != QLatin1Char('\r') && text->at(end) != QLatin1Char('\n'))
            ++end;
        const QString line = text->first(end).trimmed();
        if (!line.isEmpty())
            texts << line;
    }
    return texts;
}

QString VCardPerson::formattedName(const VCardContact &contact)
{
    QString name = (contact.givenName + QLatin1Char(' ') + contact.familyName).trimmed();
    if (!name.isEmpty())
        return name;
    return nameStandIns(contact).value(0);
}

QString VCardPerson::formattedName(const CPerson &person)
{
    QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    if (!name.isEmpty())
        return name;
    return nameStandIns(toContact(person)).value(0);
}
