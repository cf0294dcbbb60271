#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Reads CSV as RFC 4180 describes it and spreadsheets write it: UTF-8 (a byte-order mark is
// skipped), comma separated, fields in double quotes may hold commas, line breaks and quotes
// written twice; CRLF or LF line ends. Blank lines are left out.
class CsvReader
{
public:
    struct Row
    {
        int line = 0; // the file line the row starts on
        QStringList fields;
    };

    // Throws Error for a file that is not UTF-8 text or has a quoted field that never ends.
    static QList<Row> read(const QByteArray &data);
};
