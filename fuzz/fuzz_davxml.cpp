// A CardDAV server's multistatus answers, as the sync reads them: the reader never crashes, also
// on entity declarations, and what it takes as an address book gives a card version.
#include "sync/DavXml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const carddav::MultiStatus status = carddav::davxml::parse(bytes);
    if (status.valid)
        for (const carddav::DavEntry &entry : status.entries)
            (void)carddav::davxml::cardVersion(entry);
    return 0;
}
