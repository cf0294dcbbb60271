/*
 * Builds vCard bytes from contacts, the counterpart of VCardReader. write joins the cards that
 * writeCard produces, and writeCard emits its properties in a fixed order between BEGIN and END,
 * followed by the contact's unmapped ones. Every line made from a field passes through contentLine
 * for escaping and then addLine for encoding and folding, so callers hand over raw texts.
 */
#include "exchange/VCardWriter.h"

namespace {

using vcard::escape;
using vcard::Version;

void addLine(QByteArray &out, const QString &line)
{
    // Encoded before folding, because the length limit counts octets and not characters.
    out += vcard::fold(line.toUtf8());
}

// name;parameters:value of texts (the components, each escaped, joined by semicolons); line
// breaks other than LF are named in a parameter of their own, so that they come back as they were.
QString contentLine(const QString &nameAndParameters, const QStringList &texts)
{
    // Taken from the raw texts, since after escaping the different kinds of line break could no
    // longer be told apart here.
    QString line = nameAndParameters + vcard::lineBreaksParameter(texts);
    QStringList escaped;
    for (const QString &text : texts)
        escaped << escape(text);
    return line + QLatin1Char(':') + escaped.join(QLatin1Char(';'));
}

void addProperty(QByteArray &out, const QString &nameAndParameters, const QString &value)
{
    if (!value.isEmpty())
        addLine(out, contentLine(nameAndParameters, { value }));
}

} // namespace

QStringList VCardWriter::nameStandIns(const VCardContact &contact)
{
    QStringList texts;
    for (const QString *text : { &contact.formattedName, &contact.organization, &contact.phone, &contact.email,
             &contact.fax, &contact.unit, &contact.title, &contact.street, &contact.locality, &contact.region,
             &contact.postalCode, &contact.country, &contact.note }) {
        // The first line of a text of several, without the blanks around it.
        qsizetype end = 0;
        while (end < text->size() && text->at(end) != QLatin1Char('\r') && text->at(end) != QLatin1Char('\n'))
            ++end;
        // "Acme\r\nSales" offers "Acme"; a text whose first line is blank offers nothing.
        const QString line = text->first(end).trimmed();
        if (!line.isEmpty())
            texts << line;
    }
    return texts;
}

QString VCardWriter::formattedName(const VCardContact &contact)
{
    QString name = (contact.givenName + QLatin1Char(' ') + contact.familyName).trimmed();
    if (!name.isEmpty())
        return name;
    return nameStandIns(contact).value(0);
}

QByteArray VCardWriter::writeCard(const VCardContact &c, Version version)
{
    const bool v4 = version == Version::V40;
    QByteArray out;
    addLine(out, QStringLiteral("BEGIN:VCARD"));
    addLine(out, QStringLiteral("VERSION:") + vcard::versionText(version));
    addLine(out, QStringLiteral("PRODID:-//Tarnel//tarnel-admin//EN"));
    addProperty(out, QStringLiteral("UID"), c.uid);
    addLine(out, contentLine(QStringLiteral("FN"), { formattedName(c) }));
    addLine(out,
        contentLine(QStringLiteral("N"), { c.familyName, c.givenName, c.additionalNames, c.prefixes, c.suffixes }));
    if (!c.organization.isEmpty() || !c.unit.isEmpty()) {
        // The organisation goes in even when empty: "ORG:;Sales" keeps the unit in second place,
        // where the reader looks for it.
        QStringList org { c.organization };
        if (!c.unit.isEmpty())
            org << c.unit;
        addLine(out, contentLine(QStringLiteral("ORG"), org));
    }
    addProperty(out, QStringLiteral("TITLE"), c.title);
    // A street of several lines is one component; its line breaks are escaped like any other.
    if (!c.street.isEmpty() || !c.locality.isEmpty() || !c.region.isEmpty() || !c.postalCode.isEmpty()
        || !c.country.isEmpty())
        addLine(out,
            contentLine(v4 ? QStringLiteral("ADR;TYPE=work") : QStringLiteral("ADR;TYPE=WORK"),
                { QString(), QString(), c.street, c.locality, c.region, c.postalCode, c.country }));
    // VALUE=text makes the reader take a 4.0 number as it was typed; without it the value would
    // count as a URI and lose a leading "tel:".
    addProperty(
        out, v4 ? QStringLiteral("TEL;TYPE=work,voice;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,VOICE"), c.phone);
    addProperty(out, v4 ? QStringLiteral("TEL;TYPE=work,fax;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,FAX"), c.fax);
    addProperty(out, v4 ? QStringLiteral("EMAIL;TYPE=work") : QStringLiteral("EMAIL;TYPE=INTERNET,WORK"), c.email);
    addProperty(out, QStringLiteral("NOTE"), c.note);
    // The contact's version says how these values are encoded, the other one how to write them.
    // The extras are not written, as their properties are already among these or in the fields
    // above.
    for (const vcard::Property &p : c.unmapped)
        out += vcard::contentLine(p, c.version, version);
    addLine(out, QStringLiteral("END:VCARD"));
    return out;
}

QByteArray VCardWriter::write(const QList<VCardContact> &contacts, Version version)
{
    QByteArray out;
    for (const VCardContact &c : contacts)
        out += writeCard(c, version);
    return out;
}
