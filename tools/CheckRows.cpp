#include "CheckRows.h"

#include "AdminDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/Statement.h"
#include "records/PersonFields.h"
#include "records/Tables.h"

#include <vector>

namespace admin {

namespace {

constexpr qint64 LargestKey = 2147483647;

// How many rows of table match condition, and up to three of their keys as examples.
struct Finding
{
    qint64 count = 0;
    QStringList examples;
};

Finding find(dao::Connection &db, const QString &table, const QString &key, const QString &condition)
{
    Finding finding;
    const QString from = QStringLiteral(" FROM %1 WHERE %2").arg(table, condition);
    {
        dao::Statement count(db, QStringLiteral("SELECT count(*)") + from, source());
        dao::StatementScope scope(count);
        if (count.step())
            finding.count = count.int64(0);
    }
    if (finding.count > 0) {
        // quote() shows a text key as a text; the server's keys are whole numbers.
        const QString shown = db.dialect().valueAsText(key);
        dao::Statement examples(
            db, QStringLiteral("SELECT ") + shown + from + QStringLiteral(" ORDER BY %1 LIMIT 3").arg(key), source());
        dao::StatementScope scope(examples);
        while (examples.step())
            finding.examples << examples.text(0);
    }
    return finding;
}

// The rows of a file's table whose text in a column is not UTF-8 (a file another program
// wrote), one finding per column: every text is read once, in key order.
std::vector<Finding> findNotUtf8(
    dao::Connection &db, const QString &table, const QString &key, const QStringList &columns)
{
    std::vector<Finding> findings(static_cast<std::size_t>(columns.size()));
    dao::Statement rows(db,
        QStringLiteral("SELECT quote(%1), %2 FROM %3 ORDER BY %1").arg(key, columns.join(QStringLiteral(", ")), table),
        source());
    dao::StatementScope scope(rows);
    QByteArrayView utf8;
    while (rows.step()) {
        for (int c = 0; c < columns.size(); ++c) {
            if (!rows.storedText(c + 1, utf8) || utf8.isValidUtf8())
                continue;
            Finding &finding = findings[static_cast<std::size_t>(c)];
            if (++finding.count <= 3)
                finding.examples << rows.text(0);
        }
    }
    return findings;
}

} // namespace

QStringList rowsTheWindowsCannotShow(dao::Connection &db)
{
    QStringList problems;
    const auto add
        = [&problems](const QString &table, const QString &key, const Finding &finding, const QString &what) {
              if (finding.count > 0)
                  problems << QStringLiteral("%1: %2 row(s) %3 (%4 %5)")
                                  .arg(table, QString::number(finding.count), what, key,
                                      finding.examples.join(QStringLiteral(", ")) + (finding.count > 3 ? ", ..." : ""));
          };
    const auto report = [&problems, &db, &add](
                            const QString &table, const QString &key, const QString &condition, const QString &what) {
        try {
            add(table, key, find(db, table, key, condition), what);
        } catch (const Error &failure) {
            problems << QStringLiteral("%1 cannot be read: %2").arg(table, failure.description());
        }
    };
    // A text that is not UTF-8 reads as U+FFFD in place of its bytes: the boxes show another text.
    // The row can be edited (the engine checks such a text as stored) and keeps the bytes until
    // that very text is edited, which stores the text as typed. A server's texts are UTF-8 always.
    const auto reportNotUtf8
        = [&problems, &db, &add](const QString &table, const QString &key, const QStringList &columns) {
              try {
                  const std::vector<Finding> findings = findNotUtf8(db, table, key, columns);
                  for (int c = 0; c < columns.size(); ++c)
                      add(table, key, findings[static_cast<std::size_t>(c)],
                          QStringLiteral("with a %1 that is not UTF-8 text (its bytes show as U+FFFD; an edit of that "
                                         "text replaces them)")
                              .arg(columns.at(c)));
              } catch (const Error &failure) {
                  problems << QStringLiteral("%1 cannot be read: %2").arg(table, failure.description());
              }
          };

    // Keys: the windows hold a person, a user, an entry or a contact type by a 32-bit key from 1 up
    // (0 stands for a new row, -1 for all persons); a column that refers to a key must fit 32 bits.
    // The server's columns take only values of their types; the file's take any value.
    const bool server = db.dialect().typedColumns();
    const QString outside = server ? QStringLiteral(" IS NOT NULL AND (%1 < %2 OR %1 > %3)")
                                   : QStringLiteral(" IS NOT NULL AND (typeof(%1) <> 'integer' OR %1 < %2 OR %1 > %3)");
    // Every whole number of Tarnel's own tables is a key or refers to one.
    for (const schema::Table &table : schema::Tables) {
        // A table of a later layout is not in a file of an earlier one.
        if (table.sync || !db.table(db.defaultSchema(), QLatin1String(table.name)))
            continue;
        const QString key = QString::fromLatin1(table.columns.front().name);
        for (const schema::Column &c : table.columns) {
            if (c.kind != schema::ColumnKind::Counter && c.kind != schema::ColumnKind::GivenKey
                && c.kind != schema::ColumnKind::Whole)
                continue;
            const QString column = QString::fromLatin1(c.name);
            const qint64 lowest = c.kind == schema::ColumnKind::Whole ? -LargestKey - 1 : 1;
            report(QString::fromLatin1(table.name), key,
                column + outside.arg(column, QString::number(lowest), QString::number(LargestKey)),
                QStringLiteral("with a %1 the windows cannot hold (not a whole number from %2 to %3; such rows are "
                               "not listed or not shown)")
                    .arg(column, QString::number(lowest), QString::number(LargestKey)));
        }
    }

    // Texts of any length are shown and kept: the panel's and the Address Book's boxes take a
    // stored value whole, the grid shows the start of a long one and its notes box edits it.
    // What is not a text (the file's columns take any value) would be stored back as one.
    QStringList personTexts;
    for (const PersonField &field : PersonFields) {
        const QString column = QString::fromLatin1(field.column);
        personTexts << column;
        if (!server)
            report(QStringLiteral("Person"), QStringLiteral("PersonID"),
                QStringLiteral("typeof(%1) NOT IN ('text', 'null')").arg(column),
                QStringLiteral("with a %1 that is not a text (the windows would store it back as one)").arg(column));
    }
    if (!server)
        reportNotUtf8(QStringLiteral("Person"), QStringLiteral("PersonID"), personTexts);
    if (server) {
        // A date column holds dates only, but of years the windows do not read (before 1, after 9999).
        report(QStringLiteral("contactEntries"), QStringLiteral("contactEntryID"),
            QStringLiteral("contactDate < DATE '0001-01-01' OR contactDate > DATE '9999-12-31'"),
            QStringLiteral("with a contactDate before the year 1 or after 9999 (the date box cannot show it)"));
    } else {
        report(QStringLiteral("contactEntries"), QStringLiteral("contactEntryID"),
            QStringLiteral("typeof(contactDescription) NOT IN ('text', 'null')"),
            QStringLiteral("with a contactDescription that is not a text (the windows would store it back as one)"));
        reportNotUtf8(QStringLiteral("contactEntries"), QStringLiteral("contactEntryID"),
            { QStringLiteral("contactDescription") });
        report(QStringLiteral("contactEntries"), QStringLiteral("contactEntryID"),
            QStringLiteral(
                "contactDate IS NOT NULL AND (typeof(contactDate) <> 'text' OR contactDate NOT GLOB "
                "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' OR date(contactDate, '+0 days') IS NOT contactDate "
                "OR contactDate < '0001-01-01')"),
            QStringLiteral(
                "with a contactDate that is not a date (YYYY-MM-DD); the date box shows the text and refuses "
                "it at the next save"));
    }
    report(QStringLiteral("contactEntries"), QStringLiteral("contactEntryID"),
        QStringLiteral("contactType IS NOT NULL AND contactType NOT IN (SELECT contactTypeID FROM contactTypes)"),
        QStringLiteral("with a contactType that is not in contactTypes (the type box shows empty)"));
    return problems;
}

QStringList rowsNamingAnotherUsersPerson(dao::Connection &db, bool syncTables)
{
    QStringList problems;
    const QString distinct = db.dialect().isDistinctFrom();
    // The rows that name a person, and whose row each is.
    for (const schema::Table &table : schema::Tables) {
        if (!table.namesPerson || (table.sync && !syncTables)
            || !db.table(db.defaultSchema(), QLatin1String(table.name)))
            continue;
        const QString name = QString::fromLatin1(table.name), key = QString::fromLatin1(table.columns.front().name);
        const QString owner = table.owner == schema::Owner::Book
            ? QStringLiteral("(SELECT b.SalesPersonID FROM CardDavBook b WHERE b.BookID = %1.BookID)").arg(name)
            : name + QStringLiteral(".SalesPersonID");
        const QString what = table.sync
            ? QStringLiteral("of the sync name a person of another user (the sync would show it on this user's phone)")
            : QStringLiteral("name a person of another user (that user's customer shows in this user's log)");
        try {
            const Finding finding = find(db, name, key,
                QStringLiteral("PersonID > 0 AND EXISTS (SELECT 1 FROM Person p WHERE p.PersonID = %1.PersonID AND "
                               "p.SalesPersonID %2 %3)")
                    .arg(name, distinct, owner));
            if (finding.count > 0)
                problems << QStringLiteral("%1: %2 row(s) %3 (%4 %5)")
                                .arg(name, QString::number(finding.count), what, key,
                                    finding.examples.join(QStringLiteral(", ")) + (finding.count > 3 ? ", ..." : ""));
        } catch (const Error &failure) {
            problems << QStringLiteral("%1 cannot be read: %2").arg(name, failure.description());
        }
    }
    return problems;
}

} // namespace admin
