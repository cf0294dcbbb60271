#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace dao {

// How a column's values are read and written, from the type its table declares (SQLite's
// affinity rules, with DATE/TIME types holding dates as ISO 8601 text).
enum class ColumnKind { Any, Integer, Real, Text, Date, Blob };

ColumnKind columnKindFromDeclaredType(const QString &declaredType);

// A stored text as a column of the given kind reads it: a date column's ISO 8601 date
// ("YYYY-MM-DD", a time of day after it ignored) as a QDate, any other text unchanged.
QVariant textValue(const QString &text, ColumnKind kind);

// Whether a value read from a stored text (`utf8`, its bytes as stored) is that text exactly, so
// that writing the value back, or comparing the row with it, is the same as with the text. Not
// so for bytes that are not UTF-8 (read with U+FFFD in their place), a leading byte-order mark
// (dropped by the read) or a date column's text beyond its date (a time of day).
bool givesBackText(const QVariant &value, QByteArrayView utf8);

// A stored text that is UTF-8 as a QString of exactly its characters, a leading byte-order mark
// included.
QString exactText(QByteArrayView utf8);

// A value given by the program converted to what the column stores (qint64, double, QString,
// QDate, QByteArray or null). Throws ErrDataType with a message naming the column when the
// value does not fit (a text that is no date for a DATE column, letters for a number).
QVariant convertForColumn(const QVariant &value, ColumnKind kind, const QString &columnName);

// What a value given by the program holds, by its type alone (a null value keeps its type), as
// the engines bind it and the columns convert it.
enum class ValueKind { Bool, Integer, UnsignedInteger, Real, Bytes, Date, Text };

ValueKind valueKind(const QVariant &value);

bool isNumber(const QVariant &value);

} // namespace dao
