#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dao {

// The row keys of a dynaset in query order. They are kept in chunks of a few thousand, so that
// removing a row moves a few kilobytes whatever the size, and reading a position is a short
// search over the chunks. In a large keyset a full chunk is packed: each key as its difference
// from the one before, in as few bytes as it needs (neighbours in a log's order are usually
// close, so a key takes two or three bytes instead of eight). The chunk read last is kept
// unpacked, so rows read in order (a grid's screen, a pass over the rows) unpack each chunk
// once. A keyset of up to PackFrom keys stays unpacked: looking for a key (FindFirst on the
// key column) then reads the keys as they are.
class Keyset
{
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    qint64 at(std::size_t position) const;

    void append(qint64 key);
    void append(const qint64 *keys, std::size_t count);
    void erase(std::size_t position);
    void clear();

    // The position of a key, looked for first at `hint` and just before it (where a row ends up
    // after rows before it were removed), then everywhere; npos when absent.
    std::size_t find(qint64 key, std::size_t hint) const;
    // Every position of a key (a joined result may give a base row more than once), in order.
    std::vector<std::size_t> positionsOf(qint64 key) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    static constexpr std::size_t ChunkSize = 4096;
    static constexpr std::size_t PackFrom = 1 << 20;
    struct Chunk
    {
        std::vector<qint64> keys; // while not packed
        std::vector<std::uint8_t> bytes; // the first key, then each difference (zigzag LEB128)
        bool packed = false;
        std::uint32_t count = 0;
        qint64 lowest = 0;
        qint64 highest = 0;
    };
    static Chunk pack(const std::vector<qint64> &keys);
    static Chunk plain(std::vector<qint64> keys);
    Chunk store(std::vector<qint64> keys) const { return m_size > PackFrom ? pack(keys) : plain(std::move(keys)); }
    static void unpack(const Chunk &chunk, std::vector<qint64> &keys);
    std::size_t openStart() const { return m_size - m_open.size(); }
    std::size_t chunkOf(std::size_t position) const; // the packed chunk that holds a position
    const std::vector<qint64> &unpacked(std::size_t chunk) const;
    void recount(std::size_t from);
    void packOpen();

    std::vector<Chunk> m_chunks; // packed, in order, before the open keys
    std::vector<std::size_t> m_starts; // the position of each packed chunk's first key
    std::vector<qint64> m_open; // the last keys, not yet a full chunk
    std::size_t m_size = 0;
    mutable std::size_t m_cachedChunk = npos;
    mutable std::vector<qint64> m_cache;
};

} // namespace dao
