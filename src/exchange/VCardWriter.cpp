#include "exchange/VCardWriter.h"

namespace {

constexpr qsizetype FoldOctets = 75;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

void addLine(QByteArray &out, const QString &line)
{
    out += VCardWriter::fold(line.toUtf8());
}

void addProperty(QByteArray &out, const char *nameAndParameters, const QString &value)
{
    if (!value.isEmpty())
        addLine(out, QLatin1String(nameAndParameters) + QLatin1Char(':') + value);
}

QString formattedName(const VCardContact &contact)
{
    const QString name = (contact.givenName + QLatin1Char(' ') + contact.familyName).trimmed();
    if (!name.isEmpty())
        return name;
    if (!contact.formattedName.isEmpty())
        return contact.formattedName;
    if (!contact.organization.isEmpty())
        return contact.organization;
    return contact.email;
}

} // namespace

QString VCardWriter::escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u',':
            out += QLatin1String("\\,");
            break;
        case u';':
            out += QLatin1String("\\;");
            break;
        case u'\r':
            // CR LF, CR or LF: each one line break.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray VCardWriter::fold(const QByteArray &line)
{
    QByteArray out;
    qsizetype start = 0;
    qsizetype room = FoldOctets;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        // Back up to the first byte of a character, so no UTF-8 sequence is split.
        while (cut > start && isContinuationByte(line.at(cut)))
            --cut;
        if (cut == start) // cannot happen with valid UTF-8; never loop forever
            cut = start + room;
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        room = FoldOctets - 1; // the leading blank of a continuation line counts
    }
    out += line.mid(start);
    out += "\r\n";
    return out;
}

QByteArray VCardWriter::write(const QList<VCardContact> &contacts)
{
    QByteArray out;
    for (const VCardContact &c : contacts) {
        addLine(out, QStringLiteral("BEGIN:VCARD"));
        addLine(out, QStringLiteral("VERSION:4.0"));
        addLine(out, QStringLiteral("PRODID:-//Tarnel//tarnel-admin//EN"));
        addLine(out, QStringLiteral("FN:") + escape(formattedName(c)));
        addLine(out, QStringLiteral("N:%1;%2;;;").arg(escape(c.familyName), escape(c.givenName)));
        if (!c.organization.isEmpty() || !c.unit.isEmpty()) {
            QString org = escape(c.organization);
            if (!c.unit.isEmpty())
                org += QLatin1Char(';') + escape(c.unit);
            addLine(out, QStringLiteral("ORG:") + org);
        }
        addProperty(out, "TITLE", escape(c.title));
        if (!c.street.isEmpty() || !c.locality.isEmpty() || !c.region.isEmpty() || !c.postalCode.isEmpty())
            addLine(out,
                QStringLiteral("ADR;TYPE=work:;;%1;%2;%3;%4;")
                    .arg(escape(c.street), escape(c.locality), escape(c.region), escape(c.postalCode)));
        addProperty(out, "TEL;TYPE=work,voice;VALUE=text", escape(c.phone));
        addProperty(out, "TEL;TYPE=work,fax;VALUE=text", escape(c.fax));
        addProperty(out, "EMAIL;TYPE=work", escape(c.email));
        addProperty(out, "NOTE", escape(c.note));
        addLine(out, QStringLiteral("END:VCARD"));
    }
    return out;
}
