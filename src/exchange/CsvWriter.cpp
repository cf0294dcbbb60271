#include "exchange/CsvWriter.h"

#include "exchange/CsvPersons.h"
#include "exchange/TextEncoding.h"

#include <algorithm>

CsvWriter::CsvWriter(bool byteOrderMark)
{
    if (byteOrderMark)
        m_data = utf8Bom();
}

void CsvWriter::appendField(QByteArray &out, const QString &cell)
{
    const QString text = CsvPersons::guard(cell);
    // Also a semicolon or a tab: a spreadsheet that separates by one of them (Excel in a locale
    // with the decimal comma) keeps a quoted cell whole, where it would start a cell of its own,
    // unguarded, at "a;=...".
    const auto special = [](QChar c) {
        switch (c.unicode()) {
        case u',':
        case u'"':
        case u'\r':
        case u'\n':
        case u';':
        case u'\t':
            return true;
        default:
            return false;
        }
    };
    if (std::none_of(text.cbegin(), text.cend(), special)) {
        textencoding::appendUtf8(out, text);
        return;
    }
    out += '"';
    QStringView rest(text);
    for (qsizetype quote = rest.indexOf(QLatin1Char('"')); quote >= 0; quote = rest.indexOf(QLatin1Char('"'))) {
        textencoding::appendUtf8(out, rest.first(quote + 1));
        out += '"';
        rest = rest.sliced(quote + 1);
    }
    textencoding::appendUtf8(out, rest);
    out += '"';
}

QString CsvWriter::field(const QString &text)
{
    QByteArray out;
    appendField(out, text);
    return QString::fromUtf8(out);
}

QByteArray CsvWriter::row(const QStringList &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        appendField(line, fields.at(i));
    }
    line += "\r\n";
    return line;
}

void CsvWriter::addRow(const QStringList &fields)
{
    m_data += row(fields);
}
