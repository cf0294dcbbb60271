// CSV files as import-csv reads them: the reader and the mapping to persons never crash, with the
// encoding found from the bytes or named by the user.
#include "exchange/CsvPersons.h"
#include "exchange/CsvReader.h"
#include "platform/Error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &encoding : { QString(), QStringLiteral("UTF-16") }) {
        try {
            const CsvReader::Parsed parsed = CsvReader::parse(bytes, encoding);
            if (!parsed.rows.isEmpty())
                CsvPersons::read(parsed.rows);
        } catch (const Error &) {
            // An unreadable file or header is refused with a message.
        }
    }
    return 0;
}
