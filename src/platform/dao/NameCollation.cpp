/*
 * Orders names by ICU's Serbian Latin rules, either by comparing two texts directly or by turning
 * one into a byte key that sorts the same way under a plain byte comparison. Each public function
 * first gets the calling thread's collator, which is opened on that thread's first call. Where it
 * could not be opened, the functions fall back to the order of the raw bytes or UTF-16 units.
 */
#include "platform/dao/NameCollation.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <unicode/ucol.h>

namespace dao {

namespace {

struct CollatorDeleter
{
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorDeleter>;

Collator openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open("sr_Latn", &status));
    // A fallback to the root order would sort names in an order the indexes were not built in.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING)
        return nullptr;
    // Secondary strength: letters and their marks count (C, Č and Ć differ), letter case does not.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    // With normalization on, a letter typed as base plus combining mark compares equal to its
    // single-character form.
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status))
        return nullptr;
    return collator;
}

// One collator per thread: a dynaset may read its keys on a thread of its own.
UCollator *collator()
{
    // A failed opening is kept as null too and not tried again, so a thread does not switch
    // between the two orders midway.
    thread_local Collator own = openCollator();
    return own.get();
}

int sign(UCollationResult result)
{
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace

// The answer is for the calling thread, and asking opens its collator if it has none yet.
bool nameCollationAvailable()
{
    return collator() != nullptr;
}

int compareNamesUtf8(const char *a, int aLength, const char *b, int bLength)
{
    UCollator *c = collator();
    if (!c) {
        // When the shared part is equal, the shorter text comes first: lengths 2 and 3 give -1.
        const int common = std::memcmp(a, b, static_cast<size_t>(aLength < bLength ? aLength : bLength));
        return common != 0 ? common : aLength - bLength;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(c, a, aLength, b, bLength, &status);
    if (U_FAILURE(status)) {
        const int common = std::memcmp(a, b, static_cast<size_t>(aLength < bLength ? aLength : bLength));
        return common != 0 ? common : aLength - bLength;
    }
    return sign(result);
}

int compareNamesUtf16(const char16_t *a, int aLength, const char16_t *b, int bLength)
{
    UCollator *c = collator();
    if (!c) {
        for (int i = 0; i < aLength && i < bLength; ++i) {
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        }
        return aLength - bLength;
    }
    return sign(
        ucol_strcoll(c, reinterpret_cast<const UChar *>(a), aLength, reinterpret_cast<const UChar *>(b), bLength));
}

int nameSortKeyUtf16(const char16_t *text, int length, unsigned char *key, int capacity)
{
    UCollator *c = collator();
    if (!c) {
        // Two bytes per unit and a closing zero: 3 units need 7. When the capacity is less,
        // nothing is written and the needed size is still returned.
        const int size = length * 2 + 1;
        if (size <= capacity) {
            for (std::ptrdiff_t i = 0; i < length; ++i) {
                // The high byte goes first so that comparing bytes gives the order of the units:
                // U+010D (01 0D) follows U+007A (00 7A).
                key[2 * i] = static_cast<unsigned char>(text[i] >> 8);
                key[2 * i + 1] = static_cast<unsigned char>(text[i] & 0xff);
            }
            key[size - 1] = 0;
        }
        return size;
    }
    return ucol_getSortKey(c, reinterpret_cast<const UChar *>(text), length, key, capacity);
}

std::string nameSortKeyUtf16(const char16_t *text, int length)
{
    UCollator *c = collator();
    if (!c) {
        std::string key;
        for (int i = 0; i < length; ++i) {
            key += static_cast<char>(text[i] >> 8);
            key += static_cast<char>(text[i] & 0xff);
        }
        return key;
    }
    const auto *units = reinterpret_cast<const UChar *>(text);
    // A first guess at the size, 56 bytes for 10 units. ICU returns the full size needed even when
    // the key does not fit, so the second call has room.
    std::string key(static_cast<size_t>(length) * 4 + 16, '\0');
    int size = ucol_getSortKey(c, units, length, reinterpret_cast<uint8_t *>(key.data()), int(key.size()));
    if (size > int(key.size())) {
        key.resize(static_cast<size_t>(size));
        size = ucol_getSortKey(c, units, length, reinterpret_cast<uint8_t *>(key.data()), int(key.size()));
    }
    key.resize(size > 0 ? static_cast<size_t>(size - 1) : 0); // without the closing zero byte
    return key;
}

} // namespace dao
