#include "exchange/CsvWriter.h"

#include "exchange/CsvPersons.h"

#include <algorithm>

CsvWriter::CsvWriter(bool byteOrderMark)
{
    if (byteOrderMark)
        m_data = utf8Bom();
}

QString CsvWriter::field(const QString &cell)
{
    QString text = CsvPersons::guard(cell);
    // Also a semicolon or a tab: a spreadsheet that separates by one of them (Excel in a locale
    // with the decimal comma) keeps a quoted cell whole, where it would start a cell of its own,
    // unguarded, at "a;=...".
    static const QString special = QStringLiteral(",\"\r\n;\t");
    const bool quote = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return special.contains(c); });
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray CsvWriter::row(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += field(fields.at(i));
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

void CsvWriter::addRow(const QStringList &fields)
{
    m_data += row(fields);
}
