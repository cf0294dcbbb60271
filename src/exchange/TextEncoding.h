#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>

// The character encodings of the files other address books write.
namespace textencoding {

struct Decoded
{
    QString text;
    QString encoding; // the name it was read as: "UTF-8", "UTF-16LE", "Windows-1250", ...
};

// A byte-order mark of UTF-8 or UTF-16 decides; else UTF-8 when the bytes are UTF-8; else
// Windows-1250 or Windows-1252, whichever the letters of the text fit better (Central European
// letters such as č ć đ ł ś, or Western ones such as à è ñ ø).
Decoded decode(QByteArrayView data);

// Decodes as the named encoding (any name the system's converters know, such as UTF-8,
// UTF-16, Windows-1250, ISO-8859-2); a byte-order mark at the start is skipped. Throws Error
// for an unknown name or bytes that are not text in that encoding.
Decoded decodeAs(QByteArrayView data, const QString &name);

// Windows-1250 or Windows-1252 for bytes that are not UTF-8, as decode() chooses.
QString windowsCodePage(QByteArrayView data);
// The same of the byte values a text holds (seen[b]: b occurs), for a text read piece by piece.
QString windowsCodePage(const std::array<bool, 256> &seen);

// A text appended to out in UTF-8, as QString::toUtf8 writes it (a lone surrogate as "?"), for
// files written a piece at a time without a QByteArray per text.
void appendUtf8(QByteArray &out, QStringView text);

} // namespace textencoding
