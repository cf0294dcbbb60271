// Typed date text: reading it never crashes, whatever it accepts shows again as a text that reads
// back as the same date, the value to store agrees with the reading (a date, null for blank
// text, a refusal otherwise), and any stored text can be shown.
#include "platform/Error.h"
#include "platform/bind/DateText.h"

#include <QLocale>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QLocale &locale : { QLocale::c(), QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia),
             QLocale(QLocale::English, QLocale::UnitedStates) }) {
        const std::optional<QDate> date = bind::DateText::parse(text, locale);
        if (date && date->isValid()) {
            const std::optional<QDate> again = bind::DateText::parse(bind::DateText::toText(*date, locale), locale);
            if (!again || *again != *date)
                std::abort();
        }
        try {
            const QVariant value = bind::DateText::toValue(text, QStringLiteral("contactDate"), locale);
            if (!date || (date->isValid() ? value.toDate() != *date : !value.isNull()))
                std::abort();
        } catch (const Error &) {
            if (date)
                std::abort();
        }
        (void)bind::DateText::valueToText(QVariant(text), locale);
    }
    return 0;
}
