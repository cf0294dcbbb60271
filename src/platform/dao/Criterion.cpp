/*
 * Turns a criterion text such as "Id = 12" into a column and a typed value, and decides whether a
 * stored value matches such a value. The literal's form picks the type in parse(). valuesMatch()
 * then tries dates first, numbers next and text after them, so a date or number on one side sets
 * how both sides are compared.
 */
#include "platform/dao/ColumnValue.h"
#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"

#include <QDate>
#include <QRegularExpression>

namespace dao {

namespace {

[[noreturn]] void unreadable(const QString &text)
{
    throw daoError(ErrSyntax, QStringLiteral("DAO.Recordset"),
        QStringLiteral("The search criterion \"%1\" cannot be read. Write it as column = number or "
                       "column = 'text'.")
            .arg(text));
}

// A number given as text ("12", "-3.5"), as a criterion or a stored text may hold one.
bool textAsNumber(const QVariant &value, double &number)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    bool ok = false;
    number = value.toString().trimmed().toDouble(&ok);
    return ok;
}

// An invalid date stands for "not a date", so callers must test isValid(). Text counts by its
// first ten characters: "2024-03-05 10:30" gives 2024-03-05.
QDate asDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.typeId() == QMetaType::QString)
        return QDate::fromString(value.toString().trimmed().left(10), Qt::ISODate);
    return {};
}

bool isDate(const QVariant &value)
{
    return value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
}

} // namespace

Criterion Criterion::parse(const QString &text)
{
    // The value group is lazy, so blanks after the literal stay outside it.
    static const QRegularExpression form(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(.*?)\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
    static const QRegularExpression quoted(
        QStringLiteral("^'((?:[^']|'')*)'$"), QRegularExpression::DotMatchesEverythingOption);

    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        unreadable(text);
    Criterion criterion;
    criterion.column = match.captured(1);
    const QString value = match.captured(2);
    if (integer.match(value).hasMatch()) {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // Digits alone do not ensure a fit: 9223372036854775808 is one above the qint64 maximum
        // and is refused.
        if (!ok)
            unreadable(text);
        criterion.value = QVariant(number);
    } else if (decimal.match(value).hasMatch()) {
        criterion.value = QVariant(value.toDouble());
    } else if (const QRegularExpressionMatch q = quoted.match(value); q.hasMatch()) {
        // The outer quotes lie outside the captured group, and a doubled quote inside becomes one:
        // 'it''s' gives it's.
        criterion.value = QVariant(q.captured(1).replace(QLatin1String("''"), QLatin1String("'")));
    } else {
        unreadable(text);
    }
    return criterion;
}

bool valuesMatch(const QVariant &stored, const QVariant &wanted)
{
    if (!stored.isValid() || stored.isNull() || !wanted.isValid() || wanted.isNull())
        return false;

    if (isDate(stored) || isDate(wanted)) {
        const QDate a = asDate(stored);
        const QDate b = asDate(wanted);
        // Both must be valid, since two invalid QDates compare equal.
        return a.isValid() && b.isValid() && a == b;
    }

    const bool storedNumber = isNumber(stored);
    const bool wantedNumber = isNumber(wanted);
    if (storedNumber || wantedNumber) {
        double a = 0;
        double b = 0;
        if (storedNumber && wantedNumber) {
            // Whole numbers compare exactly; doubles would lose digits beyond 2^53.
            if (stored.typeId() != QMetaType::Double && stored.typeId() != QMetaType::Float
                && wanted.typeId() != QMetaType::Double && wanted.typeId() != QMetaType::Float)
                return stored.toLongLong() == wanted.toLongLong();
            // With a floating type on either side both go to double, so 12 matches 12.0.
            return stored.toDouble() == wanted.toDouble();
        }
        // A number matches text that reads as the same number: stored 12 matches '12.0' but not
        // '12a'.
        if (storedNumber && textAsNumber(wanted, b))
            return stored.toDouble() == b;
        if (wantedNumber && textAsNumber(stored, a))
            return a == wanted.toDouble();
        return false;
    }

    if (stored.typeId() == QMetaType::QString && wanted.typeId() == QMetaType::QString)
        return stored.toString().toCaseFolded() == wanted.toString().toCaseFolded();

    return stored == wanted;
}

} // namespace dao
