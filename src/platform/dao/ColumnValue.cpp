/*
 * Decides how a value moves between a column and the program. The declared type is first reduced
 * to a ColumnKind, which then steers both directions: textValue turns stored text into what the
 * program sees, and convertForColumn turns a program's value into what the column stores, or
 * throws. Reading is lenient and leaves a text it can't take as a date as it is, while writing is
 * strict. The functions share no changing state, so they can be called in any order.
 */
#include "platform/dao/ColumnValue.h"

#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

namespace dao {

namespace {

const QString fieldSource = QStringLiteral("DAO.Field");

// "YYYY-MM-DD", optionally followed by a time of day, as dates are stored.
QDate isoDatePrefix(const QString &text)
{
    if (text.size() < 10)
        return {};
    // Only the separator is looked at, not the time after it: "2026-12-21 10:30" and
    // "2026-12-21Txyz" both give 21 December 2026, while "2026-12-213" gives no date.
    if (text.size() > 10 && text.at(10) != QLatin1Char(' ') && text.at(10) != QLatin1Char('T'))
        return {};
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString day = text.left(10);
    if (!pattern.match(day).hasMatch())
        return {};
    // The pattern checks the shape alone. "2026-02-31" passes it and comes back here as an invalid
    // QDate, so callers must test isValid().
    return QDate::fromString(day, Qt::ISODate);
}

// Used for writing, where a time of day after the date makes the text fail instead of being cut
// off unnoticed.
QDate strictIsoDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text).hasMatch())
        return {};
    return QDate::fromString(text, Qt::ISODate);
}

// Being noreturn, it lets the cases of convertForColumn end with this call without falling into
// the next case.
[[noreturn]] void refuse(const QVariant &value, const QString &columnName, const QString &expected)
{
    throw daoError(ErrDataType, fieldSource,
        QStringLiteral("The value \"%1\" does not fit the column %2: %3").arg(value.toString(), columnName, expected));
}

bool isIntegral(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    return kind == ValueKind::Bool || kind == ValueKind::Integer || kind == ValueKind::UnsignedInteger;
}

qint64 integralValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? -1 : 0; // True is -1 in this program's world
    return value.toLongLong();
}

} // namespace

ValueKind valueKind(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return ValueKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ValueKind::Integer;
    case QMetaType::ULongLong:
        return ValueKind::UnsignedInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Real;
    case QMetaType::QByteArray:
        return ValueKind::Bytes;
    case QMetaType::QDate:
        return ValueKind::Date;
    // Whatever has no case of its own counts as Text, a QDateTime and an invalid QVariant
    // included.
    default:
        return ValueKind::Text;
    }
}

bool isNumber(const QVariant &value)
{
    return isIntegral(value) || valueKind(value) == ValueKind::Real;
}

ColumnKind columnKindFromDeclaredType(const QString &declaredType)
{
    const QString type = declaredType.toUpper();
    if (type.isEmpty())
        return ColumnKind::Any;
    // The order of the tests decides for names that match several. DATE and TIME come first, as
    // SQLite has no such affinity; INT comes before the rest, so "FLOATING POINT" is Integer
    // because of the INT in "POINT". "DECIMAL" matches nothing and ends as Any.
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return ColumnKind::Date;
    if (type.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return ColumnKind::Text;
    if (type.contains(QLatin1String("BLOB")))
        return ColumnKind::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return ColumnKind::Real;
    return ColumnKind::Any;
}

QVariant textValue(const QString &text, ColumnKind kind)
{
    if (kind == ColumnKind::Date) {
        const QDate date = isoDatePrefix(text);
        // A text such as "2026-02-31" in a date column stays a text, so the reader still sees what
        // is stored.
        if (date.isValid())
            return QVariant(date);
    }
    return QVariant(text);
}

bool givesBackText(const QVariant &value, QByteArrayView utf8)
{
    // The date is written out again and compared byte for byte: "2026-12-21 10:30" was read as a
    // date that gives back only "2026-12-21", so the answer is false.
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate).toLatin1() == utf8;
    if (value.typeId() != QMetaType::QString)
        return false;
    // Only the bytes are examined, not the string, so the value passed in must be the one read
    // from these same bytes.
    return utf8.isValidUtf8() && !utf8.startsWith("\xEF\xBB\xBF");
}

QString exactText(QByteArrayView utf8)
{
    // ConvertInitialBom keeps a leading byte-order mark as a character; by default the decoder
    // would drop it.
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(utf8);
}

QVariant convertForColumn(const QVariant &value, ColumnKind kind, const QString &columnName)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    // An empty box is no value: the column gets null rather than a text it cannot hold.
    if (isText && kind != ColumnKind::Text && kind != ColumnKind::Any && value.toString().trimmed().isEmpty())
        return QVariant();

    switch (kind) {
    case ColumnKind::Integer: {
        if (isIntegral(value))
            return QVariant(integralValue(value));
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double number = value.toDouble();
            // 3.0 is stored as 3, while 2.5, NaN and infinities are refused. The bound lies just
            // below 2^63 (about 9.22e18), beyond which the cast to qint64 would be undefined.
            if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
                return QVariant(static_cast<qint64>(number));
            refuse(value, columnName, QStringLiteral("a whole number is expected."));
        }
        if (isText) {
            bool ok = false;
            // Text must be written as a whole number: " 42 " is taken, but "42.0" is refused
            // although the double 42.0 is accepted above.
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            if (ok)
                return QVariant(number);
        }
        refuse(value, columnName, QStringLiteral("a whole number is expected."));
    }
    case ColumnKind::Real: {
        if (isNumber(value))
            return QVariant(value.typeId() == QMetaType::Bool ? double(integralValue(value)) : value.toDouble());
        if (isText) {
            bool ok = false;
            const double number = value.toString().trimmed().toDouble(&ok);
            if (ok && std::isfinite(number))
                return QVariant(number);
        }
        refuse(value, columnName, QStringLiteral("a number is expected."));
    }
    case ColumnKind::Date: {
        if (value.typeId() == QMetaType::QDate) {
            const QDate date = value.toDate();
            return date.isValid() ? QVariant(date) : QVariant();
        }
        if (value.typeId() == QMetaType::QDateTime) {
            // A QDateTime loses its time of day here, unlike a text with a time, which is refused
            // below.
            const QDate date = value.toDateTime().date();
            return date.isValid() ? QVariant(date) : QVariant();
        }
        if (isText) {
            const QDate date = strictIsoDate(value.toString().trimmed());
            if (date.isValid())
                return QVariant(date);
        }
        throw daoError(ErrDataType, fieldSource,
            QStringLiteral("\"%1\" is not a valid date for the column %2. Write a date as YYYY-MM-DD, "
                           "for example 2026-12-21.")
                .arg(value.toString(), columnName));
    }
    case ColumnKind::Text: {
        if (value.typeId() == QMetaType::QDate)
            return QVariant(value.toDate().toString(Qt::ISODate));
        if (value.typeId() == QMetaType::QByteArray)
            return QVariant(QString::fromUtf8(value.toByteArray()));
        // Gives "-1" or "0", where toString would give "true" or "false".
        if (value.typeId() == QMetaType::Bool)
            return QVariant(QString::number(integralValue(value)));
        if (isText || value.canConvert<QString>())
            return QVariant(value.toString());
        refuse(value, columnName, QStringLiteral("a text is expected."));
    }
    case ColumnKind::Blob:
    case ColumnKind::Any:
        // Integers are taken before the isNumber test, which they would pass as well: as doubles,
        // those beyond 2^53 could lose their last digits.
        if (isIntegral(value))
            return QVariant(integralValue(value));
        if (isNumber(value))
            return QVariant(value.toDouble());
        // Must come before the text conversion, since a QByteArray can also convert to QString and
        // would then be stored as text instead of bytes.
        if (value.typeId() == QMetaType::QByteArray || value.typeId() == QMetaType::QDate)
            return value;
        if (isText || value.canConvert<QString>())
            return QVariant(value.toString());
        refuse(value, columnName, QStringLiteral("the engine cannot store this kind of value."));
    }
    return value;
}

} // namespace dao
