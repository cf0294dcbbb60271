#include "PersonStore.h"

#include "AdminDatabase.h"
#include "PersonColumns.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QSet>
#include <QStringList>
#include <QTextStream>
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

// Duplicates are found on the names without regard to case and on the phone without the
// blanks at its ends.
QString duplicateKey(const CPerson &person)
{
    return person.FirstName().toCaseFolded() + QChar(0) + person.LastName().toCaseFolded() + QChar(0)
        + person.Phone().trimmed();
}

QString tooLong(const CPerson &person)
{
    QStringList problems;
    for (const PersonColumn &column : personColumns()) {
        const qsizetype size = person.text(column.field).size();
        if (size > column.length)
            problems << QStringLiteral("%1 has %2 characters, at most %3 fit")
                            .arg(QLatin1String(column.name))
                            .arg(size)
                            .arg(column.length);
    }
    return problems.join(QStringLiteral("; "));
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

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

ImportResult import(dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates)
{
    ImportResult result;
    dao::Transaction transaction(db, admin::source());
    QSet<QString> known;
    for (const CPerson &person : load(db, salesPersonID))
        known.insert(duplicateKey(person));

    dao::Statement insert(db, insertSql(), admin::source());
    for (const Candidate &candidate : candidates) {
        const CPerson &person = candidate.person;
        const QString label = personLabel(person);
        if (const QString problem = tooLong(person); !problem.isEmpty()) {
            result.skipped.append({ candidate.line, QStringLiteral("%1 not imported: %2").arg(label, problem) });
            continue;
        }
        const QString key = duplicateKey(person);
        if (known.contains(key) && !allowDuplicates) {
            ++result.duplicates;
            result.skipped.append({ candidate.line,
                QStringLiteral("%1 (phone \"%2\") not imported: a person with the same first name, "
                               "last name and phone is already in the address book")
                    .arg(label, person.Phone()) });
            continue;
        }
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
    QList<Skip> all = unreadable + result.skipped;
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
                QString::number(result.skipped.size()), QString::number(unreadable.size())));
}

} // namespace personStore
