#include "exchange/CsvReader.h"

#include "platform/Error.h"

#include <QByteArrayView>
#include <QString>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("CsvReader"), text);
}

// The line of the first byte that is not UTF-8, for the message.
int firstBadLine(QByteArrayView data)
{
    int line = 1;
    qsizetype start = 0;
    while (start <= data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        if (!data.sliced(start, end - start).isValidUtf8())
            return line;
        ++line;
        start = end + 1;
    }
    return 1;
}

} // namespace

QList<CsvReader::Row> CsvReader::read(const QByteArray &data)
{
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    if (!view.isValidUtf8())
        fail(QStringLiteral("not UTF-8 text (line %1); save the file as UTF-8 and try again").arg(firstBadLine(view)));
    const QString text = QString::fromUtf8(view);

    QList<Row> rows;
    Row row;
    QString field;
    bool quoted = false; // inside a quoted field
    bool wasQuoted = false; // the current field began with a quote
    bool rowStarted = false;
    int line = 1;
    int quoteLine = 0;
    row.line = 1;

    auto endField = [&] {
        row.fields << field;
        field.clear();
        wasQuoted = false;
    };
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
                if (c == QLatin1Char('\n'))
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
        } else if (c == QLatin1Char(',')) {
            rowStarted = true;
            endField();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // CR LF: the LF ends the row.
        } else if (c == QLatin1Char('\n')) {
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
    if (rowStarted || !field.isEmpty())
        endRow();
    return rows;
}
