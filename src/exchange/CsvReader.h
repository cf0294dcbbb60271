#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// Reads CSV as RFC 4180 describes it and spreadsheets write it: fields in double quotes may
// hold separators, line breaks and quotes written twice; CRLF or LF line ends; blank lines are
// left out. The separator is a comma, a semicolon (what spreadsheets write in most European
// locales) or a tab, whichever the first row has most of outside quotes. The encoding is read
// from a byte-order mark (UTF-8, UTF-16), else UTF-8 when the bytes are UTF-8, else Windows-1250
// or Windows-1252 as the letters fit; or it is named by the caller.
class CsvReader
{
public:
    struct Row
    {
        int line = 0; // the file line the row starts on
        QStringList fields;
    };

    struct Parsed
    {
        QList<Row> rows;
        QChar separator;
        QString encoding;
    };

    // Throws Error for a quoted field that never ends, or bytes that are not text in a named
    // encoding (or an encoding whose name is not known).
    static Parsed parse(const QByteArray &data, const QString &encoding = QString());
    static QList<Row> read(const QByteArray &data) { return parse(data).rows; }

    // The separator the text's first row has most of outside quotes (a comma among equals).
    static QChar detectSeparator(const QString &text);
};
