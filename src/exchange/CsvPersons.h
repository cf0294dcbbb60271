#pragma once

#include "exchange/CsvReader.h"
#include "records/CPerson.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <variant>

// Persons in the CSV files of the address books people move from: Tarnel's own export, Google
// Contacts (the older layout with Given Name and Family Name, and the newer one with First Name
// and Organization Name), Outlook and Thunderbird. The header row tells the layout; each column
// goes to a field, to the notes under a short label (middle name, further phones, e-mails and
// addresses), or is left out and reported.
class CsvPersons
{
public:
    struct Candidate
    {
        int line = 0;
        CPerson person;
    };
    struct Refused
    {
        int line = 0;
        QString reason;
    };
    struct Result
    {
        // "Tarnel", "Google Contacts", "Google Contacts (older layout)", "Outlook", "Outlook (German)"
        // and the other languages, "Thunderbird", or "named columns"
        QString layout;
        QList<Candidate> persons;
        QList<Refused> refused; // rows of the wrong length, rows with nothing a person could keep
        QStringList leftOut; // the header's columns no field or label takes, with text in some row
        QStringList unknown; // the header's columns no layout knows
    };

    // Columns of the file named by the user, each with the Tarnel field it holds ("Vorname",
    // "FirstName"): the fields as tarnelColumns() names them.
    using Columns = QList<std::pair<QString, QString>>;

    // Reads the rows in the layout their header names, or in the columns named. Throws Error
    // (nothing imported) for a file without rows, for a header that matches no layout (naming
    // the columns understood, the file's columns and Tarnel's fields), for a named column the
    // header does not have, and for a column named twice in Tarnel's layout.
    static Result read(const QList<CsvReader::Row> &rows, const Columns &named = {});

    // The rows of a file one at a time, as read() reads a whole file: a person or the reason a
    // row is refused, and the header's columns left out or unknown.
    class Reader
    {
    public:
        // Throws Error as read() does for the header.
        explicit Reader(const QStringList &header, const Columns &named = {});
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

        const QString &layout() const;
        const QStringList &unknown() const;
        const QStringList &leftOut() const; // by the rows read so far
        std::variant<Candidate, Refused> read(CsvReader::Row row);

        struct Private;

    private:
        std::unique_ptr<Private> d;
    };

    // Tarnel's own columns, the header of its export, in the order of the Person table.
    static QStringList tarnelColumns();

    // A cell that a spreadsheet would take for a formula (= + - @, a tab or a CR first) gets a
    // leading apostrophe, as spreadsheets themselves mark text; so does one that already begins
    // with apostrophes before such a character, so that unguard() gives back every value.
    static QString guard(const QString &cell);
    static QString unguard(const QString &cell);
};
