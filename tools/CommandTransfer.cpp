#include "AdminDatabase.h"
#include "CommandArguments.h"
#include "Commands.h"
#include "ConsoleOutput.h"
#include "NewFile.h"
#include "PersonColumns.h"
#include "PersonStore.h"
#include "ServerDatabase.h"
#include "exchange/CsvPersons.h"
#include "exchange/CsvReader.h"
#include "exchange/CsvWriter.h"
#include "exchange/VCardPerson.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>
#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <variant>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

// The most of a pipe the CSV import takes in (it reads its input twice, so a pipe is read whole
// first): a bigger one, or a device that never ends, is refused before memory runs out. A file is
// read row by row, whatever its size.
constexpr qint64 MaxInputBytes = qint64(512) * 1024 * 1024;

// The figure comes from MaxInputBytes, so the message follows a change of the bound; now it says
// 512 MiB.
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

// The file to read piece by piece: the file itself, or the bytes of a pipe (read to its end as
// readInput reads them, within its bound), so that it can be read twice.
std::unique_ptr<QIODevice> openInput(const QString &fileName)
{
    if (QFileInfo(fileName).isFile()) {
        auto file = std::make_unique<QFile>(fileName);
        if (!file->open(QIODevice::ReadOnly))
            fail(QStringLiteral("%1: cannot read: %2").arg(fileName, file->errorString()));
        return file;
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(readInput(fileName));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// What an export writes waits here up to a piece, then goes to the new file, which appears at its
// name only once complete.
class PieceWriter
{
public:
    explicit PieceWriter(NewFile &file)
        : m_file(file)
    {
        m_piece.reserve(Piece + (1 << 16));
    }
    void write(QByteArrayView data)
    {
        m_piece += data;
        if (m_piece.size() >= Piece) {
            m_file.append(m_piece);
            m_piece.resize(0); // its room is kept for the next piece
        }
    }
    void commit()
    {
        m_file.append(m_piece);
        m_piece.clear();
        m_file.commit();
    }

private:
    static constexpr qsizetype Piece = qsizetype(1) << 20;
    NewFile &m_file;
    QByteArray m_piece;
};

// What a command works on: user is the key used in queries, userName the upper case name used in
// messages.
struct Target
{
    std::shared_ptr<dao::Connection> db;
    qint64 user;
    QString userName;
};

// For an export, argument 2 must be the output file, which is checked here; an import reads its
// input file later, once the database and the sales person are known to be there.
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

// A QMap is walked in key order, so 3 of X-B and 1 of X-A give "X-A (1), X-B (3)". With nothing
// ignored the note is empty.
QString ignoredNote(const QMap<QString, int> &ignored)
{
    if (ignored.isEmpty())
        return QString();
    QStringList parts;
    for (auto it = ignored.cbegin(); it != ignored.cend(); ++it)
        parts << QStringLiteral("%1 (%2)").arg(it.key(), QString::number(it.value()));
    return QStringLiteral("ignored vCard properties that Tarnel does not keep: ") + parts.join(QStringLiteral(", "));
}

// "x.csv: read as Outlook (German) CSV, Windows-1252, separated by ",".", or in the columns
// named by --columns (an empty layout).
void announceCsv(const QString &fileName, const QString &layout, const CsvReader::Stream &rows)
{
    const QString separator = rows.separator() == QLatin1Char('\t') ? QStringLiteral("tab")
                                                                    : QStringLiteral("\"%1\"").arg(rows.separator());
    const QString how = layout.isEmpty() ? QStringLiteral("in the columns named by --columns")
                                         : QStringLiteral("as %1 CSV").arg(layout);
    QTextStream(stdout)
        << QStringLiteral("%1: read %2, %3, separated by %4.\n").arg(fileName, how, rows.encoding(), separator);
}

// The header's columns that no layout knows, and those left out with text in some row.
QString ignoredColumnsNote(const CsvPersons::Reader &reader)
{
    QStringList notes;
    if (!reader.unknown().isEmpty())
        notes << QStringLiteral("ignored columns that Tarnel does not keep: ")
                + reader.unknown().join(QStringLiteral(", "));
    if (!reader.leftOut().isEmpty())
        notes << QStringLiteral("left out, as Tarnel has no field for them: ")
                + reader.leftOut().join(QStringLiteral(", "));
    return notes.join(QLatin1Char('\n'));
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
    const vcard::Version cardVersion = version == QLatin1String("3.0") ? vcard::Version::V30 : vcard::Version::V40;
    Target target = openTarget(arguments, false);
    NewFile file(arguments.at(2));
    PieceWriter out(file);
    const personStore::CardUids uids(*target.db, target.user);
    qsizetype count = 0;
    // Person by person, none held: in a transaction, where a server hands the rows over in chunks.
    dao::Transaction read(*target.db, admin::source());
    VCardPerson::CardWriter writer(cardVersion);
    QByteArray card;
    personStore::forEach(*target.db, target.user, [&](const CPerson &person) {
        card.resize(0);
        writer.write(card, person, uids.of(person.ID()));
        out.write(card);
        ++count;
    });
    read.commit();
    out.commit();
    printExported(arguments.at(2), count, "persons", target.userName);
    return 0;
}

int importVCard(const CommandArguments &arguments)
{
    const console::GatheredErrors gathered;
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
            if (const std::optional<personStore::Skip> skip = importer.add(card.line, person.person))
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
    NewFile file(arguments.at(2));
    PieceWriter out(file);
    if (arguments.flag(QStringLiteral("bom")))
        out.write(CsvWriter::utf8Bom());
    QStringList header;
    for (const PersonColumn &column : personColumns())
        header << QLatin1String(column.name);
    out.write(CsvWriter::row(header));
    qsizetype count = 0;
    dao::Transaction read(*target.db, admin::source());
    QByteArray row;
    personStore::forEach(*target.db, target.user, [&](const CPerson &person) {
        row.resize(0); // its room stays from one row to the next
        for (const PersonColumn &column : personColumns()) {
            if (&column != &personColumns().front())
                row += ',';
            CsvWriter::appendField(row, person.text(column.field));
        }
        row += "\r\n";
        out.write(row);
        ++count;
    });
    read.commit();
    out.commit();
    printExported(arguments.at(2), count, "persons", target.userName);
    return 0;
}

int importCsv(const CommandArguments &arguments)
{
    const console::GatheredErrors gathered;
    const QString &fileName = arguments.at(2);
    // Checked before anything is opened: a wrong field is wrong use, and costs nothing.
    const CsvPersons::Columns named = namedColumns(arguments.value(QStringLiteral("columns")));
    Target target = openTarget(arguments, true);
    const std::unique_ptr<QIODevice> input = openInput(fileName);
    // Row by row, into the address book as they are read, in one transaction: a file that turns
    // out unreadable part of the way leaves nothing imported.
    int read = 0;
    int unreadable = 0;
    std::optional<personStore::Importer> importer;
    QString ignored;
    try {
        CsvReader::Stream rows(*input, arguments.value(QStringLiteral("encoding")));
        CsvReader::Row header;
        if (!rows.next(header))
            throw Error(1, QStringLiteral("tarnel-admin"), QStringLiteral("the file is empty"));
        CsvPersons::Reader reader(header.fields, named);
        announceCsv(fileName, named.isEmpty() ? reader.layout() : QString(), rows);
        importer.emplace(*target.db, target.user, arguments.flag(QStringLiteral("allow-duplicates")));
        CsvReader::Row row;
        while (rows.next(row)) {
            auto person = reader.read(std::move(row));
            if (const auto *candidate = std::get_if<CsvPersons::Candidate>(&person)) {
                ++read;
                if (const auto duplicate = importer->add(candidate->line, candidate->person))
                    personStore::reportSkip(fileName, *duplicate);
            } else {
                ++unreadable;
                const auto &refused = std::get<CsvPersons::Refused>(person);
                personStore::reportSkip(fileName, { refused.line, refused.reason });
            }
        }
        importer->commit();
        ignored = ignoredColumnsNote(reader);
    } catch (const Error &error) {
        fail(QStringLiteral("%1: %2; nothing was imported").arg(fileName, error.description()));
    }
    admin::refreshStatistics(*target.db);
    admin::close(*target.db);
    personStore::reportSummary(
        fileName, target.userName, read, importer->imported(), importer->duplicates(), 0, unreadable, ignored);
    return personStore::exitStatus(importer->imported(), importer->duplicates(), unreadable);
}

int exportLogCsv(const CommandArguments &arguments)
{
    Target target = openTarget(arguments, false);
    NewFile file(arguments.at(2));
    PieceWriter out(file);
    if (arguments.flag(QStringLiteral("bom")))
        out.write(CsvWriter::utf8Bom());
    out.write(CsvWriter::row(
        { QStringLiteral("Date"), QStringLiteral("Person"), QStringLiteral("Type"), QStringLiteral("Notes") }));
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
        out.write(CsvWriter::row({ select.text(0), name, select.text(3), select.text(4) }));
        ++count;
    }
    out.commit();
    printExported(arguments.at(2), count, "contact entries", target.userName);
    return 0;
}

} // namespace commands
