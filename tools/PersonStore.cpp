#include "PersonStore.h"

#include "AdminDatabase.h"
#include "ConsoleOutput.h"
#include "PersonColumns.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

QString selectSql()
{
    QStringList names;
    for (const PersonColumn &column : personColumns())
        names << QLatin1String(column.name);
    return QStringLiteral(
        "SELECT PersonID, %1 FROM Person WHERE SalesPersonID = ? ORDER BY LastName, FirstName, PersonID")
        .arg(names.join(QStringLiteral(", ")));
}

QString insertSql()
{
    QStringList names;
    QStringList marks;
    for (const PersonColumn &column : personColumns()) {
        names << QLatin1String(column.name);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO Person (SalesPersonID, %1) VALUES (?, %2)")
        .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Two entries are the same person when their names match (without regard to case and blanks)
// and they share a phone or an e-mail; entries without a name, when their companies match and
// they share a phone or an e-mail. Entries with neither are never taken for one another.
QString folded(const QString &text)
{
    return text.simplified().toCaseFolded();
}

QString phoneKey(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit() || (c == QLatin1Char('+') && digits.isEmpty()))
            digits += c;
    }
    return digits;
}

QStringList duplicateKeys(const CPerson &person)
{
    QString who = folded(person.FirstName()) + QChar(0) + folded(person.LastName());
    if (who.size() == 1) {
        if (folded(person.Company()).isEmpty())
            return {};
        who = QStringLiteral("company") + QChar(0) + folded(person.Company());
    }
    QStringList keys;
    if (const QString phone = phoneKey(person.Phone()); !phone.isEmpty())
        keys << who + QChar(0) + QStringLiteral("phone") + QChar(0) + phone;
    if (const QString email = folded(person.EMail()); !email.isEmpty())
        keys << who + QChar(0) + QStringLiteral("email") + QChar(0) + email;
    return keys;
}

using console::print;

} // namespace

namespace personStore {

void forEach(dao::Connection &db, qint64 salesPersonID, const std::function<void(const CPerson &)> &each)
{
    dao::Statement select(db, selectSql(), admin::source());
    dao::StatementScope scope(select);
    // A server hands the rows over a chunk at a time (inside the caller's transaction).
    select.readInChunks(1000);
    select.bindInt64(1, salesPersonID);
    while (select.step()) {
        CPerson person;
        person.setID(static_cast<qint32>(select.int64(0)));
        int index = 1;
        for (const PersonColumn &column : personColumns())
            person.setText(column.field, select.text(index++));
        each(person);
    }
}

QList<CPerson> load(dao::Connection &db, qint64 salesPersonID)
{
    QList<CPerson> persons;
    forEach(db, salesPersonID, [&persons](const CPerson &person) { persons << person; });
    return persons;
}

CardUids::CardUids(dao::Connection &db, qint64 salesPersonID)
{
    if (!db.table(db.defaultSchema(), QStringLiteral("CardDavCard")).has_value())
        return;
    dao::Statement select(db,
        QStringLiteral("SELECT c.PersonID, c.UID FROM CardDavCard c JOIN CardDavBook b ON b.BookID = c.BookID "
                       "WHERE b.SalesPersonID = ? ORDER BY c.CardID DESC"),
        admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    // The first card of a person comes last and stays.
    while (select.step()) {
        if (!select.text(1).isEmpty())
            m_synced.insert(static_cast<qint32>(select.int64(0)), select.text(1));
    }
}

QString CardUids::of(qint32 personID) const
{
    // A name-based UUID (RFC 4122, version 5) of the person's key, in a namespace of Tarnel's own.
    static const QUuid ns(QStringLiteral("6f1c3a52-8d0e-4b7a-9c55-2e4f7d1b9a30"));
    const auto synced = m_synced.constFind(personID);
    if (synced != m_synced.cend())
        return *synced;
    return QUuid::createUuidV5(ns, QStringLiteral("Person/%1").arg(personID)).toString(QUuid::WithoutBraces);
}

// The session's table of the keys of the persons the user has, for the duplicate check of one
// import; dropped when the import ends.
const QString KeyTable = QStringLiteral("tarnel_import_keys");

Importer::Importer(dao::Connection &db, qint64 salesPersonID, bool allowDuplicates)
    : m_db(db)
    , m_salesPersonID(salesPersonID)
    , m_allowDuplicates(allowDuplicates)
    , m_transaction(std::make_unique<dao::Transaction>(db, admin::source()))
{
    m_insert = std::make_unique<dao::Statement>(db, insertSql(), admin::source());
    if (allowDuplicates)
        return;
    db.execute(QStringLiteral("CREATE TEMP TABLE %1 (KeyText TEXT PRIMARY KEY)").arg(KeyTable), admin::source());
    m_lookUp = std::make_unique<dao::Statement>(
        db, QStringLiteral("SELECT 1 FROM %1 WHERE KeyText = ?").arg(KeyTable), admin::source());
    m_remember = std::make_unique<dao::Statement>(db,
        QStringLiteral("INSERT INTO %1 (KeyText) VALUES (?) ON CONFLICT DO NOTHING").arg(KeyTable), admin::source());
    dao::Statement select(db, selectSql(), admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    while (select.step()) {
        CPerson person;
        int index = 1;
        for (const PersonColumn &column : personColumns())
            person.setText(column.field, select.text(index++));
        for (const QString &key : duplicateKeys(person))
            remember(key);
    }
}

// Statements go before the transaction: an import that did not commit is rolled back whole, its
// table of keys with it.
Importer::~Importer() = default;

namespace {

// A key as the table holds it: a hash, as a server's text takes no NUL.
QString storedKey(const QString &key)
{
    // 96 bits of it: a short key keeps the table's index small, and two keys of a million
    // persons' share them by chance about once in 10^16 imports.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).first(12).toHex());
}

} // namespace

bool Importer::known(const QString &key)
{
    dao::StatementScope scope(*m_lookUp);
    m_lookUp->bindText(1, storedKey(key));
    return m_lookUp->step();
}

void Importer::remember(const QString &key)
{
    m_remember->bindText(1, storedKey(key));
    m_remember->run();
}

std::optional<Skip> Importer::add(const Candidate &candidate)
{
    const CPerson &person = candidate.person;
    if (!m_allowDuplicates) {
        const QStringList keys = duplicateKeys(person);
        const auto shared = std::find_if(keys.cbegin(), keys.cend(), [this](const QString &key) { return known(key); });
        if (shared != keys.cend()) {
            ++m_duplicates;
            const bool byPhone = shared->section(QChar(0), -2, -2) == QStringLiteral("phone");
            const bool nameless = person.FirstName().trimmed().isEmpty() && person.LastName().trimmed().isEmpty();
            return Skip { candidate.line,
                QStringLiteral("%1 (%2 \"%3\") not imported: a person with the same %4 and %2 is already in the "
                               "address book")
                    .arg(personLabel(person), byPhone ? QStringLiteral("phone") : QStringLiteral("e-mail"),
                        byPhone ? person.Phone() : person.EMail(),
                        nameless ? QStringLiteral("company") : QStringLiteral("name")) };
        }
        for (const QString &key : keys)
            remember(key);
    }
    m_insert->bindInt64(1, m_salesPersonID);
    int index = 2;
    for (const PersonColumn &column : personColumns())
        m_insert->bindText(index++, person.text(column.field));
    m_insert->run();
    ++m_imported;
    return std::nullopt;
}

void Importer::commit()
{
    m_lookUp.reset();
    m_remember.reset();
    m_insert.reset();
    if (!m_allowDuplicates)
        m_db.execute(QStringLiteral("DROP TABLE %1").arg(KeyTable), admin::source());
    m_transaction->commit();
    m_transaction.reset();
}

ImportResult import(dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates)
{
    ImportResult result;
    Importer importer(db, salesPersonID, allowDuplicates);
    for (const Candidate &candidate : candidates) {
        if (std::optional<Skip> skip = importer.add(candidate))
            result.duplicateLines.append(*skip);
    }
    importer.commit();
    result.imported = importer.imported();
    result.duplicates = importer.duplicates();
    return result;
}

void reportSkip(const QString &fileName, const Skip &skip)
{
    print(stderr, QStringLiteral("%1:%2: %3\n").arg(fileName, QString::number(skip.line), skip.reason));
}

void reportSummary(const QString &fileName, const QString &userName, int read, int imported, int duplicates,
    int refused, int unreadable, const QString &ignoredNote)
{
    if (duplicates > 0)
        print(stderr,
            QStringLiteral("warning: %1 duplicate(s) skipped; import them all the same with "
                           "--allow-duplicates\n")
                .arg(duplicates));
    if (!ignoredNote.isEmpty())
        print(stderr, ignoredNote + QLatin1Char('\n'));
    print(stdout,
        QStringLiteral("%1: read %2 person(s): %3 imported for %4, %5 skipped, %6 unreadable.\n")
            .arg(fileName, QString::number(read), QString::number(imported), userName,
                QString::number(duplicates + refused), QString::number(unreadable)));
}

void report(const QString &fileName, const QString &userName, int read, const ImportResult &result,
    const QList<Skip> &unreadable, const QString &ignoredNote)
{
    QList<Skip> all = unreadable + result.skipped + result.duplicateLines;
    std::stable_sort(all.begin(), all.end(), [](const Skip &a, const Skip &b) { return a.line < b.line; });
    for (const Skip &skip : all)
        reportSkip(fileName, skip);
    reportSummary(fileName, userName, read, result.imported, result.duplicates, static_cast<int>(result.skipped.size()),
        static_cast<int>(unreadable.size()), ignoredNote);
}

int exitStatus(int imported, int duplicates, int refused)
{
    // A duplicate is a person the address book has already: as good as imported.
    if (imported == 0 && duplicates == 0)
        return 1;
    return refused > 0 ? 2 : 0;
}

int exitStatus(const ImportResult &result, const QList<Skip> &unreadable)
{
    return exitStatus(result.imported, result.duplicates, static_cast<int>(result.skipped.size() + unreadable.size()));
}

} // namespace personStore
