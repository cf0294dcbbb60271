#include "exchange/VCardWriter.h"

namespace {

using vcard::escape;
using vcard::Version;

void addLine(QByteArray &out, const QString &line)
{
    out += vcard::fold(line.toUtf8());
}

void addProperty(QByteArray &out, const QString &nameAndParameters, const QString &value)
{
    if (!value.isEmpty())
        addLine(out, nameAndParameters + QLatin1Char(':') + value);
}

// A street of several lines is one component; its line breaks are escaped like any other.
QString component(const QString &text)
{
    return escape(text);
}

} // namespace

QString VCardWriter::formattedName(const VCardContact &contact)
{
    QString name = (contact.givenName + QLatin1Char(' ') + contact.familyName).trimmed();
    if (!name.isEmpty())
        return name;
    for (const QString *text : { &contact.formattedName, &contact.organization, &contact.phone, &contact.email }) {
        if (!text->trimmed().isEmpty())
            return text->trimmed();
    }
    return QString();
}

QByteArray VCardWriter::writeCard(const VCardContact &c, Version version)
{
    const bool v4 = version == Version::V40;
    QByteArray out;
    addLine(out, QStringLiteral("BEGIN:VCARD"));
    addLine(out, QStringLiteral("VERSION:") + vcard::versionText(version));
    addLine(out, QStringLiteral("PRODID:-//Tarnel//tarnel-admin//EN"));
    addLine(out, QStringLiteral("FN:") + escape(formattedName(c)));
    addLine(out,
        QStringLiteral("N:%1;%2;%3;%4;%5")
            .arg(component(c.familyName), component(c.givenName), component(c.additionalNames), component(c.prefixes),
                component(c.suffixes)));
    if (!c.organization.isEmpty() || !c.unit.isEmpty()) {
        QString org = escape(c.organization);
        if (!c.unit.isEmpty())
            org += QLatin1Char(';') + escape(c.unit);
        addLine(out, QStringLiteral("ORG:") + org);
    }
    addProperty(out, QStringLiteral("TITLE"), escape(c.title));
    if (!c.street.isEmpty() || !c.locality.isEmpty() || !c.region.isEmpty() || !c.postalCode.isEmpty()
        || !c.country.isEmpty())
        addLine(out,
            QStringLiteral("ADR;TYPE=%1:;;%2;%3;%4;%5;%6")
                .arg(v4 ? QStringLiteral("work") : QStringLiteral("WORK"), component(c.street), component(c.locality),
                    component(c.region), component(c.postalCode), component(c.country)));
    addProperty(out, v4 ? QStringLiteral("TEL;TYPE=work,voice;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,VOICE"),
        escape(c.phone));
    addProperty(
        out, v4 ? QStringLiteral("TEL;TYPE=work,fax;VALUE=text") : QStringLiteral("TEL;TYPE=WORK,FAX"), escape(c.fax));
    addProperty(
        out, v4 ? QStringLiteral("EMAIL;TYPE=work") : QStringLiteral("EMAIL;TYPE=INTERNET,WORK"), escape(c.email));
    addProperty(out, QStringLiteral("NOTE"), escape(c.note));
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
