#include "sync/Card.h"

#include "exchange/VCard.h"
#include "exchange/VCardContact.h"
#include "exchange/VCardPerson.h"
#include "exchange/VCardReader.h"
#include "exchange/VCardWriter.h"

#include <QByteArrayView>

namespace carddav {

namespace {

using vcard::splitOutsideQuotes;

// A structured value's raw components, split at unescaped semicolons, still escaped.
QStringList rawComponents(const QString &value)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

QString component(const QStringList &components, int index)
{
    const QStringList one = VCardReader::components(components.value(index));
    return one.value(0);
}

bool isWork(const CardProperty &p)
{
    return p.hasType(QStringLiteral("work"));
}

bool isFax(const CardProperty &p)
{
    return p.hasType(QStringLiteral("fax"));
}

bool isNotFax(const CardProperty &p)
{
    return !isFax(p);
}

QString valueType(const CardProperty &p)
{
    for (const QString &parameter : splitOutsideQuotes(p.parameters, QLatin1Char(';'))) {
        if (parameter.startsWith(QStringLiteral("VALUE="), Qt::CaseInsensitive))
            return parameter.mid(6).remove(QLatin1Char('"')).trimmed().toLower();
    }
    return QString();
}

QString telephone(const CardProperty &p)
{
    QString value = p.value.trimmed();
    if (value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return value.mid(4);
    if (valueType(p) == QStringLiteral("uri"))
        return value;
    return VCardReader::unescape(value);
}

// A telephone value written in the form the property already uses.
QString telephoneValue(const CardProperty &p, const QString &number)
{
    if (p.value.trimmed().startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return QStringLiteral("tel:") + number;
    if (valueType(p) == QStringLiteral("uri"))
        return number;
    return VCardWriter::escape(number);
}

QString displayName(const CPerson &person)
{
    QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    if (!name.isEmpty())
        return name;
    for (const QString &other : { person.Company(), person.EMail(), person.Phone() }) {
        if (!other.trimmed().isEmpty())
            return other.trimmed();
    }
    return QStringLiteral("-");
}

bool allEmpty(const QStringList &components)
{
    for (const QString &c : components) {
        if (!c.isEmpty())
            return false;
    }
    return true;
}

} // namespace

QStringList CardProperty::types() const
{
    QStringList result;
    const QStringList list = splitOutsideQuotes(parameters, QLatin1Char(';'));
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString &parameter = list.at(i);
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        if (equals >= 0 && parameter.left(equals).trimmed().compare(QStringLiteral("TYPE"), Qt::CaseInsensitive) != 0)
            continue;
        const QString typeList = equals < 0 ? parameter : parameter.mid(equals + 1);
        for (const QString &type : splitOutsideQuotes(typeList, QLatin1Char(',')))
            result << QString(type).remove(QLatin1Char('"')).trimmed().toLower();
    }
    return result;
}

bool Card::parse(const QByteArray &data, Card &card, QString *error)
{
    card.m_properties.clear();
    // Unfolds on the bytes: some programs fold inside a character.
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArrayView physical = QByteArrayView(data).sliced(start, end - start);
        if (physical.endsWith('\r'))
            physical.chop(1);
        if (!physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t') && !lines.isEmpty())
            lines.last() += physical.sliced(1);
        else
            lines.append(physical.toByteArray());
        start = end + 1;
    }
    bool inside = false;
    for (const QByteArray &bytes : lines) {
        const QString text = QString::fromUtf8(bytes);
        if (text.trimmed().isEmpty())
            continue;
        bool quoted = false;
        qsizetype colon = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('"'))
                quoted = !quoted;
            else if (text.at(i) == QLatin1Char(':') && !quoted) {
                colon = i;
                break;
            }
        }
        if (colon <= 0)
            continue;
        const QString head = text.left(colon);
        const qsizetype semicolon = head.indexOf(QLatin1Char(';'));
        QString name = (semicolon < 0 ? head : head.left(semicolon)).trimmed();
        CardProperty property;
        if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0) {
            property.group = name.left(dot);
            name = name.mid(dot + 1);
        }
        property.name = name.toUpper();
        if (property.name != name)
            property.spelling = name;
        property.parameters = semicolon < 0 ? QString() : head.mid(semicolon);
        property.value = text.mid(colon + 1);
        if (property.name == QStringLiteral("BEGIN")
            && property.value.trimmed().compare(QStringLiteral("VCARD"), Qt::CaseInsensitive) == 0) {
            if (inside)
                break;
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        if (property.name == QStringLiteral("END")) {
            return true;
        }
        card.m_properties << property;
    }
    if (error)
        *error = inside ? QStringLiteral("the card does not end (no END:VCARD)") : QStringLiteral("no vCard in it");
    card.m_properties.clear();
    return false;
}

Card Card::fromPerson(const CPerson &person, const QString &uid, const QString &version)
{
    Card card;
    card.m_properties << CardProperty { QString(), QStringLiteral("VERSION"), QString(), QString(), version };
    card.m_properties << CardProperty { QString(), QStringLiteral("PRODID"), QString(), QString(),
        QStringLiteral("-//Tarnel//tarnel-admin sync//EN") };
    card.m_properties << CardProperty { QString(), QStringLiteral("UID"), QString(), QString(),
        VCardWriter::escape(uid) };
    card.apply(person);
    if (card.find(QStringLiteral("N")) < 0) // a card without names still has an N
        card.insert(CardProperty { QString(), QStringLiteral("N"), QString(), QString(), QStringLiteral(";;;;") });
    return card;
}

QByteArray Card::serialize() const
{
    QByteArray out = "BEGIN:VCARD\r\n";
    for (const CardProperty &p : m_properties) {
        const QString &name = p.spelling.isEmpty() ? p.name : p.spelling;
        QString line = p.group.isEmpty() ? name : p.group + QLatin1Char('.') + name;
        line += p.parameters + QLatin1Char(':') + p.value;
        out += VCardWriter::fold(line.toUtf8());
    }
    out += "END:VCARD\r\n";
    return out;
}

int Card::find(const QString &name, bool (*wanted)(const CardProperty &), bool (*allowed)(const CardProperty &)) const
{
    int first = -1;
    for (int i = 0; i < m_properties.size(); ++i) {
        const CardProperty &p = m_properties.at(i);
        if (p.name != name || (allowed && !allowed(p)))
            continue;
        if (!wanted || wanted(p))
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

QString Card::version() const
{
    const int i = find(QStringLiteral("VERSION"));
    return i < 0 ? QString() : m_properties.at(i).value.trimmed();
}

QString Card::uid() const
{
    const int i = find(QStringLiteral("UID"));
    return i < 0 ? QString() : VCardReader::unescape(m_properties.at(i).value.trimmed());
}

CPerson Card::person() const
{
    VCardContact contact;
    const int n = find(QStringLiteral("N"));
    if (const int i = find(QStringLiteral("FN")); i >= 0)
        contact.formattedName = VCardReader::unescape(m_properties.at(i).value).trimmed();
    if (n >= 0) {
        const QStringList c = rawComponents(m_properties.at(n).value);
        contact.familyName = component(c, 0);
        contact.givenName = component(c, 1);
    }
    if (const int i = find(QStringLiteral("ORG")); i >= 0) {
        const QStringList org = VCardReader::components(m_properties.at(i).value);
        contact.organization = org.value(0);
        QStringList units = org.mid(1);
        units.removeIf([](const QString &unit) { return unit.isEmpty(); });
        contact.unit = units.join(QStringLiteral(", "));
    }
    if (const int i = find(QStringLiteral("TITLE")); i >= 0)
        contact.title = VCardReader::unescape(m_properties.at(i).value);
    if (const int i = find(QStringLiteral("ADR"), isWork); i >= 0) {
        const QStringList c = rawComponents(m_properties.at(i).value);
        contact.street = component(c, 2);
        contact.locality = component(c, 3);
        contact.region = component(c, 4);
        contact.postalCode = component(c, 5);
    }
    if (const int i = find(QStringLiteral("TEL"), isWork, isNotFax); i >= 0)
        contact.phone = telephone(m_properties.at(i));
    if (const int i = find(QStringLiteral("TEL"), isWork, isFax); i >= 0)
        contact.fax = telephone(m_properties.at(i));
    if (const int i = find(QStringLiteral("EMAIL"), isWork); i >= 0)
        contact.email = VCardReader::unescape(m_properties.at(i).value).trimmed();
    if (const int i = find(QStringLiteral("NOTE")); i >= 0)
        contact.note = VCardReader::unescape(m_properties.at(i).value);
    // An FN that only stands in for a missing name (an e-mail address, a phone) names nobody.
    for (const QString &standIn : { contact.email, contact.phone, QStringLiteral("-") }) {
        if (!standIn.isEmpty() && contact.formattedName.compare(standIn.trimmed(), Qt::CaseInsensitive) == 0)
            contact.formattedName.clear();
    }
    return VCardPerson::fromContact(contact);
}

QStringList Card::phones() const
{
    QStringList result;
    for (const CardProperty &p : m_properties) {
        if (p.name == QStringLiteral("TEL"))
            result << telephone(p);
    }
    return result;
}

QStringList Card::emails() const
{
    QStringList result;
    for (const CardProperty &p : m_properties) {
        if (p.name == QStringLiteral("EMAIL"))
            result << VCardReader::unescape(p.value).trimmed();
    }
    return result;
}

void Card::setText(int index, const QString &name, const QString &parameters, const QString &value)
{
    if (index >= 0) {
        if (value.isEmpty())
            m_properties.removeAt(index);
        else
            m_properties[index].value = value;
    } else if (!value.isEmpty()) {
        insert(CardProperty { QString(), name, QString(), parameters, value });
    }
}

void Card::insert(const CardProperty &property)
{
    m_properties << property;
}

void Card::apply(const CPerson &after)
{
    const CPerson before = person();
    const bool v3 = version() != QStringLiteral("4.0");
    const auto escape = [](const QString &text) { return VCardWriter::escape(text); };

    if (before.FirstName() != after.FirstName() || before.LastName() != after.LastName()) {
        const int n = find(QStringLiteral("N"));
        if (n >= 0) {
            QStringList c = rawComponents(m_properties.at(n).value);
            while (c.size() < 5)
                c << QString();
            c[0] = escape(after.LastName());
            c[1] = escape(after.FirstName());
            m_properties[n].value = c.join(QLatin1Char(';'));
        } else {
            insert({ QString(), QStringLiteral("N"), QString(), QString(),
                escape(after.LastName()) + QLatin1Char(';') + escape(after.FirstName()) + QStringLiteral(";;;") });
        }
    }
    // FN follows the name (or what stands for it); a card always has one.
    if (before.FirstName() != after.FirstName() || before.LastName() != after.LastName()
        || before.Company() != after.Company() || find(QStringLiteral("FN")) < 0) {
        const int fn = find(QStringLiteral("FN"));
        const QString value = escape(displayName(after));
        if (fn >= 0)
            m_properties[fn].value = value;
        else
            insert({ QString(), QStringLiteral("FN"), QString(), QString(), value });
    }

    if (before.Company() != after.Company() || before.Department() != after.Department()) {
        const int org = find(QStringLiteral("ORG"));
        QStringList c = org >= 0 ? rawComponents(m_properties.at(org).value) : QStringList { QString() };
        if (before.Company() != after.Company())
            c[0] = escape(after.Company());
        if (before.Department() != after.Department()) {
            c = c.mid(0, 1);
            if (!after.Department().isEmpty())
                c << escape(after.Department());
        }
        setText(org, QStringLiteral("ORG"), QString(), allEmpty(c) ? QString() : c.join(QLatin1Char(';')));
    }

    if (before.Title() != after.Title())
        setText(find(QStringLiteral("TITLE")), QStringLiteral("TITLE"), QString(), escape(after.Title()));

    if (before.Address() != after.Address() || before.City() != after.City() || before.State() != after.State()
        || before.ZipCode() != after.ZipCode()) {
        const int adr = find(QStringLiteral("ADR"), isWork);
        QStringList c = adr >= 0 ? rawComponents(m_properties.at(adr).value) : QStringList();
        while (c.size() < 7)
            c << QString();
        if (before.Address() != after.Address())
            c[2] = escape(after.Address());
        if (before.City() != after.City())
            c[3] = escape(after.City());
        if (before.State() != after.State())
            c[4] = escape(after.State());
        if (before.ZipCode() != after.ZipCode())
            c[5] = escape(after.ZipCode());
        setText(adr, QStringLiteral("ADR"), v3 ? QStringLiteral(";TYPE=WORK") : QStringLiteral(";TYPE=work"),
            allEmpty(c) ? QString() : c.join(QLatin1Char(';')));
    }

    const auto setPhone = [&](const QString &was, const QString &now, bool fax) {
        if (was == now)
            return;
        const int tel = find(QStringLiteral("TEL"), isWork, fax ? isFax : isNotFax);
        const QString parameters = fax
            ? (v3 ? QStringLiteral(";TYPE=WORK,FAX") : QStringLiteral(";TYPE=work,fax;VALUE=text"))
            : (v3 ? QStringLiteral(";TYPE=WORK,VOICE") : QStringLiteral(";TYPE=work,voice;VALUE=text"));
        setText(tel, QStringLiteral("TEL"), parameters,
            now.isEmpty() ? QString() : (tel >= 0 ? telephoneValue(m_properties.at(tel), now) : escape(now)));
    };
    setPhone(before.Phone(), after.Phone(), false);
    setPhone(before.FAX(), after.FAX(), true);

    if (before.EMail() != after.EMail())
        setText(find(QStringLiteral("EMAIL"), isWork), QStringLiteral("EMAIL"),
            v3 ? QStringLiteral(";TYPE=INTERNET,WORK") : QStringLiteral(";TYPE=work"), escape(after.EMail()));
    if (before.Notes() != after.Notes())
        setText(find(QStringLiteral("NOTE")), QStringLiteral("NOTE"), QString(), escape(after.Notes()));
}

} // namespace carddav
