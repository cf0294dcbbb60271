#include "records/CPerson.h"

static_assert(personFieldIndex("LastName") >= 0 && personFieldIndex("FirstName") >= 0
        && personFieldIndex("Company") >= 0 && personFieldIndex("Address") >= 0 && personFieldIndex("City") >= 0
        && personFieldIndex("State") >= 0 && personFieldIndex("ZipCode") >= 0 && personFieldIndex("Title") >= 0
        && personFieldIndex("Department") >= 0 && personFieldIndex("Phone") >= 0 && personFieldIndex("FAX") >= 0
        && personFieldIndex("EMail") >= 0 && personFieldIndex("Notes") >= 0,
    "every named field of CPerson is a row of PersonFields");

namespace {

bool isWordSeparator(char32_t c)
{
    switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\0':
        return true;
    default:
        return false;
    }
}

// Writes the mapped code point over the one at i (one or two UTF-16 units). Simple case mappings
// keep a code point inside or outside the basic plane; should one ever not, the letter stays as
// it is rather than change the text's length.
void putMapped(QString &text, qsizetype i, qsizetype units, char32_t mapped)
{
    if (QChar::requiresSurrogates(mapped)) {
        if (units != 2)
            return;
        text[i] = QChar(QChar::highSurrogate(mapped));
        text[i + 1] = QChar(QChar::lowSurrogate(mapped));
    } else {
        if (units != 1)
            return;
        text[i] = QChar(static_cast<char16_t>(mapped));
    }
}

QString recase(const QString &value, Casing casing)
{
    QString text = value;
    bool wordStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (isWordSeparator(c)) {
            wordStart = true;
        } else {
            // A lone surrogate has no case; QChar maps it to itself.
            const bool upper = casing == Casing::Upper || wordStart;
            // A letter already in its case is left alone: a text that needs no change (most
            // of what is loaded or imported) is not copied.
            if (const char32_t mapped = upper ? QChar::toUpper(c) : QChar::toLower(c); mapped != c)
                putMapped(text, i, units, mapped);
            wordStart = false;
        }
        i += units;
    }
    return text;
}

} // namespace

QString CPerson::trimBlanks(const QString &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && value.at(end - 1) == QLatin1Char(' '))
        --end;
    return value.mid(begin, end - begin);
}

QString CPerson::properCase(const QString &value)
{
    return recase(value, Casing::Proper);
}

QString CPerson::upperCase(const QString &value)
{
    return recase(value, Casing::Upper);
}

QString CPerson::Name() const
{
    return FirstName() + QLatin1Char(' ') + LastName();
}

void CPerson::setText(int field, const QString &value)
{
    switch (PersonFields.at(static_cast<std::size_t>(field)).casing) {
    case Casing::AsGiven:
        m_texts.at(static_cast<std::size_t>(field)) = value;
        break;
    case Casing::Proper:
        m_texts.at(static_cast<std::size_t>(field)) = properCase(trimBlanks(value));
        break;
    case Casing::Upper:
        m_texts.at(static_cast<std::size_t>(field)) = upperCase(trimBlanks(value));
        break;
    }
}
