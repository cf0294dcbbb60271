/*
 * Makes control characters visible as \xHH and writes text to a C stream; print passes its text
 * through shown before encoding it, so its callers hand over the raw text.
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
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // ESC (0x1B) becomes the four characters \x1B; two digits are enough because isControl
        // accepts nothing above 0x9F.
        if (isControl(c))
            out += QString::asprintf("\\x%02X", static_cast<unsigned>(c.unicode()));
        else
            out += c;
    }
    return out;
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = shown(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace console
