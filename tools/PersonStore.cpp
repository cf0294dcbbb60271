#include "PersonStore.h"

#include "AdminDatabase.h"
#include "ConsoleOutput.h"
#include "PersonColumns.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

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

QList<CPerson> load(dao::Connection &db, qint64 salesPersonID)
{
    dao::Statement select(db, selectSql(), admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    QList<CPerson> persons;
    while (select.step()) {
        CPerson person;
        person.setID(static_cast<qint32>(select.int64(0)));
        int index = 1;
        for (const PersonColumn &column : personColumns())
            person.setText(column.field, select.text(index++));
        persons << person;
    }
    return persons;
}

QHash<qint32, QString> cardUids(dao::Connection &db, qint64 salesPersonID, const QList<CPerson> &persons)
{
    // A name-based UUID (RFC 4122, version 5) of the person's key, in a namespace of Tarnel's own.
    static const QUuid ns(QStringLiteral("6f1c3a52-8d0e-4b7a-9c55-2e4f7d1b9a30"));
    QHash<qint32, QString> uids;
    for (const CPerson &person : persons)
        uids.insert(person.ID(),
            QUuid::createUuidV5(ns, QStringLiteral("Person/%1").arg(person.ID())).toString(QUuid::WithoutBraces));
    if (!db.table(db.defaultSchema(), QStringLiteral("CardDavCard")).has_value())
        return uids;
    dao::Statement select(db,
        QStringLiteral("SELECT c.PersonID, c.UID FROM CardDavCard c JOIN CardDavBook b ON b.BookID = c.BookID "
                       "WHERE b.SalesPersonID = ? ORDER BY c.CardID DESC"),
        admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    // The first card of a person comes last and stays.
    while (select.step()) {
        const auto id = static_cast<qint32>(select.int64(0));
        if (uids.contains(id) && !select.text(1).isEmpty())
            uids.insert(id, select.text(1));
    }
    return uids;
}

ImportResult import(dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates)
{
    ImportResult result;
    dao::Transaction transaction(db, admin::source());
    QSet<QString> known;
    for (const CPerson &person : load(db, salesPersonID)) {
        for (const QString &key : duplicateKeys(person))
            known.insert(key);
    }

    dao::Statement insert(db, insertSql(), admin::source());
    for (const Candidate &candidate : candidates) {
        const CPerson &person = candidate.person;
        const QString label = personLabel(person);
        const QStringList keys = duplicateKeys(person);
        const auto shared
            = std::find_if(keys.cbegin(), keys.cend(), [&](const QString &key) { return known.contains(key); });
        if (shared != keys.cend() && !allowDuplicates) {
            ++result.duplicates;
            const bool byPhone = shared->section(QChar(0), -2, -2) == QStringLiteral("phone");
            const bool nameless = person.FirstName().trimmed().isEmpty() && person.LastName().trimmed().isEmpty();
            result.duplicateLines.append({ candidate.line,
                QStringLiteral("%1 (%2 \"%3\") not imported: a person with the same %4 and %2 is already in the "
                               "address book")
                    .arg(label, byPhone ? QStringLiteral("phone") : QStringLiteral("e-mail"),
                        byPhone ? person.Phone() : person.EMail(),
                        nameless ? QStringLiteral("company") : QStringLiteral("name")) });
            continue;
        }
        for (const QString &key : keys)
            known.insert(key);
        insert.bindInt64(1, salesPersonID);
        int index = 2;
        for (const PersonColumn &column : personColumns())
            insert.bindText(index++, person.text(column.field));
        insert.run();
        ++result.imported;
    }
    transaction.commit();
    return result;
}

void report(const QString &fileName, const QString &userName, int read, const ImportResult &result,
    const QList<Skip> &unreadable, const QString &ignoredNote)
{
    QList<Skip> all = unreadable + result.skipped + result.duplicateLines;
    std::stable_sort(all.begin(), all.end(), [](const Skip &a, const Skip &b) { return a.line < b.line; });
    for (const Skip &skip : all)
        print(stderr, QStringLiteral("%1:%2: %3\n").arg(fileName, QString::number(skip.line), skip.reason));
    if (result.duplicates > 0)
        print(stderr,
            QStringLiteral("warning: %1 duplicate(s) skipped; import them all the same with "
                           "--allow-duplicates\n")
                .arg(result.duplicates));
    if (!ignoredNote.isEmpty())
        print(stderr, ignoredNote + QLatin1Char('\n'));
    print(stdout,
        QStringLiteral("%1: read %2 person(s): %3 imported for %4, %5 skipped, %6 unreadable.\n")
            .arg(fileName, QString::number(read), QString::number(result.imported), userName,
                QString::number(result.duplicates + result.skipped.size()), QString::number(unreadable.size())));
}

int exitStatus(const ImportResult &result, const QList<Skip> &unreadable)
{
    // A duplicate is a person the address book has already: as good as imported.
    const bool refused = !result.skipped.isEmpty() || !unreadable.isEmpty();
    if (result.imported == 0 && result.duplicates == 0)
        return 1;
    return refused ? 2 : 0;
}

} // namespace personStore
