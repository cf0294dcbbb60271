/*
 * Escapes control characters in text, encodes it and writes it to a stream. While a GatheredErrors
 * lives, print appends standard error's bytes to one shared buffer instead. That buffer is written
 * out at 64 KiB, before output to another stream, and when the outermost GatheredErrors ends.
 */
#include "ConsoleOutput.h"

#include <QByteArray>

#include <algorithm>

namespace console {

QString shown(const QString &text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f);
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    // An escape turns one character into four (ESC becomes \x1B), so the 8 spare places hold two
    // before the string must grow.
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c))
            out += QString::asprintf("\\x%02X", static_cast<unsigned>(c.unicode()));
        else
            out += c;
    }
    return out;
}

namespace {

constexpr qsizetype GatheredBytes = qsizetype(64) * 1024;

QByteArray *gathered = nullptr; // standard error's, while a GatheredErrors lives

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

void flushGathered()
{
    if (gathered && !gathered->isEmpty()) {
        write(stderr, *gathered);
        gathered->clear();
    }
}

} // namespace

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = shown(text).toLocal8Bit();
    if (stream == stderr && gathered) {
        *gathered += bytes;
        if (gathered->size() >= GatheredBytes)
            flushGathered();
        return;
    }
    // Gathered errors go first, so they keep their place ahead of this later output.
    flushGathered();
    write(stream, bytes);
}

GatheredErrors::GatheredErrors()
    : m_first(!gathered)
{
    if (m_first) {
        gathered = new QByteArray;
        gathered->reserve(GatheredBytes + 1024);
    }
}

GatheredErrors::~GatheredErrors()
{
    // A nested object leaves the buffer to the outer one, which still uses it.
    if (!m_first)
        return;
    flushGathered();
    delete gathered;
    gathered = nullptr;
}

} // namespace console
