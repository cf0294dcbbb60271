/*
 * Turns vCard data into contacts. read lets vcard::parse split the data into cards and passes each
 * one to toContact, which fills the contact's fields from the properties it picks and marks those
 * as used. A second walk over the card puts the unmarked properties into unmapped and sorts them
 * into extras lines, leftOut counts or neither. The file-local helpers decode a single property
 * for the card's version, choose among several of a kind, or word an extras line. The positions
 * kept in contact.from index card.properties, so they fit only that card with its property list
 * unchanged.
 */
#include "exchange/VCardReader.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace {

using vcard::Property;

QString normalisedBreaks(QString text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    // CR LF has to be replaced first: were lone CRs turned into LF before it, "a\r\nb" would come
    // out as "a\n\nb", with one break too many. In this order "a\r\nb\rc" becomes "a\nb\nc".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Line breaks as LF, unless the card names each one (Tarnel's own cards): then as they were.
void setBreaks(const Property &p, QStringList &texts)
{
    const QString breaks = p.parameter(vcard::LineBreaksParameter);
    if (!breaks.isEmpty()) {
        // The parameter names the breaks of all the property's texts together, so the whole list
        // is handed over rather than one component at a time.
        vcard::restoreLineBreaks(texts, breaks);
        return;
    }
    for (QString &text : texts) {
        if (text.contains(QLatin1Char('\r')))
            text = normalisedBreaks(text);
    }
}

QString textOf(const Property &p, const QString &version)
{
    QStringList text { vcard::unescape(p.value, version) };
    setBreaks(p, text);
    return text.first();
}

// Pads the components with empty strings up to count, so a caller may use at(i) for every i below
// it. A longer value keeps its further components, which toContact relies on for the units of ORG.
QStringList structured(const Property &p, const QString &version, int count)
{
    QStringList parts = vcard::components(p.value, version);
    setBreaks(p, parts);
    while (parts.size() < count)
        parts << QString();
    return parts;
}

QString telephone(const Property &p, const QString &version)
{
    // A tel: URI is 4.0's (or one marked VALUE=uri); a number given as text, and every number of
    // 2.1 and 3.0, stays as it is, also one that begins with tel:.
    const QString type = p.parameter(QStringLiteral("VALUE"));
    const bool uri = type.compare(QLatin1String("uri"), Qt::CaseInsensitive) == 0
        || (version == QLatin1String("4.0") && type.compare(QLatin1String("text"), Qt::CaseInsensitive) != 0);
    if (!uri)
        return textOf(p, version);
    QString value = p.value.trimmed();
    if (value.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
        return value.mid(4);
    // A value marked as a URI but of another scheme, such as sip:, is returned without unescaping,
    // since text escapes do not belong to a URI. A 4.0 number with neither a VALUE nor a tel:
    // prefix falls through and is read as text.
    if (p.parameter(QStringLiteral("VALUE")).compare(QLatin1String("uri"), Qt::CaseInsensitive) == 0)
        return value;
    return textOf(p, version);
}

// The property to keep in a field: the most preferred, among equals a work one, else the first.
const Property *choose(const QList<const Property *> &candidates)
{
    const Property *chosen = nullptr;
    int best = 0;
    for (const Property *p : candidates) {
        // The lowest rank wins. Doubling the preference leaves room for the work bit without
        // letting it outweigh a preference: preference 1 without work gives 3 and beats preference
        // 2 with work, which gives 4, while at equal preference 1 the work entry wins with 2
        // against 3. The strict comparison below keeps the earlier property on a tie, and an empty
        // list yields nullptr.
        const int rank = p->preference() * 2 + (p->hasType(QStringLiteral("work")) ? 0 : 1);
        if (!chosen || rank < best) {
            chosen = p;
            best = rank;
        }
    }
    return chosen;
}

// "cell, home" of TYPE=cell,home,voice,pref: the kinds that tell the user something.
QString kindsOf(const Property &p)
{
    static const QStringList plain = { QStringLiteral("voice"), QStringLiteral("pref"), QStringLiteral("internet"),
        QStringLiteral("x400"), QStringLiteral("text"), QStringLiteral("postal"), QStringLiteral("parcel"),
        QStringLiteral("dom"), QStringLiteral("intl") };
    QStringList kinds;
    for (const QString &type : p.types()) {
        if (!plain.contains(type) && !kinds.contains(type))
            kinds << type;
    }
    return kinds.join(QStringLiteral(", "));
}

QString labelled(const QString &label, const Property &p, const QString &value)
{
    const QString kinds = kindsOf(p);
    // Both arguments go into one arg call, so a "%1" inside a type name is not replaced in turn.
    // An empty value leaves a line that ends in ": ", which toContact removes at the end.
    return (kinds.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, kinds)) + QStringLiteral(": ") + value;
}

// Needs all seven ADR components, which callers ensure through structured(p, version, 7). Empty
// ones are skipped, so ";;Main St 1;Springfield;;12345;" reads "Main St 1, Springfield, 12345".
// Line breaks inside a part become commas to keep the extra on one line.
QString addressLine(const QStringList &adr)
{
    QStringList parts;
    for (int i : { 0, 1, 2, 3, 4, 5, 6 }) {
        const QString part = QString(adr.at(i)).replace(QLatin1Char('\n'), QStringLiteral(", ")).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

// A post office box given as a number only gets its words; "Postfach 12" stays as it is.
QString postOfficeBox(const QString &box)
{
    const QString trimmed = box.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A single letter anywhere is enough to leave the text alone, so "12-3" becomes "P.O. Box
    // 12-3" but "12A" stays "12A".
    const bool hasLetter = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isLetter(); });
    return hasLetter ? trimmed : QStringLiteral("P.O. Box ") + trimmed;
}

// The pointers refer into c and are valid only while it lives. The array size must match the list:
// with fewer entries the rest would be null, and toContact dereferences every one.
std::array<const QString *, 18> textsOf(const VCardContact &c)
{
    return { &c.formattedName, &c.familyName, &c.givenName, &c.additionalNames, &c.prefixes, &c.suffixes,
        &c.organization, &c.unit, &c.title, &c.street, &c.locality, &c.region, &c.postalCode, &c.country, &c.phone,
        &c.fax, &c.email, &c.note };
}

// Properties about the card rather than the person. They are not counted as left out, but
// toContact still keeps them in unmapped.
bool isBookkeeping(const QString &name)
{
    static const QStringList names = { QStringLiteral("PRODID"), QStringLiteral("REV"), QStringLiteral("UID"),
        QStringLiteral("KIND"), QStringLiteral("CLIENTPIDMAP"), QStringLiteral("SOURCE"), QStringLiteral("NAME"),
        QStringLiteral("PROFILE"), QStringLiteral("SORT-STRING") };
    return names.contains(name);
}

} // namespace

QString VCardReader::text(const vcard::Property &property, const QString &version)
{
    return textOf(property, version);
}

QString VCardReader::telephone(const vcard::Property &property, const QString &version)
{
    // The leading :: is needed: inside the class, the plain name finds this member first, and the
    // call would recurse without end.
    return ::telephone(property, version);
}

QString VCardReader::street(const QStringList &adr)
{
    QStringList lines;
    // Listed in the order the lines appear, not in ADR order. value() gives an empty string past
    // the end, so a shorter list is accepted, and empty parts add no line.
    for (const QString &part : { adr.value(2), adr.value(1), postOfficeBox(adr.value(0)) }) {
        if (!part.isEmpty())
            lines << part;
    }
    return lines.join(QLatin1Char('\n'));
}

bool VCardReader::toContact(const vcard::Card &card, VCardContact &contact, QString &reason)
{
    const QString &version = card.version;
    contact = VCardContact();
    contact.line = card.line;
    contact.version = version;
    // Pointer arithmetic on the card's own array: p must point into card.properties, not at a
    // copy.
    const auto indexOf = [&card](const Property *p) { return qsizetype(p - card.properties.constData()); };
    // By the property's place in the card, what went into a field (a card may hold many notes).
    struct Used
    {
        // One mark per property, held without a heap allocation for cards of up to 32 properties.
        QVarLengthArray<bool, 32> marks;
        const Property *first;
        Used &operator<<(const Property *p)
        {
            marks[p - first] = true;
            return *this;
        }
        bool contains(const Property *p) const { return marks[p - first]; }
    } used { QVarLengthArray<bool, 32>(card.properties.size(), false), card.properties.constData() };

    if (const auto fns = card.all(QStringLiteral("FN")); !fns.isEmpty()) {
        contact.formattedName = textOf(*fns.first(), version).trimmed();
        used << fns.first();
        contact.from.fn = indexOf(fns.first());
    }
    if (const auto ns = card.all(QStringLiteral("N")); !ns.isEmpty()) {
        // Only the first N is read. The five components keep their blanks in the fields, while the
        // extras lines below use trimmed copies and are added only when something is left.
        const QStringList n = structured(*ns.first(), version, 5);
        contact.familyName = n.at(0);
        contact.givenName = n.at(1);
        contact.additionalNames = n.at(2);
        contact.prefixes = n.at(3);
        contact.suffixes = n.at(4);
        used << ns.first();
        contact.from.n = indexOf(ns.first());
        if (!contact.additionalNames.trimmed().isEmpty())
            contact.extras << QStringLiteral("Middle name: ") + contact.additionalNames.trimmed();
        if (!contact.prefixes.trimmed().isEmpty())
            contact.extras << QStringLiteral("Prefix: ") + contact.prefixes.trimmed();
        if (!contact.suffixes.trimmed().isEmpty())
            contact.extras << QStringLiteral("Suffix: ") + contact.suffixes.trimmed();
    }
    if (const auto orgs = card.all(QStringLiteral("ORG")); !orgs.isEmpty()) {
        const QStringList org = structured(*orgs.first(), version, 1);
        contact.organization = org.first();
        QStringList units = org.mid(1);
        units.removeIf([](const QString &unit) { return unit.isEmpty(); });
        // The first component is the organisation and the non-empty rest become one text:
        // "Acme;Sales;;North" gives "Acme" with the unit "Sales, North".
        contact.unit = units.join(QStringLiteral(", "));
        used << orgs.first();
        contact.from.org = indexOf(orgs.first());
    }
    if (const auto titles = card.all(QStringLiteral("TITLE")); !titles.isEmpty()) {
        contact.title = textOf(*titles.first(), version);
        used << titles.first();
        contact.from.title = indexOf(titles.first());
    }

    const QList<const Property *> addresses = card.all(QStringLiteral("ADR"));
    const Property *address = choose(addresses);
    if (address) {
        QStringList adr = structured(*address, version, 7);
        // Some programs set a blank before a part (" 94043"); Tarnel's own cards hold the parts
        // as the user typed them.
        if (!vcard::writtenByTarnel(card)) {
            for (QString &part : adr)
                part = vcard::withoutBlanks(part);
        }
        contact.street = street(adr);
        contact.locality = adr.at(3);
        contact.region = adr.at(4);
        contact.postalCode = adr.at(5);
        contact.country = adr.at(6);
        used << address;
        contact.from.address = indexOf(address);
        if (!contact.country.trimmed().isEmpty())
            contact.extras << QStringLiteral("Country: ") + contact.country.trimmed();
    } else if (const Property *label = choose(card.all(QStringLiteral("LABEL")))) {
        // A 2.1 or 3.0 card may give its address only as the label printed on a letter.
        contact.street = textOf(*label, version).trimmed();
        used << label;
        // from.address may thus point at a LABEL instead of an ADR, so whoever uses it has to look
        // at the property's name. When the card has an ADR, its LABELs are not used and end up in
        // unmapped and leftOut.
        contact.from.address = indexOf(label);
    }

    QList<const Property *> phones;
    QList<const Property *> faxes;
    // The fax type decides even when other types stand beside it. A fax that is not chosen still
    // shows up in the extras as a phone, for example "Phone (work, fax): ...", because kindsOf
    // keeps "fax".
    for (const Property *p : card.all(QStringLiteral("TEL")))
        (p->hasType(QStringLiteral("fax")) ? faxes : phones).append(p);
    const Property *phone = choose(phones);
    const Property *fax = choose(faxes);
    if (phone) {
        contact.phone = telephone(*phone, version);
        used << phone;
        contact.from.phone = indexOf(phone);
    }
    if (fax) {
        contact.fax = telephone(*fax, version);
        used << fax;
        contact.from.fax = indexOf(fax);
    }
    const QList<const Property *> emails = card.all(QStringLiteral("EMAIL"));
    const Property *email = choose(emails);
    if (email) {
        contact.email = textOf(*email, version);
        used << email;
        contact.from.email = indexOf(email);
    }
    QStringList notes;
    // Every NOTE is used, so none reaches unmapped. Their texts are joined in card order, and
    // from.notes holds the positions in that same order.
    for (const Property *p : card.all(QStringLiteral("NOTE"))) {
        notes << textOf(*p, version);
        used << p;
        contact.from.notes << indexOf(p);
    }
    contact.note = notes.join(QLatin1Char('\n'));

    // Everything else, in the card's order: into the extras, or left out.
    for (const Property &p : card.properties) {
        // This works on addresses, so the loop has to bind p by reference; a copy would lie
        // outside the array the marks belong to.
        if (used.contains(&p))
            continue;
        // Kept whether or not the property also yields an extras line below: extras are for
        // reading, unmapped is what VCardWriter puts back into a card.
        contact.unmapped << p;
        if (p.name == QLatin1String("TEL"))
            contact.extras << labelled(QStringLiteral("Phone"), p, telephone(p, version));
        else if (p.name == QLatin1String("EMAIL"))
            contact.extras << labelled(QStringLiteral("E-mail"), p, textOf(p, version).trimmed());
        else if (p.name == QLatin1String("ADR"))
            contact.extras << labelled(QStringLiteral("Address"), p, addressLine(structured(p, version, 7)));
        else if (p.name == QLatin1String("NICKNAME"))
            contact.extras << QStringLiteral("Nickname: ") + textOf(p, version);
        else if (p.name == QLatin1String("ROLE"))
            contact.extras << QStringLiteral("Role: ") + textOf(p, version);
        else if (p.name == QLatin1String("URL"))
            contact.extras << labelled(QStringLiteral("Web"), p, textOf(p, version));
        else if (p.name == QLatin1String("FN") || p.name == QLatin1String("N"))
            ; // a second name of the same person
        else if (p.name == QLatin1String("ORG") || p.name == QLatin1String("TITLE"))
            contact.extras << (p.name == QLatin1String("ORG") ? QStringLiteral("Organization: ")
                                                              : QStringLiteral("Title: "))
                    + structured(p, version, 1).join(QStringLiteral(", "));
        else if (!isBookkeeping(p.name))
            contact.leftOut[p.name] += 1;
    }
    // Drops lines whose value was empty, such as "Nickname: " from an empty NICKNAME.
    contact.extras.removeIf([](const QString &line) { return line.endsWith(QStringLiteral(": ")); });

    // Every card that holds something of a person becomes one, also a card of only an address
    // or a note; a card of only a birthday or a photo does not.
    const auto texts = textsOf(contact);
    const bool holdsNothing
        = std::all_of(texts.cbegin(), texts.cend(), [](const QString *text) { return text->trimmed().isEmpty(); });
    // The extras count too, so a card with just a nickname or a web address is accepted. On false
    // the contact stays partly filled, and read discards it.
    if (holdsNothing && contact.extras.isEmpty()) {
        reason = QStringLiteral("nothing to keep (no name, organization, address, phone, e-mail or note)");
        return false;
    }
    return true;
}

VCardReadResult VCardReader::read(const QByteArray &data)
{
    const vcard::ParseResult parsed = vcard::parse(data);
    VCardReadResult result;
    result.skipped = parsed.skipped;
    for (const vcard::Card &card : parsed.cards) {
        VCardContact contact;
        QString reason;
        if (!toContact(card, contact, reason)) {
            result.skipped.append({ card.line, reason });
            continue;
        }
        // Reached only for accepted cards, so the properties of a skipped card are not in the
        // totals. Counts add up per name: one PHOTO in one card and two in another give 3.
        for (auto it = contact.leftOut.cbegin(); it != contact.leftOut.cend(); ++it)
            result.ignoredProperties[it.key()] += it.value();
        result.contacts.append(contact);
    }
    // The cards skipped by the parser come first in the list and those rejected above after them.
    // Sorting by line puts both in file order, and entries of the same line keep their relative
    // order.
    std::stable_sort(result.skipped.begin(), result.skipped.end(),
        [](const VCardSkipped &a, const VCardSkipped &b) { return a.line < b.line; });
    return result;
}
