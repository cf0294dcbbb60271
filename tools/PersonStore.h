#pragma once

#include "data/CPerson.h"

#include <QList>
#include <QString>

namespace dao {
class Connection;
}

// Reading and adding a sales person's persons for the import and export commands.
namespace personStore {

// The user's persons, by last name and first name as the person list orders them, each loaded
// through CPerson's set procedures as the program loads them (null columns as empty texts).
QList<CPerson> load(dao::Connection &db, qint64 salesPersonID);

// One person read from a file: the file line it came from and the person as normalised.
struct Candidate
{
    int line = 0;
    CPerson person;
};

// A person not imported, and why.
struct Skip
{
    int line = 0;
    QString reason;
};

struct ImportResult
{
    int imported = 0;
    QList<Skip> skipped;
    int duplicates = 0;
};

// Adds the candidates to the user's address book in one transaction: every text column set
// (empty ones as zero-length texts), SalesPersonID the user's. A candidate with a field longer
// than its column is skipped; one with the first name, last name and phone of a person already
// there (or earlier in the same file) is skipped as a duplicate unless allowDuplicates.
ImportResult import(
    dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates);

// Prints what an import did: the summary on standard output, each skipped person and any
// ignored input on standard error.
void report(const QString &fileName, const QString &userName, int read, const ImportResult &result,
    const QList<Skip> &unreadable, const QString &ignoredNote);

} // namespace personStore
