/*
 * Turns text into a double by walking it once, left to right, and narrows doubles to 16-bit
 * integers. classicNumber looks at the first kept character and hands a Reader to either
 * radixInteger or decimalNumber. The Reader is passed by reference, so its position carries over
 * from the prefix to the digits. Whatever stops the walk simply ends the number; no path reports
 * an error. roundHalfEven and toInteger16 work on the finished double and know nothing of the
 * text.
 */
#include "platform/ui/ClassicNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace ui {

namespace {

// A carriage return or a non-breaking space is not in this set, so it ends the number.
bool isDropped(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Walks the text as the parse sees it: blanks, tabs and line feeds are not there.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {
        // From here on the position is either at the end or on a kept character; next() restores
        // this after each step, and peek() relies on it.
        skipDropped();
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The zero returned at the end is no digit, sign or letter, so the parse loops stop there
    // without a test of their own.
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }
    void next()
    {
        ++m_pos;
        skipDropped();
    }

private:
    void skipDropped()
    {
        while (m_pos < m_text.size() && isDropped(m_text[m_pos]))
            ++m_pos;
    }

    // Only a view: the caller's text must outlive the reader.
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Gives -1 for a character outside the radix, which ends the number: "&O18" reads the 1 and stops
// at the 8.
int digitValue(char16_t c, int radix)
{
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    return value >= 0 && value < radix ? value : -1;
}

bool isDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// "&H" or "&O" digits: a 16-bit value when it fits in 16 bits, else a 32-bit one, else as read.
double radixInteger(Reader &reader, int radix)
{
    constexpr quint64 Max32 = 0xFFFFFFFFull;
    quint64 exact = 0;
    double large = 0.0;
    bool beyond32 = false;
    for (int digit = digitValue(reader.peek(), radix); digit >= 0; digit = digitValue(reader.peek(), radix)) {
        if (beyond32) {
            large = large * radix + digit;
        } else {
            // Cannot overflow: exact is at most 0xFFFFFFFF before this step, and the radix is at
            // most 16.
            exact = exact * static_cast<quint64>(radix) + static_cast<quint64>(digit);
            if (exact > Max32) {
                beyond32 = true;
                large = static_cast<double>(exact);
            }
        }
        reader.next();
    }
    if (beyond32)
        return large;
    // Going through the unsigned type of the same width keeps the bit pattern: "&O177777" is 65535
    // and comes out as -1. No digits at all leaves 0.
    if (exact <= 0xFFFFu)
        return static_cast<qint16>(static_cast<quint16>(exact));
    return static_cast<qint32>(static_cast<quint32>(exact));
}

double decimalNumber(Reader &reader)
{
    bool negative = false;
    if (reader.peek() == u'+' || reader.peek() == u'-') {
        negative = reader.peek() == u'-';
        reader.next();
    }

    // Integer and fraction digits go into one string without the point; integerDigits remembers
    // where the point stood.
    std::string digits;
    qint64 integerDigits = 0;
    while (isDecimalDigit(reader.peek())) {
        digits.push_back(static_cast<char>(reader.peek()));
        ++integerDigits;
        reader.next();
    }
    bool fraction = false;
    if (reader.peek() == u'.') {
        reader.next();
        while (isDecimalDigit(reader.peek())) {
            digits.push_back(static_cast<char>(reader.peek()));
            fraction = true;
            reader.next();
        }
    }
    // A lone sign, a lone point or a leading exponent letter ends here, before any exponent is
    // read.
    if (integerDigits == 0 && !fraction)
        return 0.0;

    // Exponents far beyond a double's range are only told apart as "huge" or "tiny".
    constexpr qint64 ExponentCap = 100000;
    qint64 exponent = 0;
    const char16_t e = reader.peek();
    if (e == u'E' || e == u'e' || e == u'D' || e == u'd') {
        reader.next();
        bool negativeExponent = false;
        if (reader.peek() == u'+' || reader.peek() == u'-') {
            negativeExponent = reader.peek() == u'-';
            reader.next();
        }
        while (isDecimalDigit(reader.peek())) {
            // Capping at every digit keeps a very long exponent from overflowing the integer.
            exponent = std::min<qint64>(exponent * 10 + (reader.peek() - u'0'), ExponentCap);
            reader.next();
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    // For "0.0025e1" the digits are "00025" with one integer digit; three leading zeros go,
    // leaving "25" and order 1 - 3 + 1 = -1, so 0.25e-1. When all digits are zero the search finds
    // nothing, and the minimum turns that into the full length.
    const std::size_t leadingZeros = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string significant = digits.substr(leadingZeros);
    if (significant.empty())
        return 0.0;
    // The value is 0.<significant> times ten to the power of order.
    const qint64 order = integerDigits - static_cast<qint64>(leadingZeros) + exponent;
    double magnitude = 0.0;
    if (order > 400) {
        magnitude = std::numeric_limits<double>::infinity();
    } else if (order >= -400) {
        // from_chars ignores the locale and leaves magnitude untouched when out of range, so the
        // sign of order decides between infinity and zero. An order below -400 skips this and
        // keeps the 0.0.
        const std::string text = "0." + significant + "e" + std::to_string(order);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        if (result.ec == std::errc::result_out_of_range)
            magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -magnitude : magnitude;
}

} // namespace

double classicNumber(QStringView text)
{
    Reader reader(text);
    // Only an unsigned "&" counts as a prefix: "-&H10" takes the decimal route and gives 0.
    if (reader.peek() == u'&') {
        reader.next();
        const char16_t prefix = reader.peek();
        if (prefix == u'H' || prefix == u'h') {
            reader.next();
            return radixInteger(reader, 16);
        }
        if (prefix == u'O' || prefix == u'o') {
            reader.next();
            return radixInteger(reader, 8);
        }
        return 0.0;
    }
    return decimalNumber(reader);
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    // The floor goes down for negatives too, so rest lies in 0 to 1: -2.5 gives below -3 and rest
    // 0.5, and as -3 is odd the result is -2.
    const double rest = value - below;
    if (rest < 0.5)
        return below;
    if (rest > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::optional<qint16> toInteger16(double value)
{
    const double rounded = roundHalfEven(value);
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. Rounding comes first: 32767.5 becomes 32768 and is refused, while -32768.5 becomes
    // -32768 and passes.
    if (!(rounded >= std::numeric_limits<qint16>::min() && rounded <= std::numeric_limits<qint16>::max()))
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

} // namespace ui
