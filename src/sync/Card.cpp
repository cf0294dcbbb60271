/*
 * Turns vCard text into a list of raw content lines and back, and maps those lines to and from a
 * person. Values stay escaped and parameters unsplit in the list, so a line that is not changed is
 * written from the text it came with; decoding happens when a field is read. person() picks one
 * property for a field, and apply() compares with person() and finds its properties under the same
 * conditions, so that an edit lands on the line the field was read from. A change to the choice in
 * one of them needs the same change in the other.
 */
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
        // The backslash and the character after it are copied together, so an escaped semicolon
        // does not split: a\;b;c gives a\;b and c. A lone backslash at the end is copied like any
        // other character.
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
    // The last component has no semicolon after it and is added here, even when empty. An empty
    // value thus gives one empty component, and joining the parts with ';' gives the value back.
    parts << current;
    return parts;
}

QString component(const QStringList &components, int index)
{
    // Both value() calls give an empty string where there is no such entry, so an index past the
    // end is allowed. Of what the reader finds in the component only the first entry counts.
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

bool isParameter(const QString &parameter, const QString &name)
{
    // A parameter without '=', or with nothing before it, has no name to compare, so a bare type
    // such as WORK does not match.
    const qsizetype equals = parameter.indexOf(QLatin1Char('='));
    return equals > 0 && parameter.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// The first value of a parameter, without its quotes; empty when the property has none.
QString parameterValue(const CardProperty &p, const QString &name)
{
    for (const QString &parameter : splitOutsideQuotes(p.parameters, QLatin1Char(';'))) {
        if (isParameter(parameter, name))
            return parameter.mid(parameter.indexOf(QLatin1Char('=')) + 1).remove(QLatin1Char('"')).trimmed();
    }
    return QString();
}

QString valueType(const CardProperty &p)
{
    return parameterValue(p, QStringLiteral("VALUE")).toLower();
}

// Texts read with LF line breaks take the breaks the property names (a card Tarnel wrote), as
// the vCard import reads them.
QStringList withBreaks(const CardProperty &p, QStringList texts)
{
    vcard::restoreLineBreaks(texts, parameterValue(p, vcard::LineBreaksParameter));
    return texts;
}

// The text of a single-text property.
QString text(const CardProperty &p)
{
    return withBreaks(p, { VCardReader::unescape(p.value) }).constFirst();
}

// The texts of a structured property's components, at least count of them.
QStringList componentTexts(const CardProperty *p, qsizetype count)
{
    QStringList texts;
    if (p) {
        // Components beyond count are decoded too: the line-break parameter speaks of the texts of
        // the whole value in order, so the breaks are restored on the full list and before it is
        // padded.
        const QStringList raw = rawComponents(p->value);
        for (qsizetype i = 0; i < raw.size(); ++i)
            texts << component(raw, static_cast<int>(i));
        texts = withBreaks(*p, texts);
    }
    // With a null property this yields count empty texts, so callers may index up to count - 1
    // without a check.
    while (texts.size() < count)
        texts << QString();
    return texts;
}

// Names the line breaks of texts (the property's value, its components in order) in the
// property's parameters as the vCard export does, in place of what they named before; a value
// whose breaks are all LF is named by nothing.
void nameBreaks(CardProperty &p, const QStringList &texts)
{
    const QStringList parameters = splitOutsideQuotes(p.parameters, QLatin1Char(';'));
    QString kept = parameters.constFirst(); // what stands before the first ';': nothing
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        // The other parameters are copied in their old order, each with its ';' in front. Dropping
        // the old line-break parameter before the new one is appended keeps repeated edits from
        // piling up several.
        if (!isParameter(parameters.at(i), vcard::LineBreaksParameter))
            kept += QLatin1Char(';') + parameters.at(i);
    }
    p.parameters = kept + vcard::lineBreaksParameter(texts);
}

QString telephone(const CardProperty &p)
{
    QString value = p.value.trimmed();
    // The scheme is recognised whether or not the property says VALUE=uri: tel:+1-555-0100 gives
    // +1-555-0100. URIs are not unescaped, since backslash escapes belong to text values.
    if (value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return value.mid(4);
    if (valueType(p) == QStringLiteral("uri"))
        return value;
    return withBreaks(p, { VCardReader::unescape(value) }).constFirst();
}

// A telephone value written in the form the property already uses.
QString telephoneValue(const CardProperty &p, const QString &number)
{
    // The same cases in the same order as in telephone(), so that reading the written value gives
    // the number back. Only the text form is escaped.
    if (p.value.trimmed().startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return QStringLiteral("tel:") + number;
    if (valueType(p) == QStringLiteral("uri"))
        return number;
    return VCardWriter::escape(number);
}

QString displayName(const CPerson &person)
{
    // The trim takes away the joining space when one of the names is empty, and leaves an empty
    // string when both are.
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

// A structured value being changed: its raw components, each kept as it was unless set, and
// their texts for naming the line breaks.
struct Components
{
    // The two lists run in parallel: an index means the same component in both, so each change of
    // one has to be made in the other.
    QStringList raw;
    QStringList texts;

    Components(const CardProperty *p, qsizetype count)
        : raw(p ? rawComponents(p->value) : QStringList())
        , texts(componentTexts(p, count))
    {
        // componentTexts() has padded the texts already. With raw brought to the same length,
        // set() may be used for any index below count.
        while (raw.size() < count)
            raw << QString();
    }
    void set(qsizetype index, const QString &text)
    {
        // Only the component set here is escaped anew; the others keep the escaping the card came
        // with.
        raw[index] = VCardWriter::escape(text);
        texts[index] = text;
    }
    // Only the components up to count are kept.
    void truncate(qsizetype count)
    {
        raw = raw.mid(0, count);
        texts = texts.mid(0, count);
    }
    // Looks at the raw components, including those Tarnel has no field for: an address with
    // nothing left but a country is not empty, and its property is kept.
    bool empty() const { return allEmpty(raw); }
    QString value() const { return raw.join(QLatin1Char(';')); }
};

} // namespace

QStringList CardProperty::types() const
{
    QStringList result;
    const QStringList list = splitOutsideQuotes(parameters, QLatin1Char(';'));
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString &parameter = list.at(i);
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        // With ;TYPE=WORK,FAX;PREF=1 the result is work and fax: PREF is passed over for its name,
        // while a part without '=' is read as a bare type.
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
    // Emptied at the start and again on failure, so the caller gets either the whole card or one
    // without properties.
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
        // A line that starts with a space or tab continues the one before and loses just that one
        // character: NOTE:ab followed by " cd" becomes NOTE:abcd. At the very start of the data
        // there is nothing to continue, so such a line stands by itself.
        if (!physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t') && !lines.isEmpty())
            lines.last() += physical.sliced(1);
        else
            lines.append(physical.toByteArray());
        start = end + 1;
    }
    bool inside = false;
    for (const QByteArray &bytes : lines) {
        // Decoded only after the folds are joined; a character cut in two by a fold would
        // otherwise turn into replacement characters.
        const QString text = QString::fromUtf8(bytes);
        if (text.trimmed().isEmpty())
            continue;
        bool quoted = false;
        qsizetype colon = -1;
        // The value begins at the first colon outside quotes, because a quoted parameter may
        // contain one: in ADR;LABEL="Gate: 2":;;Street the value is ;;Street.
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
        // The parameters are cut off before this, so a dot in them is not mistaken for the end of
        // a group: item1.TEL;TYPE=a.b has the group item1 and the name TEL.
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
            // A second BEGIN:VCARD means that the first card did not end. Reading stops and fails
            // instead of mixing the lines of two cards.
            if (inside)
                break;
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        // The one way to success. BEGIN:VCARD and END are not stored, since serialize() writes its
        // own.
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
    // VERSION has to be there before apply(), which reads it to choose between the 3.0 and 4.0
    // parameters.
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
        // No line end is added here; that is left to fold(). The conversion to UTF-8 comes first
        // because the length limit counts octets, not characters.
        out += VCardWriter::fold(line.toUtf8());
    }
    out += "END:VCARD\r\n";
    return out;
}

int Card::find(const QString &name, bool (*wanted)(const CardProperty &), bool (*allowed)(const CardProperty &)) const
{
    // allowed is a condition and wanted a preference. With a home TEL at 3, a work fax at 4 and a
    // work voice number at 5, asking for isWork and isNotFax gives 5; without the one at 5 it
    // gives 3, the first allowed. The result is -1 when no property of that name is allowed. The
    // name must be in upper case, as the stored names are.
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
    if (const int i = find(QStringLiteral("FN")); i >= 0)
        contact.formattedName = text(m_properties.at(i)).trimmed();
    if (const int n = find(QStringLiteral("N")); n >= 0) {
        const QStringList c = componentTexts(&m_properties.at(n), 2);
        contact.familyName = c.at(0);
        contact.givenName = c.at(1);
    }
    if (const int i = find(QStringLiteral("ORG")); i >= 0) {
        const QStringList org = componentTexts(&m_properties.at(i), 1);
        contact.organization = org.at(0);
        // Empty units are dropped so that Acme;;Sales gives the department "Sales" and not ",
        // Sales".
        QStringList units = org.mid(1);
        units.removeIf([](const QString &unit) { return unit.isEmpty(); });
        contact.unit = units.join(QStringLiteral(", "));
    }
    if (const int i = find(QStringLiteral("TITLE")); i >= 0)
        contact.title = text(m_properties.at(i));
    if (const int i = find(QStringLiteral("ADR"), isWork); i >= 0) {
        // The order in a vCard is post office box, extended address, street, locality, region,
        // postal code, country; Tarnel has fields for 2 to 5.
        const QStringList c = componentTexts(&m_properties.at(i), 6);
        contact.street = c.at(2);
        contact.locality = c.at(3);
        contact.region = c.at(4);
        contact.postalCode = c.at(5);
    }
    // Work is only preferred, so a home number serves where there is no work number; the fax test
    // is strict, so a fax is not taken for the phone, nor a phone for the fax.
    if (const int i = find(QStringLiteral("TEL"), isWork, isNotFax); i >= 0)
        contact.phone = telephone(m_properties.at(i));
    if (const int i = find(QStringLiteral("TEL"), isWork, isFax); i >= 0)
        contact.fax = telephone(m_properties.at(i));
    if (const int i = find(QStringLiteral("EMAIL"), isWork); i >= 0)
        contact.email = text(m_properties.at(i)).trimmed();
    if (const int i = find(QStringLiteral("NOTE")); i >= 0)
        contact.note = text(m_properties.at(i));
    // An FN that only stands in for a missing name (an e-mail address, a phone) names nobody.
    for (const QString &standIn : { contact.email, contact.phone, QStringLiteral("-") }) {
        // Only the contact is cleared; the FN line stays in the card.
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

void Card::setText(
    int index, const QString &name, const QString &parameters, const QString &value, const QStringList &texts)
{
    // A property already on the card keeps its group, spelling and parameters apart from the line
    // breaks; the parameters passed in serve only for one that is added.
    if (index >= 0) {
        if (value.isEmpty()) {
            m_properties.removeAt(index);
            // The index now belongs to the property that followed, if there is one, so nothing
            // more may be done with it.
            return;
        }
        m_properties[index].value = value;
    } else if (!value.isEmpty()) {
        insert(CardProperty { QString(), name, QString(), parameters, value });
        // insert() appends, so the new property is the last one.
        index = static_cast<int>(m_properties.size() - 1);
    } else {
        return;
    }
    nameBreaks(m_properties[index], texts);
}

void Card::setText(int index, const QString &name, const QString &parameters, const QString &text)
{
    setText(index, name, parameters, VCardWriter::escape(text), { text });
}

void Card::insert(const CardProperty &property)
{
    m_properties << property;
}

void Card::apply(const CPerson &after)
{
    // Taken once, before anything changes, so that the comparisons below see the card as it was
    // and not half rewritten.
    const CPerson before = person();
    const bool v3 = version() != QStringLiteral("4.0");
    // The pointer is good only until the list is next changed. It is used at once to build
    // Components, and indices are looked up anew for each property, since setText() may remove one
    // and shift those after it.
    const auto property = [this](int index) { return index >= 0 ? &m_properties.at(index) : nullptr; };

    if (before.FirstName() != after.FirstName() || before.LastName() != after.LastName()) {
        const int n = find(QStringLiteral("N"));
        Components c(property(n), 5);
        c.set(0, after.LastName());
        c.set(1, after.FirstName());
        // Passed even when both names are empty: ;;;; is not an empty string, so N stays on the
        // card, whereas ORG and ADR below are removed once nothing is left in them.
        setText(n, QStringLiteral("N"), QString(), c.value(), c.texts);
    }
    // FN follows the name (or what stands for it); a card always has one.
    if (before.FirstName() != after.FirstName() || before.LastName() != after.LastName()
        || before.Company() != after.Company() || find(QStringLiteral("FN")) < 0)
        setText(find(QStringLiteral("FN")), QStringLiteral("FN"), QString(), displayName(after));

    if (before.Company() != after.Company() || before.Department() != after.Department()) {
        const int org = find(QStringLiteral("ORG"));
        Components c(property(org), 1);
        if (before.Company() != after.Company())
            c.set(0, after.Company());
        if (before.Department() != after.Department()) {
            // person() joins the units into one text, which cannot be split again with certainty,
            // so a changed department replaces them all: Acme;Sales;North with the department
            // Export becomes Acme;Export. If only the company changed, the units stay.
            c.truncate(1);
            if (!after.Department().isEmpty()) {
                c.raw << QString();
                c.texts << QString();
                c.set(1, after.Department());
            }
        }
        setText(org, QStringLiteral("ORG"), QString(), c.empty() ? QString() : c.value(), c.texts);
    }

    if (before.Title() != after.Title())
        setText(find(QStringLiteral("TITLE")), QStringLiteral("TITLE"), QString(), after.Title());

    if (before.Address() != after.Address() || before.City() != after.City() || before.State() != after.State()
        || before.ZipCode() != after.ZipCode()) {
        const int adr = find(QStringLiteral("ADR"), isWork);
        Components c(property(adr), 7);
        // Each part is set by itself so that the rest keeps its raw text. A new city Bonn in
        // ;;Main St 1;Berlin;;10115;Germany gives ;;Main St 1;Bonn;;10115;Germany.
        if (before.Address() != after.Address())
            c.set(2, after.Address());
        if (before.City() != after.City())
            c.set(3, after.City());
        if (before.State() != after.State())
            c.set(4, after.State());
        if (before.ZipCode() != after.ZipCode())
            c.set(5, after.ZipCode());
        setText(adr, QStringLiteral("ADR"), v3 ? QStringLiteral(";TYPE=WORK") : QStringLiteral(";TYPE=work"),
            c.empty() ? QString() : c.value(), c.texts);
    }

    const auto setPhone = [&](const QString &was, const QString &now, bool fax) {
        if (was == now)
            return;
        // Looked up at each call, because the change to the phone may have moved the fax. The
        // conditions are those of person().
        const int tel = find(QStringLiteral("TEL"), isWork, fax ? isFax : isNotFax);
        const QString parameters = fax
            ? (v3 ? QStringLiteral(";TYPE=WORK,FAX") : QStringLiteral(";TYPE=work,fax;VALUE=text"))
            : (v3 ? QStringLiteral(";TYPE=WORK,VOICE") : QStringLiteral(";TYPE=work,voice;VALUE=text"));
        // An emptied number is passed as an empty string without going through telephoneValue(),
        // which could turn it into a bare "tel:" and so keep the property.
        setText(tel, QStringLiteral("TEL"), parameters,
            now.isEmpty() ? QString()
                          : (tel >= 0 ? telephoneValue(m_properties.at(tel), now) : VCardWriter::escape(now)),
            { now });
    };
    setPhone(before.Phone(), after.Phone(), false);
    setPhone(before.FAX(), after.FAX(), true);

    if (before.EMail() != after.EMail())
        setText(find(QStringLiteral("EMAIL"), isWork), QStringLiteral("EMAIL"),
            v3 ? QStringLiteral(";TYPE=INTERNET,WORK") : QStringLiteral(";TYPE=work"), after.EMail());
    if (before.Notes() != after.Notes())
        setText(find(QStringLiteral("NOTE")), QStringLiteral("NOTE"), QString(), after.Notes());
}

} // namespace carddav
