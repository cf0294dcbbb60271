#include "exchange/CsvPersons.h"

#include "exchange/OutlookColumns.h"
#include "platform/Error.h"
#include "records/PersonFields.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {

// Ends the whole read without a result, so it is kept for an empty file or an unusable header; a
// fault in a single row goes to the result's refused list instead.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("CsvPersons"), text);
}

// What a column of a layout holds, written as a short code:
//   f:Column            a field of the person (PersonFields' column name)
//   name                a whole name, split when the file gives no first and last name
//   x:Label             a text for the notes under that label
//   phone:rank:kind     a phone; the lowest rank with a value becomes the person's phone
//   fax:rank:kind       a fax, chosen the same way
//   email:rank:kind     an e-mail, chosen the same way
//   adr:rank:kind:part  part (street, street2, street3, ext, pobox, city, region, zip, country)
//                       of an address; the lowest rank with a value becomes the person's address
//   skip                metadata of another column (an e-mail's display name), not reported
//   out                 something a person has no place for (a birthday), reported when filled
struct LayoutColumn
{
    // Compared without regard to case, after blanks around the file's header are cut.
    QString header;
    QString code;
};

struct Layout
{
    QString name;
    QList<LayoutColumn> columns;
    bool numbered = false; // Google's "Phone 1 - Value" columns
    bool guarded = false; // Tarnel's own export: leading apostrophes of guarded cells come off
    // What the program writes into a column it has nothing for (Outlook's birthday "0/0/00",
    // gender "Unspecified"): not reported as left out.
    QStringList nothing;
    // Outlook in another language: its columns that are not listed are still Outlook's, and
    // reported as left out when they hold something, not as unknown.
    bool restIsOut = false;
    // The fewest columns the header must name for the file to be read in this layout.
    int minimum = 1;
};

// A column name as compared: blanks of any kind and number as one space, without regard to
// case, a dash as a hyphen, and Romanian's s with a comma or a cedilla left out (the published
// names of Outlook's Romanian columns lost that letter in places: "potă" for "poştă").
QString headerKey(const QString &name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case 0x015E: // Ş
        case 0x015F: // ş
        case 0x0218: // Ș
        case 0x0219: // ș
            break;
        case 0x021A: // Ț
            key += QChar(0x0162);
            break;
        case 0x021B: // ț
            key += QChar(0x0163);
            break;
        case 0x2013: // en dash
        case 0x2014: // em dash
            key += QLatin1Char('-');
            break;
        default:
            key += c.isSpace() ? QChar(QLatin1Char(' ')) : c;
        }
    }
    return key.simplified().toCaseFolded();
}

// Derived from PersonFields, so a new field there is accepted in an import with no change here.
// The column LastName gets the code f:LastName.
QList<LayoutColumn> tarnelLayout()
{
    QList<LayoutColumn> columns;
    for (const PersonField &field : PersonFields)
        columns.append({ QLatin1String(field.column), QStringLiteral("f:") + QLatin1String(field.column) });
    return columns;
}

// Outlook's "Business Street", "Business Street 2", "Business Address PO Box"; Thunderbird's
// "Work Address", "Work Address 2", "Work ZipCode".
QList<LayoutColumn> addressColumns(const QString &prefix, int rank, const QString &kind, bool outlook)
{
    // Each pair is a header suffix, with its leading blank, and the part it fills. Prefix
    // "Business" with rank 1 and " Street 2" gives the header "Business Street 2" and the code
    // adr:1:business:street2.
    const QList<std::pair<const char *, const char *>> parts = outlook
        ? QList<std::pair<const char *, const char *>> { { " Street", "street" }, { " Street 2", "street2" },
              { " Street 3", "street3" }, { " City", "city" }, { " State", "region" }, { " Postal Code", "zip" },
              { " Country/Region", "country" }, { " Address PO Box", "pobox" } }
        : QList<std::pair<const char *, const char *>> { { " Address", "street" }, { " Address 2", "street2" },
              { " City", "city" }, { " State", "region" }, { " ZipCode", "zip" }, { " Country", "country" } };
    QList<LayoutColumn> columns;
    for (const auto &[suffix, part] : parts)
        columns.append({ prefix + QLatin1String(suffix),
            QStringLiteral("adr:%1:%2:%3").arg(QString::number(rank), kind, QLatin1String(part)) });
    return columns;
}

const QList<Layout> &layouts()
{
    static const QList<Layout> all = [] {
        QList<Layout> list;
        list.append({ "Tarnel", tarnelLayout(), false, true, {} });

        list.append({ "Google Contacts",
            { { "First Name", "f:FirstName" }, { "Middle Name", "x:Middle name" }, { "Last Name", "f:LastName" },
                { "Phonetic First Name", "out" }, { "Phonetic Middle Name", "out" }, { "Phonetic Last Name", "out" },
                { "Name Prefix", "x:Prefix" }, { "Name Suffix", "x:Suffix" }, { "Nickname", "x:Nickname" },
                { "File As", "skip" }, { "Organization Name", "f:Company" }, { "Organization Title", "f:Title" },
                { "Organization Department", "f:Department" }, { "Birthday", "out" }, { "Notes", "f:Notes" },
                { "Photo", "out" }, { "Labels", "out" } },
            true, false, {} });

        list.append({ "Google Contacts (older layout)",
            { { "Name", "name" }, { "Given Name", "f:FirstName" }, { "Additional Name", "x:Middle name" },
                { "Family Name", "f:LastName" }, { "Yomi Name", "out" }, { "Given Name Yomi", "out" },
                { "Additional Name Yomi", "out" }, { "Family Name Yomi", "out" }, { "Name Prefix", "x:Prefix" },
                { "Name Suffix", "x:Suffix" }, { "Initials", "out" }, { "Nickname", "x:Nickname" },
                { "Short Name", "out" }, { "Maiden Name", "x:Maiden name" }, { "Birthday", "out" }, { "Gender", "out" },
                { "Location", "out" }, { "Billing Information", "out" }, { "Directory Server", "out" },
                { "Mileage", "out" }, { "Occupation", "x:Occupation" }, { "Hobby", "out" }, { "Sensitivity", "out" },
                { "Priority", "out" }, { "Subject", "out" }, { "Notes", "f:Notes" }, { "Language", "out" },
                { "Photo", "out" }, { "Group Membership", "out" } },
            true, false, {} });

        QList<LayoutColumn> outlook = { { "Title", "x:Prefix" }, { "First Name", "f:FirstName" },
            { "Middle Name", "x:Middle name" }, { "Last Name", "f:LastName" }, { "Suffix", "x:Suffix" },
            { "Company", "f:Company" }, { "Department", "f:Department" }, { "Job Title", "f:Title" },
            { "Primary Phone", "phone:0:" }, { "Business Phone", "phone:1:business" },
            { "Company Main Phone", "phone:2:company" }, { "Mobile Phone", "phone:3:mobile" },
            { "Business Phone 2", "phone:4:business" }, { "Home Phone", "phone:5:home" },
            { "Home Phone 2", "phone:6:home" }, { "Other Phone", "phone:7:other" }, { "Car Phone", "phone:8:car" },
            { "Assistant's Phone", "phone:9:assistant" }, { "Callback", "phone:9:callback" },
            { "ISDN", "phone:9:ISDN" }, { "Pager", "phone:9:pager" }, { "Radio Phone", "phone:9:radio" },
            { "TTY/TDD Phone", "phone:9:TTY/TDD" }, { "Telex", "phone:9:telex" }, { "Business Fax", "fax:1:business" },
            { "Home Fax", "fax:2:home" }, { "Other Fax", "fax:3:other" }, { "E-mail Address", "email:1:" },
            { "E-mail Type", "skip" }, { "E-mail Display Name", "skip" }, { "E-mail 2 Address", "email:2:" },
            { "E-mail 2 Type", "skip" }, { "E-mail 2 Display Name", "skip" }, { "E-mail 3 Address", "email:3:" },
            { "E-mail 3 Type", "skip" }, { "E-mail 3 Display Name", "skip" }, { "Notes", "f:Notes" },
            { "Web Page", "x:Web" }, { "Account", "out" }, { "Anniversary", "out" },
            { "Assistant's Name", "x:Assistant" }, { "Billing Information", "out" }, { "Birthday", "out" },
            { "Categories", "out" }, { "Children", "out" }, { "Directory Server", "out" }, { "Gender", "out" },
            { "Government ID Number", "out" }, { "Hobby", "out" }, { "Initials", "out" },
            { "Internet Free Busy", "out" }, { "Keywords", "out" }, { "Language", "out" }, { "Location", "out" },
            { "Manager's Name", "out" }, { "Mileage", "out" }, { "Office Location", "x:Office" },
            { "Organizational ID Number", "out" }, { "Priority", "out" }, { "Private", "out" },
            { "Profession", "x:Profession" }, { "Referred By", "out" }, { "Sensitivity", "out" }, { "Spouse", "out" },
            { "User 1", "out" }, { "User 2", "out" }, { "User 3", "out" }, { "User 4", "out" } };
        outlook << addressColumns(QStringLiteral("Business"), 1, QStringLiteral("business"), true)
                << addressColumns(QStringLiteral("Home"), 2, QStringLiteral("home"), true)
                << addressColumns(QStringLiteral("Other"), 3, QStringLiteral("other"), true);
        const QStringList outlookNothing = { QStringLiteral("0/0/00"), QStringLiteral("Unspecified"),
            QStringLiteral("Normal"), QStringLiteral("False") };
        list.append({ QStringLiteral("Outlook"), outlook, false, false, outlookNothing });

        QList<LayoutColumn> thunderbird = { { "First Name", "f:FirstName" }, { "Last Name", "f:LastName" },
            { "Display Name", "name" }, { "Nickname", "x:Nickname" }, { "Primary Email", "email:1:" },
            { "Secondary Email", "email:2:" }, { "Screen Name", "x:Screen name" }, { "Work Phone", "phone:1:work" },
            { "Mobile Number", "phone:2:mobile" }, { "Home Phone", "phone:3:home" },
            { "Pager Number", "phone:4:pager" }, { "Fax Number", "fax:1:" }, { "Job Title", "f:Title" },
            { "Department", "f:Department" }, { "Organization", "f:Company" }, { "Web Page 1", "x:Web" },
            { "Web Page 2", "x:Web" }, { "Birth Year", "out" }, { "Birth Month", "out" }, { "Birth Day", "out" },
            { "Custom 1", "out" }, { "Custom 2", "out" }, { "Custom 3", "out" }, { "Custom 4", "out" },
            { "Notes", "f:Notes" } };
        thunderbird << addressColumns(QStringLiteral("Work"), 1, QStringLiteral("work"), false)
                    << addressColumns(QStringLiteral("Home"), 2, QStringLiteral("home"), false);
        list.append({ "Thunderbird", thunderbird, false, false, {} });

        // Outlook in other languages: each column does what the English column it stands for
        // does, but for what Outlook fills in for every contact (gender, priority, sensitivity)
        // in words of that language. An empty birthday is "0.0.00" where dates are written so.
        QHash<QString, QString> englishCodes;
        for (const LayoutColumn &column : outlook)
            englishCodes.insert(column.header, column.code);
        const QStringList everyContact
            = { QStringLiteral("Gender"), QStringLiteral("Priority"), QStringLiteral("Sensitivity") };
        for (const OutlookLanguage &language : outlookLanguages()) {
            QList<LayoutColumn> columns;
            for (int i = 0; i < OutlookColumnCount; ++i) {
                const QString &english = outlookEnglishColumns().at(i);
                Q_ASSERT(englishCodes.contains(english));
                const QString code
                    = everyContact.contains(english) ? QStringLiteral("skip") : englishCodes.value(english);
                for (const QString &name : language.columns.at(i).split(QLatin1Char('|'), Qt::SkipEmptyParts))
                    columns.append({ name, code });
            }
            list.append({ QStringLiteral("Outlook (%1)").arg(language.name), columns, false, false,
                outlookNothing + QStringList { QStringLiteral("0.0.00") }, true, 3 });
        }
        return list;
    }();
    return all;
}

// Google's numbered columns: "E-mail 2 - Value", "Phone 1 - Type", "Address 1 - PO Box".
const QRegularExpression &numberedColumn()
{
    // The three captures are the kind, the number and the property: "Phone 1 - Value" gives Phone,
    // 1 and Value. Columns with the same kind and number belong to one entry.
    static const QRegularExpression re(
        QStringLiteral("^(E-mail|Phone|Address|Website|Organization|Relation|Event|IM|Custom Field|External ID) "
                       "(\\d+) - (.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The code of each of the header's columns in the layout, empty for a column it does not know. A
// name the layout gives more than one column (French Outlook's "Titre": the title before the
// name, and later the job title) goes to them in their order where the header has it as often,
// else to the last of them.
QStringList codesOf(const Layout &layout, const QStringList &header)
{
    QHash<QString, QStringList> byKey;
    for (const LayoutColumn &column : layout.columns)
        byKey[headerKey(column.header)].append(column.code);
    QStringList keys;
    QHash<QString, int> occurrences;
    for (const QString &name : header) {
        keys << headerKey(name);
        ++occurrences[keys.last()];
    }
    QHash<QString, int> seen;
    QStringList codes;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString &key = keys.at(i);
        const QStringList candidates = byKey.value(key);
        if (!candidates.isEmpty()) {
            const qsizetype index = candidates.size() - occurrences.value(key) + seen[key]++;
            codes << candidates.at(std::clamp<qsizetype>(index, 0, candidates.size() - 1));
            continue;
        }
        const auto match = layout.numbered ? numberedColumn().match(header.at(i).trimmed()) : QRegularExpressionMatch();
        codes << (match.hasMatch()
                ? QStringLiteral("g:%1:%2:%3")
                      .arg(match.captured(1).toLower(), match.captured(2), match.captured(3).toLower())
                : QString());
    }
    return codes;
}

// One candidate for a field that takes a single value. The lowest rank wins, and order decides
// between equal ranks; kind only labels the value when it goes to the notes.
struct Entry
{
    int rank = 0;
    int order = 0;
    QString kind;
    QString value;
};

// An address gathered from several columns, its parts keyed by the part names of the adr codes.
// Google's addresses add the part "formatted", the whole address as one text.
struct AddressEntry
{
    int rank = 0;
    int order = 0;
    QString kind;
    QMap<QString, QString> parts;
};

// A bare number needs the words to be understood within an address: "12" becomes "P.O. Box 12",
// while "PO Box 12" has letters already and stays as it is. Blank input gives an empty string,
// which the callers leave out.
QString postOfficeBox(const QString &box)
{
    const QString trimmed = box.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const bool hasLetter = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isLetter(); });
    return hasLetter ? trimmed : QStringLiteral("P.O. Box ") + trimmed;
}

// Makes a line for the notes: "Phone (home): 555" with a kind, "Phone: 555" without one.
QString labelled(const QString &label, const QString &kind, const QString &value)
{
    return (kind.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, kind)) + QStringLiteral(": ") + value;
}

// Returns null for an empty list, otherwise a pointer into the list itself. The list must not
// change while the pointer is used, as choose in read compares entries with it by address.
const Entry *best(const QList<Entry> &entries)
{
    const Entry *chosen = nullptr;
    for (const Entry &e : entries) {
        if (!chosen || std::pair(e.rank, e.order) < std::pair(chosen->rank, chosen->order))
            chosen = &e;
    }
    return chosen;
}

// Google marks the primary entry with "* " before its type and puts several values of one type
// into one cell, separated by " ::: ".
void addGoogleEntry(const QString &kind, const QString &type, const QString &value, int number, QList<Entry> &phones,
    QList<Entry> &faxes, QList<Entry> &emails, QStringList &extras)
{
    QString label = type.trimmed();
    // "* Work" is the primary entry with the label "Work"; the star must come off before the label
    // is shown or searched.
    const bool primary = label.startsWith(QLatin1Char('*'));
    if (primary)
        label = label.mid(1).trimmed();
    const QStringList values = value.split(QStringLiteral(" ::: "), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString v = values.at(i).trimmed();
        if (v.isEmpty())
            continue;
        const bool work = label.contains(QLatin1String("work"), Qt::CaseInsensitive);
        // A lower rank is preferred: a primary entry first, then work, then the rest; within a
        // group the entry's number counts, then the place in the cell. The first value of "* Home"
        // in Phone 1 gets 0 + 10 + 0 = 10, a work phone in Phone 2 gets 1000 + 20 = 1020, and the
        // second value of a home Phone 1 gets 2000 + 10 + 1 = 2011. Only the first value of a
        // primary cell gets the 0. The groups stay apart while number * 10 + i is below 1000.
        const int rank = (primary && i == 0 ? 0 : (work ? 1 : 2)) * 1000 + number * 10 + int(i);
        if (kind == QLatin1String("phone")) {
            // Google's fax numbers come as phone entries, so only the label tells them apart:
            // "Work Fax" goes to the faxes.
            const bool fax = label.contains(QLatin1String("fax"), Qt::CaseInsensitive);
            (fax ? faxes : phones).append({ rank, rank, label.toLower(), v });
        } else if (kind == QLatin1String("e-mail")) {
            emails.append({ rank, rank, label.toLower(), v });
        } else if (kind == QLatin1String("website")) {
            extras << labelled(QStringLiteral("Web"), label.toLower(), v);
        } else {
            // The remaining kinds have no field of their own and become notes. The kind arrives in
            // lower case, so its first letter is raised again: "relation" gives "Relation
            // (friend): ...".
            extras << labelled(kind.at(0).toUpper() + kind.mid(1), label.toLower(), v);
        }
    }
}

QStringList tarnelFieldNames()
{
    QStringList names;
    for (const PersonField &field : PersonFields)
        names << QLatin1String(field.column);
    return names;
}

// The layout whose columns the header names most, Tarnel's own first among equals; a header that
// names too few of any layout's columns is refused, listing its columns and Tarnel's fields so
// that the user can name them.
Layout knownLayout(const QStringList &header)
{
    const Layout *layout = nullptr;
    qsizetype bestCount = 0;
    for (const Layout &candidate : layouts()) {
        const QStringList codes = codesOf(candidate, header);
        const qsizetype count
            = std::count_if(codes.cbegin(), codes.cend(), [](const QString &code) { return !code.isEmpty(); });
        if (count >= candidate.minimum && count > bestCount) {
            bestCount = count;
            layout = &candidate;
        }
    }
    if (!layout)
        fail(QStringLiteral("the first row is not a header of person columns: expected Tarnel's columns (%1) or the "
                            "header row of a Google Contacts, Outlook or Thunderbird export. The file's columns are "
                            "%2; name the ones to read with --columns \"COLUMN=FIELD,...\", FIELD one of %3")
                 .arg(tarnelFieldNames().join(QLatin1Char(',')), header.join(QStringLiteral(", ")),
                     tarnelFieldNames().join(QStringLiteral(", "))));
    return *layout;
}

// The columns the caller named, each read into one of Tarnel's fields; the file's other columns
// are left out. A name the header does not have is refused, listing the header's columns.
Layout namedLayout(const QStringList &header, const CsvPersons::Columns &named)
{
    Layout layout { QStringLiteral("named columns"), {}, false, false, {} };
    QStringList keys;
    for (const QString &name : header)
        keys << headerKey(name);
    for (const auto &[column, field] : named) {
        if (!keys.contains(headerKey(column)))
            fail(QStringLiteral("the header has no column \"%1\"; its columns are %2")
                     .arg(column, header.join(QStringLiteral(", "))));
        layout.columns.append({ column, QStringLiteral("f:") + field });
    }
    return layout;
}

} // namespace

QStringList CsvPersons::tarnelColumns()
{
    return tarnelFieldNames();
}

// Puts an apostrophe before a cell that a spreadsheet could take for a formula: "=1+1" becomes
// "'=1+1". Leading apostrophes are skipped before the test, so "'=1" becomes "''=1" and unguard
// can give back exactly what was there. "'abc" is left alone.
QString CsvPersons::guard(const QString &cell)
{
    qsizetype i = 0;
    while (i < cell.size() && cell.at(i) == QLatin1Char('\''))
        ++i;
    // An empty cell or one of apostrophes only has nothing to guard, and the lookup below needs a
    // character at i.
    if (i == cell.size())
        return cell;
    static const QString starts = QStringLiteral("=+-@\t\r");
    return starts.contains(cell.at(i)) ? QLatin1Char('\'') + cell : cell;
}

// Takes off one apostrophe, and only if guard would have put it there. "'=1" gives "=1", as
// guarding that yields the cell again; "'tis" stays, because guard leaves "tis" without an
// apostrophe.
QString CsvPersons::unguard(const QString &cell)
{
    if (!cell.startsWith(QLatin1Char('\'')))
        return cell;
    const QString rest = cell.mid(1);
    return guard(rest) == cell ? rest : cell;
}

// The reading of one file: its layout, each header column's code split into its parts, and what
// the rows so far left out.
struct CsvPersons::Reader::Private
{
    Layout layout;
    QStringList header;
    QList<QStringList> parts; // of each column's code, split at ':' ("" for a column no layout knows)
    QList<int> fieldOf; // of each column whose code is a field's, the field's place in PersonFields
    bool ownExport = false;
    QStringList unknown;
    QStringList leftOut;
};

namespace {

// What a row holds, gathered from its cells before a person is made of it.
struct RowParts
{
    QString fields[PersonFieldCount];
    QString fullName;
    QStringList extras;
    QList<Entry> phones, faxes, emails;
    std::map<QString, AddressEntry> addresses;
    std::map<std::pair<QString, int>, QMap<QString, QString>> google;
};

// Whether the text is only blanks (as trimmed() would leave nothing of it), without a copy.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

void leaveOut(QStringList &leftOut, const QString &column, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    if (!leftOut.contains(column, cs))
        leftOut << column;
}

// Each cell into its field, label or entry; false when no cell holds text.
bool gatherCells(const CsvPersons::Reader::Private &d, const QStringList &cells, RowParts &row, QStringList &leftOut)
{
    bool anyText = false;
    QString unguarded;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QStringList &parts = d.parts.at(i);
        const QString &kind = parts.first();
        const QString &cell = cells.at(i);
        const bool guarded = d.layout.guarded && cell.startsWith(QLatin1Char('\''));
        const QString &value = guarded ? (unguarded = CsvPersons::unguard(cell)) : cell;
        // Tarnel's own columns keep a value of blanks, as the person had it.
        if (value.isEmpty() || (isBlank(value) && !(d.layout.guarded && kind == u"f")))
            continue;
        anyText = true;
        if (kind.isEmpty() && d.header.at(i).trimmed().isEmpty()) {
            leaveOut(leftOut, QStringLiteral("column %1 (no name)").arg(i + 1));
        } else if (kind.isEmpty() || kind == u"out") {
            if (!kind.isEmpty() && !d.layout.nothing.contains(value.trimmed()))
                leaveOut(leftOut, d.header.at(i));
        } else if (kind == u"f") {
            row.fields[d.fieldOf.at(i)] = value;
        } else if (kind == u"name") {
            row.fullName = value.trimmed();
        } else if (kind == u"x") {
            row.extras << parts.at(1) + QStringLiteral(": ") + value.trimmed();
        } else if (kind == u"phone" || kind == u"fax" || kind == u"email") {
            QList<Entry> &list = kind == u"phone" ? row.phones : (kind == u"fax" ? row.faxes : row.emails);
            list.append({ parts.at(1).toInt(), int(i), parts.at(2), value.trimmed() });
        } else if (kind == u"adr") {
            AddressEntry &a = row.addresses[parts.at(1) + QLatin1Char(':') + parts.at(2)];
            a.rank = parts.at(1).toInt();
            a.kind = parts.at(2);
            a.parts[parts.at(3)] = value.trimmed();
        } else if (kind == u"g") {
            row.google[{ parts.at(1), parts.at(2).toInt() }][parts.at(3)] = value;
        }
    }
    return anyText;
}

// Google's numbered entries become phones, e-mails, addresses and the organisation.
void gatherGoogleEntries(RowParts &row, QStringList &leftOut)
{
    for (const auto &[key, values] : row.google) {
        const QString &kind = key.first;
        const int number = key.second;
        const QString type = values.value(QStringLiteral("type"), values.value(QStringLiteral("label")));
        if (kind == QLatin1String("address")) {
            AddressEntry &a = row.addresses[QStringLiteral("g%1").arg(number, 4, 10, QLatin1Char('0'))];
            QString label = type.trimmed();
            const bool primary = label.startsWith(QLatin1Char('*'));
            if (primary)
                label = label.mid(1).trimmed();
            a.rank
                = (primary ? 0 : (label.contains(QLatin1String("work"), Qt::CaseInsensitive) ? 1 : 2)) * 1000 + number;
            a.kind = label.toLower();
            a.parts[QStringLiteral("street")] = values.value(QStringLiteral("street")).trimmed();
            a.parts[QStringLiteral("city")] = values.value(QStringLiteral("city")).trimmed();
            a.parts[QStringLiteral("region")] = values.value(QStringLiteral("region")).trimmed();
            a.parts[QStringLiteral("zip")] = values.value(QStringLiteral("postal code")).trimmed();
            a.parts[QStringLiteral("country")] = values.value(QStringLiteral("country")).trimmed();
            a.parts[QStringLiteral("pobox")] = values.value(QStringLiteral("po box")).trimmed();
            a.parts[QStringLiteral("ext")] = values.value(QStringLiteral("extended address")).trimmed();
            a.parts[QStringLiteral("formatted")] = values.value(QStringLiteral("formatted")).trimmed();
        } else if (kind == QLatin1String("organization")) {
            QString *fields = row.fields;
            const int company = personFieldIndex("Company");
            const int title = personFieldIndex("Title");
            const int department = personFieldIndex("Department");
            const QString name = values.value(QStringLiteral("name")).trimmed();
            if (number == 1 && fields[company].isEmpty()) {
                fields[company] = name;
                fields[title] = fields[title].isEmpty() ? values.value(QStringLiteral("title")) : fields[title];
                fields[department]
                    = fields[department].isEmpty() ? values.value(QStringLiteral("department")) : fields[department];
            } else if (!name.isEmpty()) {
                row.extras << QStringLiteral("Organization: ") + name;
            }
        } else if (values.contains(QStringLiteral("value"))) {
            addGoogleEntry(kind, type, values.value(QStringLiteral("value")), number, row.phones, row.faxes, row.emails,
                row.extras);
        } else {
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                if (!it.value().trimmed().isEmpty())
                    leaveOut(
                        leftOut, QStringLiteral("%1 %2 - %3").arg(kind).arg(number).arg(it.key()), Qt::CaseInsensitive);
            }
        }
    }
}

// The lowest ranked phone, fax and e-mail go to their fields, unless the file has a column of
// its own for the field; the others end the notes.
void choosePhoneFaxEmail(RowParts &row)
{
    const auto choose = [&row](QList<Entry> &list, const char *field, const QString &label) {
        const Entry *chosen = best(list);
        if (!chosen)
            return;
        const int index = personFieldIndex(field);
        if (row.fields[index].isEmpty())
            row.fields[index] = chosen->value;
        else
            chosen = nullptr; // the file's own column for the field wins
        for (const Entry &e : list) {
            if (&e != chosen)
                row.extras << labelled(label, e.kind, e.value);
        }
    };
    choose(row.phones, "Phone", QStringLiteral("Phone"));
    choose(row.faxes, "FAX", QStringLiteral("Fax"));
    choose(row.emails, "EMail", QStringLiteral("E-mail"));
}

// The lowest ranked address with text is the person's; the others end the notes, one line each.
void chooseAddress(RowParts &row)
{
    const AddressEntry *address = nullptr;
    for (const auto &[key, a] : row.addresses) {
        const bool filled
            = std::any_of(a.parts.cbegin(), a.parts.cend(), [](const QString &part) { return !part.isEmpty(); });
        if (filled && (!address || a.rank < address->rank))
            address = &a;
    }
    for (const auto &[key, a] : row.addresses) {
        const QMap<QString, QString> &p = a.parts;
        if (&a == address) {
            QStringList lines;
            for (const QString &part : { p.value(QStringLiteral("street")), p.value(QStringLiteral("street2")),
                     p.value(QStringLiteral("street3")), p.value(QStringLiteral("ext")),
                     postOfficeBox(p.value(QStringLiteral("pobox"))) }) {
                if (!part.isEmpty())
                    lines << part;
            }
            const bool onlyFormatted = lines.isEmpty() && p.value(QStringLiteral("city")).isEmpty();
            row.fields[personFieldIndex("Address")]
                = onlyFormatted ? p.value(QStringLiteral("formatted")) : lines.join(QLatin1Char('\n'));
            row.fields[personFieldIndex("City")] = p.value(QStringLiteral("city"));
            row.fields[personFieldIndex("State")] = p.value(QStringLiteral("region"));
            row.fields[personFieldIndex("ZipCode")] = p.value(QStringLiteral("zip"));
            if (!p.value(QStringLiteral("country")).isEmpty())
                row.extras << QStringLiteral("Country: ") + p.value(QStringLiteral("country"));
            continue;
        }
        QStringList parts;
        for (const char *name :
            { "street", "street2", "street3", "ext", "pobox", "city", "region", "zip", "country" }) {
            const QString part = name == QByteArray("pobox") ? postOfficeBox(p.value(QLatin1String(name)))
                                                             : p.value(QLatin1String(name));
            if (!part.isEmpty())
                parts << QString(part).replace(QLatin1Char('\n'), QStringLiteral(", "));
        }
        if (parts.isEmpty() && !p.value(QStringLiteral("formatted")).isEmpty())
            parts << QString(p.value(QStringLiteral("formatted"))).replace(QLatin1Char('\n'), QStringLiteral(", "));
        if (!parts.isEmpty())
            row.extras << labelled(QStringLiteral("Address"), a.kind, parts.join(QStringLiteral(", ")));
    }
}

// A whole name, where the file gives no first and last name and the name is not the company's:
// the last word is the last name.
void splitFullName(RowParts &row)
{
    QString *fields = row.fields;
    const int first = personFieldIndex("FirstName");
    const int last = personFieldIndex("LastName");
    const int company = personFieldIndex("Company");
    if (fields[first].trimmed().isEmpty() && fields[last].trimmed().isEmpty() && !row.fullName.isEmpty()
        && row.fullName.compare(fields[company].trimmed(), Qt::CaseInsensitive) != 0) {
        const qsizetype blank = row.fullName.lastIndexOf(QLatin1Char(' '));
        fields[last] = blank < 0 ? row.fullName : row.fullName.mid(blank + 1);
        fields[first] = blank < 0 ? QString() : row.fullName.left(blank);
    }
}

// The person, through CPerson's set procedures, with the extras ending the notes.
CPerson personOf(RowParts &row)
{
    QString &notes = row.fields[personFieldIndex("Notes")];
    if (!row.extras.isEmpty())
        notes += (notes.isEmpty() ? QString() : QStringLiteral("\n")) + row.extras.join(QLatin1Char('\n'));
    CPerson person;
    for (int i = 0; i < PersonFieldCount; ++i)
        person.setText(i, row.fields[i]);
    return person;
}

bool hasNoNameCompanyPhoneOrEmail(const CPerson &person)
{
    return isBlank(person.FirstName()) && isBlank(person.LastName()) && isBlank(person.Company())
        && isBlank(person.Phone()) && isBlank(person.EMail());
}

} // namespace

CsvPersons::Reader::Reader(const QStringList &header, const Columns &named)
    : d(std::make_unique<Private>())
{
    d->layout = named.isEmpty() ? knownLayout(header) : namedLayout(header, named);
    d->header = header;
    QStringList codes = codesOf(d->layout, header);
    QHash<QString, QString> seenField;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString &name = header.at(i);
        QString &code = codes[i];
        // Thunderbird ends every row with a separator: a column without a name, and mostly empty.
        if (code.isEmpty() && !name.trimmed().isEmpty()) {
            if (d->layout.restIsOut)
                code = QStringLiteral("out");
            else
                d->unknown << name;
        }
        if (d->layout.guarded && code.startsWith(QLatin1String("f:"))) {
            if (seenField.contains(code))
                fail(QStringLiteral("the header names the column %1 twice").arg(code.mid(2)));
            seenField.insert(code, name);
        }
        d->parts << code.split(QLatin1Char(':'));
        d->fieldOf << (code.startsWith(QLatin1String("f:")) ? personFieldIndex(code.mid(2).toStdString()) : -1);
    }
    // Tarnel's export names every column of the person, in its order.
    d->ownExport = d->layout.guarded && header == tarnelColumns();
}

CsvPersons::Reader::~Reader() = default;

const QString &CsvPersons::Reader::layout() const
{
    return d->layout.name;
}

const QStringList &CsvPersons::Reader::unknown() const
{
    return d->unknown;
}

const QStringList &CsvPersons::Reader::leftOut() const
{
    return d->leftOut;
}

std::variant<CsvPersons::Candidate, CsvPersons::Refused> CsvPersons::Reader::read(CsvReader::Row row)
{
    const qsizetype columns = d->header.size();
    // Thunderbird ends every row of its export with a separator its header does not have:
    // fields past the header that hold nothing are no data.
    while (row.fields.size() > columns && row.fields.last().trimmed().isEmpty())
        row.fields.removeLast();
    if (row.fields.size() != columns)
        return Refused { row.line,
            QStringLiteral("row not read: it has %1 field(s), the header has %2")
                .arg(QString::number(row.fields.size()), QString::number(columns)) };
    RowParts parts;
    if (!gatherCells(*d, row.fields, parts, d->leftOut))
        return Refused { row.line, QStringLiteral("row not read: it has no text in any person column") };
    gatherGoogleEntries(parts, d->leftOut);
    choosePhoneFaxEmail(parts);
    chooseAddress(parts);
    splitFullName(parts);
    const CPerson person = personOf(parts);
    // A row of Tarnel's own export was a stored person, whatever it holds; in other files a row
    // without a name, company, phone or e-mail is a heading or a stray note.
    if (!d->ownExport && hasNoNameCompanyPhoneOrEmail(person))
        return Refused { row.line, QStringLiteral("row not stored: it has no name, company, phone or e-mail") };
    return Candidate { row.line, person };
}

CsvPersons::Result CsvPersons::read(const QList<CsvReader::Row> &rows, const Columns &named)
{
    if (rows.isEmpty())
        fail(QStringLiteral("the file is empty"));
    Reader reader(rows.first().fields, named);
    Result result;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        auto read = reader.read(rows.at(r));
        if (auto *candidate = std::get_if<Candidate>(&read))
            result.persons.append(std::move(*candidate));
        else
            result.refused.append(std::get<Refused>(std::move(read)));
    }
    result.layout = reader.layout();
    result.unknown = reader.unknown();
    result.leftOut = reader.leftOut();
    return result;
}
