// Criterion texts and value comparison: parsing never crashes, and a parsed text value always
// matches itself under the engine's rules (case-insensitive text, numbers by value).
#include "platform/dao/Dao.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const dao::Criterion criterion = dao::Criterion::parse(text);
        if (!criterion.value.isNull() && !dao::valuesMatch(criterion.value, criterion.value))
            std::abort();
    } catch (const Error &) {
        // A text the engine cannot read is refused; that is the expected outcome for most inputs.
    }
    const QString upper = text.toUpper();
    if (!text.isEmpty() && text.size() == upper.size() && !dao::valuesMatch(QVariant(text), QVariant(text)))
        std::abort();
    return 0;
}
