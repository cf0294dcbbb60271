#include "exchange/VCardReader.h"

#include "platform/Error.h"

#include <QByteArrayView>
#include <QHash>

namespace {

// One logical (unfolded) line and the file line it starts on.
struct RawLine
{
    QByteArray bytes;
    int line = 0;
};

struct Property
{
    QString name; // upper case, group removed
    QStringList types; // lower case, from TYPE=..., TYPE=a,b or bare parameters
    QString valueType; // VALUE=..., lower case
    QString value; // raw, still escaped
    int line = 0;
};

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("VCardReader"), text);
}

// Splits at line ends (LF, CR LF) and joins continuation lines (starting with a blank or a
// tab) to the line before, on the bytes: other programs sometimes fold inside a character.
QList<RawLine> unfold(QByteArrayView data)
{
    QList<RawLine> lines;
    int number = 0;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArrayView physical = data.sliced(start, end - start);
        if (physical.endsWith('\r'))
            physical.chop(1);
        ++number;
        if (!physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t') && !lines.isEmpty())
            lines.last().bytes += physical.sliced(1);
        else
            lines.append(RawLine { physical.toByteArray(), number });
        start = end + 1;
    }
    return lines;
}

// RFC 6868 caret escapes in parameter values: ^n line break, ^' double quote, ^^ caret.
QString decodeParameter(QString value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    if (!value.contains(QLatin1Char('^')))
        return value;
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('^') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\'')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            if (next == QLatin1Char('^')) {
                out += QLatin1Char('^');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Splits a parameter list or value list at separators outside double quotes.
QStringList splitOutsideQuotes(const QString &text, QChar separator)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// name[;param...]:value, with ':' and ';' inside quoted parameter values allowed. False for a
// line that is not a content line.
bool parseLine(const QString &text, int line, Property &property)
{
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QStringList head = splitOutsideQuotes(text.left(colon), QLatin1Char(';'));
    QString name = head.first().trimmed();
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
        name = name.mid(dot + 1);
    if (name.isEmpty())
        return false;
    property.name = name.toUpper();
    property.line = line;
    property.value = text.mid(colon + 1);
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString &parameter = head.at(i);
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? QStringLiteral("TYPE") : parameter.left(equals).trimmed()).toUpper();
        const QString value = equals < 0 ? parameter : parameter.mid(equals + 1);
        if (key == QStringLiteral("TYPE")) {
            for (const QString &type : splitOutsideQuotes(value, QLatin1Char(',')))
                property.types << decodeParameter(type.trimmed()).toLower();
        } else if (key == QStringLiteral("VALUE")) {
            property.valueType = decodeParameter(value.trimmed()).toLower();
        }
    }
    return true;
}

// The values of one component, split at unescaped commas, unescaped and joined with ", ".
QString componentText(const QString &component)
{
    QStringList values;
    QString current;
    for (qsizetype i = 0; i < component.size(); ++i) {
        const QChar c = component.at(i);
        if (c == QLatin1Char('\\') && i + 1 < component.size()) {
            current += c;
            current += component.at(++i);
        } else if (c == QLatin1Char(',')) {
            values << VCardReader::unescape(current);
            current.clear();
        } else {
            current += c;
        }
    }
    values << VCardReader::unescape(current);
    values.removeIf([](const QString &v) { return v.isEmpty(); });
    return values.join(QStringLiteral(", "));
}

// The structured value's components, each as componentText.
QStringList structured(const QString &value, int count)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << componentText(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts << componentText(current);
    while (parts.size() < count)
        parts << QString();
    return parts;
}

QString telephone(const Property &property)
{
    const QString value = property.value.trimmed();
    if (value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return value.mid(4);
    if (property.valueType == QStringLiteral("uri"))
        return value;
    return VCardReader::unescape(value);
}

// The first of the properties that passes wanted, else the first of all; the others counted
// as ignored.
const Property *choose(const QList<const Property *> &candidates, bool (*wanted)(const Property &),
    QMap<QString, int> &ignored, const QString &what)
{
    if (candidates.isEmpty())
        return nullptr;
    const Property *chosen = candidates.first();
    if (wanted) {
        for (const Property *p : candidates) {
            if (wanted(*p)) {
                chosen = p;
                break;
            }
        }
    }
    if (candidates.size() > 1)
        ignored[QStringLiteral("extra ") + what] += static_cast<int>(candidates.size() - 1);
    return chosen;
}

bool isWork(const Property &property)
{
    return property.types.contains(QStringLiteral("work"));
}

// Makes one contact of a card's properties; false with a reason when the card is left out.
bool makeContact(
    const QList<Property> &properties, int line, VCardContact &contact, QString &reason, QMap<QString, int> &ignored)
{
    QString version;
    QHash<QString, QList<const Property *>> byName;
    for (const Property &p : properties)
        byName[p.name].append(&p);
    if (byName.contains(QStringLiteral("VERSION")))
        version = byName.value(QStringLiteral("VERSION")).first()->value.trimmed();
    if (!version.isEmpty() && version != QStringLiteral("3.0") && version != QStringLiteral("4.0")) {
        reason = QStringLiteral("vCard version %1 is not supported (3.0 and 4.0 are)").arg(version);
        return false;
    }

    QMap<QString, int> ignoredHere;
    contact = VCardContact();
    contact.line = line;
    if (const Property *p = choose(byName.value(QStringLiteral("FN")), nullptr, ignoredHere, QStringLiteral("FN")))
        contact.formattedName = VCardReader::unescape(p->value).trimmed();
    if (const Property *p = choose(byName.value(QStringLiteral("N")), nullptr, ignoredHere, QStringLiteral("N"))) {
        const QStringList n = structured(p->value, 5);
        contact.familyName = n.at(0);
        contact.givenName = n.at(1);
    }
    if (const Property *p = choose(byName.value(QStringLiteral("ORG")), nullptr, ignoredHere, QStringLiteral("ORG"))) {
        const QStringList org = structured(p->value, 1);
        contact.organization = org.first();
        QStringList units = org.mid(1);
        units.removeIf([](const QString &unit) { return unit.isEmpty(); });
        contact.unit = units.join(QStringLiteral(", "));
    }
    if (const Property *p
        = choose(byName.value(QStringLiteral("TITLE")), nullptr, ignoredHere, QStringLiteral("TITLE")))
        contact.title = VCardReader::unescape(p->value);
    if (const Property *p = choose(byName.value(QStringLiteral("ADR")), isWork, ignoredHere, QStringLiteral("ADR"))) {
        const QStringList adr = structured(p->value, 7);
        contact.street = adr.at(2);
        contact.locality = adr.at(3);
        contact.region = adr.at(4);
        contact.postalCode = adr.at(5);
    }
    QList<const Property *> phones;
    QList<const Property *> faxes;
    for (const Property *p : byName.value(QStringLiteral("TEL")))
        (p->types.contains(QStringLiteral("fax")) ? faxes : phones).append(p);
    if (const Property *p = choose(phones, isWork, ignoredHere, QStringLiteral("TEL")))
        contact.phone = telephone(*p);
    if (const Property *p = choose(faxes, isWork, ignoredHere, QStringLiteral("TEL (fax)")))
        contact.fax = telephone(*p);
    if (const Property *p = choose(byName.value(QStringLiteral("EMAIL")), isWork, ignoredHere, QStringLiteral("EMAIL")))
        contact.email = VCardReader::unescape(p->value).trimmed();
    if (const Property *p = choose(byName.value(QStringLiteral("NOTE")), nullptr, ignoredHere, QStringLiteral("NOTE")))
        contact.note = VCardReader::unescape(p->value);

    static const QStringList kept = {
        QStringLiteral("BEGIN"),
        QStringLiteral("END"),
        QStringLiteral("VERSION"),
        QStringLiteral("PRODID"),
        QStringLiteral("FN"),
        QStringLiteral("N"),
        QStringLiteral("ORG"),
        QStringLiteral("TITLE"),
        QStringLiteral("ADR"),
        QStringLiteral("TEL"),
        QStringLiteral("EMAIL"),
        QStringLiteral("NOTE"),
    };
    for (const Property &p : properties) {
        if (!kept.contains(p.name))
            ignoredHere[p.name] += 1;
    }

    if (contact.formattedName.isEmpty() && contact.familyName.isEmpty() && contact.givenName.isEmpty()
        && contact.organization.isEmpty()) {
        reason = QStringLiteral("no name (N, FN and ORG are missing or empty)");
        return false;
    }
    for (auto it = ignoredHere.cbegin(); it != ignoredHere.cend(); ++it)
        ignored[it.key()] += it.value();
    return true;
}

} // namespace

QString VCardReader::unescape(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case u'n':
        case u'N':
            out += QLatin1Char('\n');
            break;
        case u'\\':
        case u',':
        case u';':
        case u':':
            out += next;
            break;
        default:
            // Not an escape the RFCs define: keep both, as the writer most likely meant a backslash.
            out += c;
            out += next;
        }
    }
    return out;
}

QStringList VCardReader::components(const QString &value)
{
    return structured(value, 0);
}

VCardReadResult VCardReader::read(const QByteArray &data)
{
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // Checked after unfolding, so that a line folded inside a character still reads.
    const QList<RawLine> lines = unfold(view);
    for (const RawLine &raw : lines) {
        if (!QByteArrayView(raw.bytes).isValidUtf8())
            fail(QStringLiteral("not UTF-8 text (line %1); save the file as UTF-8 and try again").arg(raw.line));
    }

    VCardReadResult result;
    bool inCard = false;
    bool sawCard = false;
    int cardLine = 0;
    QList<Property> properties;
    for (const RawLine &raw : lines) {
        const QString text = QString::fromUtf8(raw.bytes);
        Property property;
        if (!parseLine(text, raw.line, property))
            continue; // blank lines and stray text between cards
        const QString value = property.value.trimmed().toUpper();
        if (property.name == QStringLiteral("BEGIN") && value == QStringLiteral("VCARD")) {
            if (inCard)
                result.skipped.append({ cardLine,
                    QStringLiteral("the card does not end (no END:VCARD before the "
                                   "next BEGIN:VCARD)") });
            inCard = true;
            sawCard = true;
            cardLine = raw.line;
            properties.clear();
            continue;
        }
        if (!inCard)
            continue;
        if (property.name == QStringLiteral("END") && value == QStringLiteral("VCARD")) {
            VCardContact contact;
            QString reason;
            if (makeContact(properties, cardLine, contact, reason, result.ignoredProperties))
                result.contacts.append(contact);
            else
                result.skipped.append({ cardLine, reason });
            inCard = false;
            continue;
        }
        properties.append(property);
    }
    if (inCard)
        result.skipped.append({ cardLine, QStringLiteral("the card does not end (no END:VCARD)") });
    if (!sawCard)
        fail(QStringLiteral("no vCard in the file (no BEGIN:VCARD line)"));
    return result;
}
