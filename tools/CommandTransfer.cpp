#include "AdminDatabase.h"
#include "CommandArguments.h"
#include "Commands.h"
#include "NewFile.h"
#include "PersonColumns.h"
#include "PersonStore.h"
#include "ServerDatabase.h"
#include "exchange/CsvPersons.h"
#include "exchange/CsvReader.h"
#include "exchange/CsvWriter.h"
#include "exchange/VCardPerson.h"
#include "exchange/VCardWriter.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>
#include <algorithm>
#include <sys/stat.h>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

// The largest file an import reads. Every card or row is held in memory a few times over while
// it is read, so a bigger file (or a device that never ends) is refused before memory runs out.
constexpr qint64 MaxInputBytes = qint64(512) * 1024 * 1024;

QString tooLarge(const QString &fileName)
{
    return QStringLiteral("%1 is larger than %2 MiB, more than an import reads; split it into smaller files")
        .arg(fileName, QString::number(MaxInputBytes / (qint64(1024) * 1024)));
}

// Opens a file of contacts to read: a pipe is read to its end (process substitution,
// /dev/stdin); a folder or a device such as /dev/zero is no file of contacts and is not opened.
void openInput(QFile &file, const QString &fileName)
{
    if (QFileInfo(fileName).isDir())
        fail(QStringLiteral("%1 is a folder, not a file").arg(fileName));
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &status) == 0
        && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
        fail(QStringLiteral("%1 is a device, not a file").arg(fileName));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
}

QByteArray readInput(const QString &fileName)
{
    QFile file(fileName);
    openInput(file, fileName);
    if (!file.isSequential() && file.size() > MaxInputBytes)
        fail(tooLarge(fileName));
    // Read in steps up to one byte over the bound: a pipe, or a file that grows while it is read,
    // is stopped there too.
    QByteArray data;
    while (true) {
        const QByteArray chunk = file.read(qMin<qint64>(1 << 20, MaxInputBytes + 1 - data.size()));
        if (chunk.isEmpty())
            break;
        data += chunk;
        if (data.size() > MaxInputBytes)
            fail(tooLarge(fileName));
    }
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
    return data;
}

// The reader's own errors name no file; the user needs to know which.
template <typename Read> auto readFile(const QString &fileName, Read read)
{
    const QByteArray data = readInput(fileName);
    try {
        return read(data);
    } catch (const Error &error) {
        fail(QStringLiteral("%1: %2; nothing was imported").arg(fileName, error.description()));
    }
}

void writeOutput(const QString &fileName, const QByteArray &data)
{
    NewFile file(fileName);
    file.writeAll(data);
    file.commit();
}

struct Target
{
    std::shared_ptr<dao::Connection> db;
    qint64 user;
    QString userName;
};

Target openTarget(const CommandArguments &arguments, bool forImport)
{
    // Output files are refused before any work is done, so a wrong name costs nothing.
    if (!forImport)
        NewFile::refuseExisting(arguments.at(2));
    auto db = admin::openContactDatabase(arguments.at(0));
    const qint64 user = admin::findSalesPerson(*db, arguments.at(1));
    return Target { std::move(db), user, arguments.at(1).toUpper() };
}

void printExported(const QString &fileName, qsizetype count, const char *what, const QString &userName)
{
    QTextStream(stdout) << QStringLiteral("Wrote %1 %2 of %3 to %4.\n")
                               .arg(QString::number(count), QLatin1String(what), userName, fileName);
}

QString ignoredNote(const QMap<QString, int> &ignored)
{
    if (ignored.isEmpty())
        return QString();
    QStringList parts;
    for (auto it = ignored.cbegin(); it != ignored.cend(); ++it)
        parts << QStringLiteral("%1 (%2)").arg(it.key(), QString::number(it.value()));
    return QStringLiteral("ignored vCard properties that Tarnel does not keep: ") + parts.join(QStringLiteral(", "));
}

// --columns "Vorname=FirstName,Nachname=LastName": the file's columns and the fields they hold.
CsvPersons::Columns namedColumns(const QString &option)
{
    CsvPersons::Columns named;
    const QStringList fields = CsvPersons::tarnelColumns();
    QStringList seenColumns;
    QStringList seenFields;
    for (const QString &pair : option.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.lastIndexOf(QLatin1Char('='));
        const QString column = pair.left(equals).trimmed();
        const QString given = pair.mid(equals + 1).trimmed();
        const auto field = std::find_if(fields.cbegin(), fields.cend(),
            [&given](const QString &name) { return name.compare(given, Qt::CaseInsensitive) == 0; });
        if (equals <= 0 || column.isEmpty())
            throw UsageError {
                QStringLiteral("--columns takes COLUMN=FIELD pairs separated by commas, not \"%1\"").arg(pair.trimmed())
            };
        if (field == fields.cend())
            throw UsageError { QStringLiteral("--columns: \"%1\" is not one of Tarnel's fields: %2")
                                   .arg(given, fields.join(QStringLiteral(", "))) };
        if (seenColumns.contains(column, Qt::CaseInsensitive))
            throw UsageError { QStringLiteral("--columns names the column \"%1\" twice").arg(column) };
        if (seenFields.contains(*field))
            throw UsageError { QStringLiteral("--columns names the field %1 twice").arg(*field) };
        seenColumns << column;
        seenFields << *field;
        named.append({ column, *field });
    }
    if (!option.isEmpty() && named.isEmpty())
        throw UsageError { QStringLiteral("--columns names no column") };
    return named;
}

} // namespace

namespace commands {

int exportVCard(const CommandArguments &arguments)
{
    // Checked before anything is opened: a wrong version is wrong use, and costs nothing.
    const QString version = arguments.value(QStringLiteral("version"));
    if (arguments.hasValue(QStringLiteral("version")) && version != QLatin1String("3.0")
        && version != QLatin1String("4.0"))
        throw UsageError { QStringLiteral("--version takes 3.0 or 4.0, not \"%1\"").arg(version) };
    Target target = openTarget(arguments, false);
    QList<VCardContact> contacts;
    const QList<CPerson> persons = personStore::load(*target.db, target.user);
    const QHash<qint32, QString> uids = personStore::cardUids(*target.db, target.user, persons);
    for (const CPerson &person : persons) {
        contacts << VCardPerson::toContact(person);
        contacts.last().uid = uids.value(person.ID());
    }
    writeOutput(arguments.at(2),
        VCardWriter::write(contacts, version == QLatin1String("3.0") ? vcard::Version::V30 : vcard::Version::V40));
    printExported(arguments.at(2), contacts.size(), "persons", target.userName);
    return 0;
}

int importVCard(const CommandArguments &arguments)
{
    const QString &fileName = arguments.at(2);
    Target target = openTarget(arguments, true);
    // The cards are read, turned into persons and added one at a time: a file of any size takes
    // the memory of one card. Whatever refuses the whole file rolls back what was added.
    QFile file(fileName);
    openInput(file, fileName);
    vcard::CardReader reader(file);
    personStore::Importer importer(*target.db, target.user, arguments.flag(QStringLiteral("allow-duplicates")));
    QMap<QString, int> ignored;
    int read = 0;
    int unreadable = 0;
    try {
        vcard::Card card;
        QList<vcard::Skipped> skipped;
        const auto reportSkipped = [&]() {
            for (const vcard::Skipped &s : skipped)
                personStore::reportSkip(fileName, { s.line, QStringLiteral("card not read: ") + s.reason });
            unreadable += static_cast<int>(skipped.size());
            skipped.clear();
        };
        while (reader.next(card, skipped)) {
            reportSkipped();
            VCardPerson::Read person;
            QString reason;
            if (!VCardPerson::fromCard(card, person, reason)) {
                skipped.append({ card.line, reason });
                reportSkipped();
                continue;
            }
            for (auto it = person.contact.leftOut.cbegin(); it != person.contact.leftOut.cend(); ++it)
                ignored[it.key()] += it.value();
            ++read;
            if (const std::optional<personStore::Skip> skip = importer.add({ card.line, person.person }))
                personStore::reportSkip(fileName, *skip);
        }
        reportSkipped();
    } catch (const Error &error) {
        fail(QStringLiteral("%1: %2; nothing was imported").arg(fileName, error.description()));
    }
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("%1: cannot read: %2; nothing was imported").arg(fileName, file.errorString()));
    importer.commit();
    admin::refreshStatistics(*target.db);
    admin::close(*target.db);
    personStore::reportSummary(fileName, target.userName, read, importer.imported(), importer.duplicates(), 0,
        unreadable, ignoredNote(ignored));
    return personStore::exitStatus(importer.imported(), importer.duplicates(), unreadable);
}

int exportCsv(const CommandArguments &arguments)
{
    Target target = openTarget(arguments, false);
    CsvWriter csv(arguments.flag(QStringLiteral("bom")));
    QStringList header;
    for (const PersonColumn &column : personColumns())
        header << QLatin1String(column.name);
    csv.addRow(header);
    const QList<CPerson> persons = personStore::load(*target.db, target.user);
    for (const CPerson &person : persons) {
        QStringList row;
        for (const PersonColumn &column : personColumns())
            row << person.text(column.field);
        csv.addRow(row);
    }
    writeOutput(arguments.at(2), csv.data());
    printExported(arguments.at(2), persons.size(), "persons", target.userName);
    return 0;
}

int importCsv(const CommandArguments &arguments)
{
    const QString &fileName = arguments.at(2);
    // Checked before anything is opened: a wrong field is wrong use, and costs nothing.
    const CsvPersons::Columns named = namedColumns(arguments.value(QStringLiteral("columns")));
    Target target = openTarget(arguments, true);
    const QString encoding = arguments.value(QStringLiteral("encoding"));
    const CsvReader::Parsed parsed
        = readFile(fileName, [&encoding](const QByteArray &data) { return CsvReader::parse(data, encoding); });
    if (parsed.rows.isEmpty())
        fail(QStringLiteral("%1 is empty; nothing was imported").arg(fileName));
    const CsvPersons::Result read
        = readFile(fileName, [&parsed, &named](const QByteArray &) { return CsvPersons::read(parsed.rows, named); });

    QStringList notes;
    if (!read.unknown.isEmpty())
        notes << QStringLiteral("ignored columns that Tarnel does not keep: ")
                + read.unknown.join(QStringLiteral(", "));
    if (!read.leftOut.isEmpty())
        notes << QStringLiteral("left out, as Tarnel has no field for them: ")
                + read.leftOut.join(QStringLiteral(", "));
    const QString separator = parsed.separator == QLatin1Char('\t') ? QStringLiteral("tab")
                                                                    : QStringLiteral("\"%1\"").arg(parsed.separator);
    const QString layout = named.isEmpty() ? QStringLiteral("as %1 CSV").arg(read.layout)
                                           : QStringLiteral("in the columns named by --columns");
    QTextStream(stdout)
        << QStringLiteral("%1: read %2, %3, separated by %4.\n").arg(fileName, layout, parsed.encoding, separator);

    QList<personStore::Candidate> candidates;
    for (const CsvPersons::Candidate &candidate : read.persons)
        candidates.append({ candidate.line, candidate.person });
    QList<personStore::Skip> unreadable;
    for (const CsvPersons::Refused &refused : read.refused)
        unreadable.append({ refused.line, refused.reason });

    const personStore::ImportResult result
        = personStore::import(*target.db, target.user, candidates, arguments.flag(QStringLiteral("allow-duplicates")));
    admin::refreshStatistics(*target.db);
    admin::close(*target.db);
    personStore::report(fileName, target.userName, static_cast<int>(candidates.size()), result, unreadable,
        notes.join(QLatin1Char('\n')));
    return personStore::exitStatus(result, unreadable);
}

int exportLogCsv(const CommandArguments &arguments)
{
    Target target = openTarget(arguments, false);
    CsvWriter csv(arguments.flag(QStringLiteral("bom")));
    csv.addRow({ QStringLiteral("Date"), QStringLiteral("Person"), QStringLiteral("Type"), QStringLiteral("Notes") });
    dao::Statement select(*target.db,
        QStringLiteral("SELECT e.contactDate, p.FirstName, p.LastName, t.contactTypeDescription, "
                       "e.contactDescription FROM contactEntries e "
                       "LEFT JOIN Person p ON p.PersonID = e.PersonID "
                       "LEFT JOIN contactTypes t ON t.contactTypeID = e.contactType "
                       "WHERE e.SalesPersonID = ? ORDER BY e.contactDate DESC, e.contactEntryID DESC"),
        admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, target.user);
    qsizetype count = 0;
    while (select.step()) {
        CPerson person; // the names as the program shows them
        person.setFirstName(select.text(1));
        person.setLastName(select.text(2));
        const QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
        csv.addRow({ select.text(0), name, select.text(3), select.text(4) });
        ++count;
    }
    writeOutput(arguments.at(2), csv.data());
    printExported(arguments.at(2), count, "contact entries", target.userName);
    return 0;
}

} // namespace commands
