#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes CSV as RFC 4180 describes it: UTF-8, comma separated, CRLF after every row, and a
// field in double quotes (its quotes written twice) when it holds a comma, a quote or a line
// break. Line breaks inside a field are kept as they are. Cells a spreadsheet would run as a
// formula are written with a leading apostrophe (see CsvPersons::guard); with a byte-order mark,
// spreadsheets take the file for UTF-8.
class CsvWriter
{
public:
    explicit CsvWriter(bool byteOrderMark = false);
    void addRow(const QStringList &fields);
    const QByteArray &data() const { return m_data; }

    static QString field(const QString &text);
    // The same field appended to out in UTF-8 (for a file written row by row).
    static void appendField(QByteArray &out, const QString &text);
    // One row as the file holds it, with its CRLF, for a file written row by row.
    static QByteArray row(const QStringList &fields);
    static QByteArray utf8Bom() { return QByteArrayLiteral("\xEF\xBB\xBF"); }

private:
    QByteArray m_data;
};
