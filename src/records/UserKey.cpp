/*
 * Widens an integer, double or text value to 64 bits, then narrows it to 32 bits after a last
 * range check; other types are a type mismatch. The key is written only on success, the number and
 * description only on failure, so the caller must go by the returned bool.
 */
#include "records/UserKey.h"

#include <cmath>
#include <limits>

namespace {

// The platform's run-time error numbers for a value that cannot become a 32-bit integer.
constexpr long ErrOverflow = 6;
constexpr long ErrTypeMismatch = 13;
constexpr long ErrInvalidUseOfNull = 94;

} // namespace

bool readUserKey(const QVariant &value, qint32 &key, long &number, QString &description)
{
    if (value.isNull()) {
        number = ErrInvalidUseOfNull;
        description = QStringLiteral("Invalid use of Null: the found row has no salesPersonID.");
        return false;
    }
    bool ok = false;
    qint64 whole = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        whole = value.toLongLong(&ok);
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong(&ok);
        // Tested before the cast's result is used: 18446744073709551615 would turn into -1 and
        // pass the range check below as a key.
        ok = ok && u <= static_cast<qulonglong>(std::numeric_limits<qint64>::max());
        whole = static_cast<qint64>(u);
        if (!ok) {
            number = ErrOverflow;
            description = QStringLiteral("Overflow: salesPersonID %1 is out of range.").arg(u);
            return false;
        }
        break;
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Below 9.0e15 a double still holds each whole number exactly. 3.0 gives 3, 3.5 is a type
        // mismatch, and 3e9 passes here but fails the range check as an overflow.
        ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15;
        whole = ok ? static_cast<qint64>(d) : 0;
        break;
    }
    case QMetaType::QString:
        whole = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        ok = false;
    }
    if (!ok) {
        number = ErrTypeMismatch;
        description
            = QStringLiteral("Type mismatch: salesPersonID \"%1\" is not a whole number.").arg(value.toString());
        return false;
    }
    if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max()) {
        number = ErrOverflow;
        description = QStringLiteral("Overflow: salesPersonID %1 is out of range.").arg(whole);
        return false;
    }
    key = static_cast<qint32>(whole);
    return true;
}
