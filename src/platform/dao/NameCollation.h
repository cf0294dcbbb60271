#pragma once

// The order of person names in the user's language, Serbian in Latin script: Č and Ć after C,
// Đ after D, Š after S, Ž after Z (and the digraphs Dž, Lj, Nj as letters of their own), with
// letter case not counted. ICU's collation of that language at secondary strength does the
// comparing. Every connection the engine opens knows it under NameCollation; the name columns
// of the person table are declared with it, so their index gives the persons in this order and
// "ORDER BY LastName, FirstName" reads that index as it stands.
//
// The same comparison, built as a loadable extension (libtarnel_collation.so beside the
// program), gives the plain sqlite3 shell the collation: ".load PATH/libtarnel_collation".
//
// Plain C++ over ICU, no Qt and no SQLite, so that the extension can carry it too.
#include <string>

namespace dao {

inline constexpr const char NameCollation[] = "sr_Latn_ci";

// Whether ICU has the collation on this machine. Without it the engine registers nothing and
// every statement that compares names fails with SQLite's "no such collation sequence", rather
// than sorting in an order the index was not built in.
bool nameCollationAvailable();

// Negative, zero or positive as a sorts before, with or after b. UTF-8 and UTF-16 texts with
// their lengths in code units.
int compareNamesUtf8(const char *a, int aLength, const char *b, int bLength);
int compareNamesUtf16(const char16_t *a, int aLength, const char16_t *b, int bLength);
// A key whose byte order is the names' order: for sorting many texts, each collated once.
std::string nameSortKeyUtf16(const char16_t *text, int length);
// The same key written to `key` when it fits in `capacity` bytes (with a closing zero byte);
// returns its size with that zero byte, also when it does not fit (nothing usable is written
// then). Each thread collates with its own collator.
int nameSortKeyUtf16(const char16_t *text, int length, unsigned char *key, int capacity);

} // namespace dao
