#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <memory>

class QIODevice;

// Reads CSV as RFC 4180 describes it and spreadsheets write it: fields in double quotes may
// hold separators, line breaks and quotes written twice; CRLF, LF or CR line ends; blank lines
// are left out. The separator is a comma, a semicolon (what spreadsheets write in most European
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

    // The rows of a file one at a time, as parse() reads them, holding no more of the file than a
    // piece of it: the encoding is found by a first pass over the bytes, then the rows are read
    // in a second. The device must be open and seekable.
    class Stream
    {
    public:
        // The bytes read at a time.
        static constexpr qint64 PieceBytes = qint64(1) << 20;

        // Throws Error as parse() does, for an unknown encoding or a device that cannot be read.
        Stream(QIODevice &device, const QString &encoding = QString());
        ~Stream();
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;

        // The next row; false at the end of the file. Throws Error as parse() does.
        bool next(Row &row);
        QChar separator() const;
        const QString &encoding() const { return m_encoding; }

        // The rows of a text given piece by piece (parse() gives it in one).
        struct Tokens;

    private:
        bool fill();

        QIODevice &m_device;
        QString m_encoding;
        QStringDecoder m_decoder;
        bool m_checked = false; // a named encoding: the bytes must be text in it
        bool m_started = false;
        bool m_ended = false;
        std::unique_ptr<Tokens> m_tokens;
    };
};
