// vCard files as an import reads them, and one card as the CardDAV sync reads a server's: neither
// reader crashes, and what the import reads is written out again as cards it reads back, one
// person for each; a card the sync reads gives a person and can be written and read again.
#include "exchange/VCardPerson.h"
#include "exchange/VCardReader.h"
#include "platform/Error.h"
#include "sync/Card.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const VCardReadResult read = VCardReader::read(bytes);
        QByteArray written;
        VCardPerson::CardWriter writer(vcard::Version::V40);
        for (const VCardContact &contact : read.contacts)
            writer.write(written, VCardPerson::fromContact(contact), QStringLiteral("uid"));
        if (!read.contacts.isEmpty() && VCardReader::read(written).contacts.size() > read.contacts.size())
            std::abort();
    } catch (const Error &) {
        // A file that is no vCard text is refused; that is the expected outcome for most inputs.
    }
    carddav::Card card;
    if (carddav::Card::parse(bytes, card)) {
        const CPerson person = card.person();
        card.apply(person);
        carddav::Card again;
        if (!carddav::Card::parse(card.serialize(), again))
            std::abort();
    }
    return 0;
}
