#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

namespace dao::packed {

// Keys packed one after another, each as its difference from the key before (from 0 for the
// first): the difference zigzag-coded (small ones of either sign stay small) in LEB128, 7 bits a
// byte, 1 to 10 bytes. Neighbours in a log's order are close, so a key takes two or three bytes.

inline void append(std::vector<std::uint8_t> &bytes, qint64 key, std::uint64_t &previous)
{
    // The difference wraps as an unsigned number, so any two keys have one.
    const std::uint64_t difference = static_cast<std::uint64_t>(key) - previous;
    std::uint64_t zigzag = (difference << 1) ^ (0 - (difference >> 63));
    previous = static_cast<std::uint64_t>(key);
    while (zigzag >= 0x80) {
        bytes.push_back(static_cast<std::uint8_t>(zigzag | 0x80));
        zigzag >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(zigzag));
}

// Reads the next key at `in`, never past `end`; false when the bytes end within the key.
inline bool next(const std::uint8_t *&in, const std::uint8_t *end, std::uint64_t &previous, qint64 &key)
{
    std::uint64_t zigzag = 0;
    int shift = 0;
    std::uint8_t byte = 0x80;
    while ((byte & 0x80) && in != end && shift < 64) {
        byte = *in++;
        zigzag |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        shift += 7;
    }
    previous += (zigzag >> 1) ^ (0 - (zigzag & 1));
    key = static_cast<qint64>(previous);
    return (byte & 0x80) == 0;
}

} // namespace dao::packed
