// libFuzzer target for the classic numeric parse of a to-do priority. Any text must parse
// without a crash, and the result must keep the parse's promises.
#include "platform/ui/ClassicNumber.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const double value = ui::classicNumber(text);
    check(!std::isnan(value));

    // Blanks, tabs and line feeds do not count wherever they stand.
    QString spaced;
    for (QChar c : text) {
        spaced += c;
        spaced += QLatin1Char(' ');
    }
    spaced.prepend(QStringLiteral("\t\n"));
    const double respaced = ui::classicNumber(spaced);
    check(respaced == value || (std::isinf(respaced) && std::isinf(value) && (respaced > 0) == (value > 0)));

    const double rounded = ui::roundHalfEven(value);
    check(std::isinf(value) || (rounded == std::floor(rounded) && std::fabs(rounded - value) <= 0.5));

    const std::optional<qint16> priority = ui::toInteger16(value);
    check(priority.has_value() == (rounded >= -32768.0 && rounded <= 32767.0));
    if (priority) {
        check(*priority == rounded);
        // A stored priority shown in its box reads back as the same priority.
        check(ui::classicInteger16(QString::number(*priority)) == priority);
    }
    return 0;
}
