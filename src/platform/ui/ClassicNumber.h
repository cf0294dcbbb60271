#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The classic numeric parse of a text, as the desktop's basic language reads a number typed into
// a box (its Val): a pure function with no locale in it.
//
// - Blanks, tabs and line feeds are dropped wherever they stand; any other character that does
//   not fit ends the number, and what was read up to there counts.
// - Decimal: an optional sign, digits, an optional full stop with more digits, an optional
//   exponent (E, e, D or d, an optional sign, digits). An exponent letter without digits adds
//   nothing.
// - "&H" (hexadecimal) and "&O" (octal), letters in either case, read an integer. As the classic
//   parse does, a value that fits in 16 bits is read as a 16-bit two's-complement integer and one
//   that fits in 32 bits as a 32-bit one: "&HFFFF" is -1, "&H8000" is -32768, "&H10000" is
//   65536, "&HFFFFFFFF" is -1. A larger value is returned as it is, positive.
// - A text without a number gives 0. A decimal too large for a double gives an infinity.
namespace ui {

double classicNumber(QStringView text);

// Rounds to the nearest integer, a half to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double roundHalfEven(double value);

// The value rounded half to even, when that lies within -32768 to 32767; otherwise nothing.
std::optional<qint16> toInteger16(double value);

// A to-do priority from its text: the classic parse, rounded, range-checked.
inline std::optional<qint16> classicInteger16(QStringView text)
{
    return toInteger16(classicNumber(text));
}

} // namespace ui
