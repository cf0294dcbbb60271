#pragma once

// How a DATE column reads on screen and how typed text becomes a date again.
//
// Shown: the locale's short date, with the year always written with four digits (the short
// forms of many locales have two, and a two-digit year shown and typed back would move a date
// out of 1950-2049 into another century).
// Read: the locale's short date with a two- or four-digit year, or ISO 8601 (YYYY-MM-DD).
// A two-digit year yy means 20yy when yy < 50, else 19yy (the years 1950 to 2049). Leading
// zeros of day and month may be left out; a trailing separator of the locale may be left out.
// Digits may be the locale's own (Arabic-Indic, Persian) or Latin; invisible direction marks
// (which the Arabic short forms hold) are ignored.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <optional>

namespace bind {

class DateText
{
public:
    // The first year a two-digit year stands for; the last is this plus 99.
    static constexpr int TwoDigitYearBase = 1950;

    // The locale's short date form with a four-digit year.
    static QString displayFormat(const QLocale &locale = QLocale::system());
    // A date as shown; empty for an invalid (null) date.
    static QString toText(const QDate &date, const QLocale &locale = QLocale::system());
    // A stored value as shown: empty for null, dates in the display form, texts that hold an
    // ISO date (as the file keeps them) likewise, anything else as its text.
    static QString valueToText(const QVariant &value, const QLocale &locale = QLocale::system());

    // Reads typed text. Empty (or blank) text gives an invalid QDate: no date. nullopt when the
    // text is not a date in an accepted form.
    static std::optional<QDate> parse(const QString &text, const QLocale &locale = QLocale::system());

    // Typed text as the value to store: null for blank text, else a QDate. Throws Error (DAO's
    // data type mismatch) naming the field and an accepted form when the text is not a date.
    static QVariant toValue(const QString &text, const QString &fieldName, const QLocale &locale = QLocale::system());

    // The message of a refused date, e.g. for "31.02.2026" in contactDate.
    static QString invalidMessage(
        const QString &text, const QString &fieldName, const QLocale &locale = QLocale::system());
};

} // namespace bind
