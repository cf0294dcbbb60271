#include "exchange/TextEncoding.h"

#include "platform/Error.h"

#include <QStringDecoder>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("TextEncoding"), text);
}

// How well a character fits the languages a code page is written in: 2 for a letter common in
// them, 1 for another letter, 0 for a sign.
int fit(QChar c, const QString &common)
{
    if (common.contains(c))
        return 2;
    return c.isLetter() ? 1 : 0;
}

QString decodeWith(QByteArrayView data, const char *name)
{
    QStringDecoder decoder(name);
    // decode() returns a proxy that still refers to the decoder; the QString return type converts
    // it while the decoder exists.
    return decoder.decode(data);
}

} // namespace

namespace textencoding {

QString windowsCodePage(const std::array<bool, 256> &seen)
{
    static const QString central = QStringLiteral("čćđšžłąęńśźżřěůőűťďňľýČĆĐŠŽŁĄĘŃŚŹŻŘĚŮŐŰŤĎŇĽÝ");
    static const QString western = QStringLiteral("àâãåæçèêëìîïñòôõøùûÿœßÀÂÃÅÆÇÈÊËÌÎÏÑÒÔÕØÙÛŒ");
    QStringDecoder central1250("windows-1250");
    QStringDecoder western1252("windows-1252");
    int score1250 = 0;
    int score1252 = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        if (!seen[static_cast<std::size_t>(b)])
            continue;
        const char one[1] = { static_cast<char>(b) };
        const QString a = central1250.decode(QByteArrayView(one, 1));
        const QString w = western1252.decode(QByteArrayView(one, 1));
        if (a.size() == 1)
            score1250 += fit(a.front(), central);
        if (w.size() == 1)
            score1252 += fit(w.front(), western);
    }
    return score1250 > score1252 ? QStringLiteral("Windows-1250") : QStringLiteral("Windows-1252");
}

QString windowsCodePage(QByteArrayView data)
{
    std::array<bool, 256> seen {};
    for (const char byte : data)
        seen[static_cast<unsigned char>(byte)] = true;
    return windowsCodePage(seen);
}

Decoded decode(QByteArrayView data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return { QString::fromUtf8(data.sliced(3)), QStringLiteral("UTF-8") };
    if (data.startsWith("\xFF\xFE"))
        return { decodeWith(data.sliced(2), "UTF-16LE"), QStringLiteral("UTF-16LE") };
    if (data.startsWith("\xFE\xFF"))
        return { decodeWith(data.sliced(2), "UTF-16BE"), QStringLiteral("UTF-16BE") };
    // Plain ASCII and empty data also end here, as UTF-8.
    if (data.isValidUtf8())
        return { QString::fromUtf8(data), QStringLiteral("UTF-8") };
    const QString codePage = windowsCodePage(data);
    return { decodeWith(data, codePage.toLatin1().constData()), codePage };
}

Decoded decodeAs(QByteArrayView data, const QString &name)
{
    const QByteArray codec = name.trimmed().toLatin1();
    // Stateless makes a sequence cut off at the end of the data an error instead of holding it for
    // a next call.
    QStringDecoder decoder(codec.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        fail(QStringLiteral("the encoding \"%1\" is not known (for example UTF-8, UTF-16, Windows-1250, "
                            "Windows-1252, ISO-8859-2)")
                 .arg(name));
    QByteArrayView bytes = data;
    const QString upper = name.trimmed().toUpper();
    if (upper.startsWith(QStringLiteral("UTF-8")) && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("the file is not %1 text").arg(name));
    // A mark the decoder passed on would otherwise become part of the first field.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return { text, name.trimmed() };
}

void appendUtf8(QByteArray &out, QStringView text)
{
    // Written in place: no UTF-16 unit takes more than three octets (a pair of surrogates, four).
    const qsizetype start = out.size();
    out.resize(start + 3 * text.size());
    char *const begin = out.data() + start;
    char *o = begin;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, text.at(++i).unicode());
            *o++ = char(0xF0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3F));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else {
            *o++ = '?';
        }
    }
    out.resize(start + (o - begin));
}

} // namespace textencoding
