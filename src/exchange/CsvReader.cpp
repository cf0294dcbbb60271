/*
 * Turns the bytes of a CSV file into rows of text fields in a single pass. parse() decodes the
 * bytes, lets detectSeparator() choose the separator from the first row, then walks the text
 * character by character with its state in a few local flags. Nothing is kept between calls, and a
 * failure throws Error instead of giving back the rows read so far.
 */
#include "exchange/CsvReader.h"

#include "exchange/TextEncoding.h"
#include "platform/Error.h"

#include <QByteArrayView>
#include <QString>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("CsvReader"), text);
}

} // namespace

QChar CsvReader::detectSeparator(const QString &text)
{
    int comma = 0;
    int semicolon = 0;
    int tab = 0;
    bool quoted = false;
    // A quote written twice flips the flag twice, so the scan stays inside the field without
    // looking ahead. For a;"b,c";d it counts two semicolons and no comma.
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        else if (c == QLatin1Char(','))
            ++comma;
        else if (c == QLatin1Char(';'))
            ++semicolon;
        else if (c == QLatin1Char('\t'))
            ++tab;
    }
    // A comma wins its ties, and a semicolon wins a tie with a tab. A first row with none of the
    // three gives a comma.
    if (semicolon > comma && semicolon >= tab)
        return QLatin1Char(';');
    if (tab > comma && tab > semicolon)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

CsvReader::Parsed CsvReader::parse(const QByteArray &data, const QString &encoding)
{
    const textencoding::Decoded decoded
        = encoding.isEmpty() ? textencoding::decode(data) : textencoding::decodeAs(data, encoding);
    const QString &text = decoded.text;
    const QChar separator = detectSeparator(text);

    QList<Row> rows;
    Row row;
    QString field;
    bool quoted = false; // inside a quoted field
    bool wasQuoted = false; // the current field began with a quote
    bool rowStarted = false;
    int line = 1;
    int quoteLine = 0;
    row.line = 1;

    const auto followedByLf
        = [&text](qsizetype i) { return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'); };
    auto endField = [&] {
        row.fields << field;
        field.clear();
        wasQuoted = false;
    };
    // Closes the last field first, so a,b, gives three fields. rowStarted tells a line that holds
    // only "", which is a row with one empty field, from a blank line.
    auto endRow = [&] {
        endField();
        // A blank line gives one empty, unquoted field: no row.
        if (!(row.fields.size() == 1 && row.fields.first().isEmpty() && !rowStarted))
            rows << row;
        row = Row();
        rowStarted = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Breaks inside quotes count too, so that later rows carry the right file line. CR
                // LF counts once, at its LF.
                if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !followedByLf(i)))
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            rowStarted = true;
            quoteLine = line;
        } else if (c == separator) {
            rowStarted = true;
            endField();
        } else if (c == QLatin1Char('\r') && followedByLf(i)) {
            // CR LF: the LF ends the row.
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // LF, or CR alone (Excel's "CSV (Macintosh)", older programs on the Mac).
            endRow();
            ++line;
            row.line = line;
        } else {
            // Also text after a closing quote, or a quote inside an unquoted field: kept as it
            // stands rather than refused, as spreadsheets do.
            rowStarted = true;
            field += c;
        }
    }
    if (quoted)
        fail(QStringLiteral("a quoted field that starts on line %1 never ends (a \" is missing)").arg(quoteLine));
    // The last row may lack a line end. After a final line end both tests are false, so no empty
    // row follows.
    if (rowStarted || !field.isEmpty())
        endRow();
    return { rows, separator, decoded.encoding };
}
