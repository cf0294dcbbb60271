#include "platform/bind/DateText.h"

#include "platform/Error.h"
#include "platform/dao/Dao.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace bind {

namespace {

// One piece of a date format: a run of one field letter ("dd", "MMM", "yy") or literal text.
struct Token
{
    QChar field; // 'd', 'M', 'y', or null for literal text
    int length = 0;
    QString text; // literal text without quotes, or the field run as written
};

// Splits a QLocale date format into fields and literals ('...' quotes text, '' is one quote).
std::vector<Token> tokenize(const QString &format)
{
    std::vector<Token> tokens;
    auto addLiteral = [&tokens](const QString &text) {
        if (text.isEmpty())
            return;
        if (!tokens.empty() && tokens.back().field.isNull())
            tokens.back().text += text;
        else
            tokens.push_back({ QChar(), 0, text });
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            if (i + 1 < format.size() && format.at(i + 1) == u'\'') {
                addLiteral(QStringLiteral("'"));
                i += 2;
                continue;
            }
            QString quoted;
            qsizetype j = i + 1;
            while (j < format.size()) {
                if (format.at(j) == u'\'') {
                    if (j + 1 < format.size() && format.at(j + 1) == u'\'') {
                        quoted += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                quoted += format.at(j++);
            }
            addLiteral(quoted);
            i = j + 1;
            continue;
        }
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype j = i;
            while (j < format.size() && format.at(j) == c)
                ++j;
            tokens.push_back({ c, int(j - i), format.mid(i, j - i) });
            i = j;
            continue;
        }
        addLiteral(QString(c));
        ++i;
    }
    return tokens;
}

QString quoteLiteral(const QString &text)
{
    bool needsQuotes = false;
    for (const QChar c : text)
        needsQuotes = needsQuotes || c.isLetter() || c == u'\'';
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Month names the locale may show or the user may type, each with its number.
QString monthAlternatives(const QLocale &locale, std::vector<std::pair<QString, int>> &names)
{
    for (int month = 1; month <= 12; ++month) {
        for (const auto type : { QLocale::LongFormat, QLocale::ShortFormat }) {
            names.emplace_back(locale.monthName(month, type), month);
            names.emplace_back(locale.standaloneMonthName(month, type), month);
        }
    }
    // Longest first, so that "June" is not read as "Jun" followed by a stray "e".
    std::stable_sort(
        names.begin(), names.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    QStringList alternatives;
    for (const auto &name : names) {
        if (!name.first.isEmpty())
            alternatives << QRegularExpression::escape(name.first);
    }
    return alternatives.join(u'|');
}

// The locale's digits as ASCII digits, so that the pattern below reads them.
QString asciiDigits(const QString &text, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    if (zero.size() != 1 || zero == QStringLiteral("0"))
        return text;
    const char16_t z = zero.at(0).unicode();
    QString result = text;
    for (QChar &c : result) {
        if (c.unicode() >= z && c.unicode() <= z + 9)
            c = QChar(u'0' + (c.unicode() - z));
    }
    return result;
}

// The invisible marks some locales put into their date forms (Arabic: a right-to-left mark before
// each separator). Nobody types them, and a box may hold them or not depending on how the text got
// there, so reading ignores them.
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString withoutDirectionMarks(QString text)
{
    text.removeIf(isDirectionMark);
    return text;
}

std::optional<QDate> parseIso(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto match = iso.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> parseLocale(const QString &text, const QLocale &locale)
{
    const std::vector<Token> tokens = tokenize(locale.dateFormat(QLocale::ShortFormat));
    std::vector<std::pair<QString, int>> monthNames;
    // Literals at the end (the closing dot of "d.M.yy.") may be left out.
    std::size_t trailingFrom = tokens.size();
    while (trailingFrom > 0 && tokens[trailingFrom - 1].field.isNull())
        --trailingFrom;

    enum Part { Day, Month, MonthName, Year, Skip };
    std::vector<Part> groups;
    QString pattern = QStringLiteral("^\\s*");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (token.field.isNull()) {
            const QString literal = withoutDirectionMarks(token.text).trimmed();
            QString piece = QStringLiteral("\\s*");
            if (!literal.isEmpty())
                piece += QRegularExpression::escape(literal) + QStringLiteral("\\s*");
            pattern += i >= trailingFrom ? QStringLiteral("(?:") + piece + QStringLiteral(")?") : piece;
        } else if (token.field == u'd' && token.length <= 2) {
            pattern += QStringLiteral("(\\d{1,2})");
            groups.push_back(Day);
        } else if (token.field == u'd') {
            pattern += QStringLiteral("([^\\s\\d]+)"); // a weekday name, not checked
            groups.push_back(Skip);
        } else if (token.field == u'M' && token.length <= 2) {
            pattern += QStringLiteral("(\\d{1,2})");
            groups.push_back(Month);
        } else if (token.field == u'M') {
            pattern += QStringLiteral("(") + monthAlternatives(locale, monthNames) + QStringLiteral(")");
            groups.push_back(MonthName);
        } else {
            pattern += QStringLiteral("(\\d{4}|\\d{2})");
            groups.push_back(Year);
        }
    }
    pattern += QStringLiteral("\\s*$");

    const QRegularExpression expression(
        pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto match = expression.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    int day = 0, month = 0, year = 0;
    bool haveDay = false, haveMonth = false, haveYear = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const QString captured = match.captured(int(g) + 1);
        switch (groups[g]) {
        case Day:
            day = captured.toInt();
            haveDay = true;
            break;
        case Month:
            month = captured.toInt();
            haveMonth = true;
            break;
        case MonthName:
            for (const auto &name : monthNames) {
                if (name.first.compare(captured, Qt::CaseInsensitive) == 0) {
                    month = name.second;
                    break;
                }
            }
            haveMonth = month != 0;
            break;
        case Year:
            year = captured.toInt();
            if (captured.size() == 2) {
                const int base = DateText::TwoDigitYearBase;
                year = base - base % 100 + year;
                if (year < base)
                    year += 100;
            }
            haveYear = true;
            break;
        case Skip:
            break;
        }
    }
    if (!haveDay || !haveMonth || !haveYear)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString DateText::displayFormat(const QLocale &locale)
{
    QString format;
    for (const Token &token : tokenize(locale.dateFormat(QLocale::ShortFormat))) {
        if (token.field.isNull())
            format += quoteLiteral(token.text);
        else if (token.field == u'y')
            format += QStringLiteral("yyyy");
        else
            format += token.text;
    }
    return format;
}

QString DateText::toText(const QDate &date, const QLocale &locale)
{
    if (!date.isValid())
        return QString();
    return locale.toString(date, displayFormat(locale));
}

QString DateText::valueToText(const QVariant &value, const QLocale &locale)
{
    if (value.isNull() || !value.isValid())
        return QString();
    if (value.typeId() == QMetaType::QDate)
        return toText(value.toDate(), locale);
    if (value.typeId() == QMetaType::QDateTime)
        return toText(value.toDateTime().date(), locale);
    QString text = value.toString();
    if (const auto date = parseIso(text))
        return toText(*date, locale);
    return text;
}

std::optional<QDate> DateText::parse(const QString &text, const QLocale &locale)
{
    // The locale's own digits and Latin digits alike, as a user types either.
    const QString trimmed = asciiDigits(withoutDirectionMarks(text), locale).trimmed();
    if (trimmed.isEmpty())
        return QDate();
    if (const auto date = parseIso(trimmed))
        return date;
    return parseLocale(trimmed, locale);
}

QVariant DateText::toValue(const QString &text, const QString &fieldName, const QLocale &locale)
{
    const auto date = parse(text, locale);
    if (!date)
        throw Error(dao::ErrDataType, QStringLiteral("DataControl:Update"), invalidMessage(text, fieldName, locale));
    if (!date->isValid())
        return QVariant();
    return *date;
}

QString DateText::invalidMessage(const QString &text, const QString &fieldName, const QLocale &locale)
{
    // A day above 12 keeps the example's order of day and month plain to read; the example is one
    // that can be typed, without the invisible marks of the shown form.
    const QDate example(2026, 12, 21);
    return QStringLiteral("Datum \"%1\" nije ispravan u polju %2. Unesite datum kao %3 ili %4.")
        .arg(text.trimmed(), fieldName, withoutDirectionMarks(toText(example, locale)), example.toString(Qt::ISODate));
}

} // namespace bind
