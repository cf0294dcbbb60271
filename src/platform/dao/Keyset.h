#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace dao {

// The row keys of a dynaset in query order. They are kept in chunks of a few thousand, so that
// removing a row moves a few kilobytes whatever the size, and reading a position is a short
// search over the chunks.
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
    std::size_t chunkOf(std::size_t position) const; // the chunk that holds a position
    void recount(std::size_t from);

    std::vector<std::vector<qint64>> m_chunks;
    std::vector<std::size_t> m_starts; // the position of each chunk's first key
    std::size_t m_size = 0;
};

} // namespace dao
