#include "platform/dao/Keyset.h"

#include <algorithm>

namespace dao {

Keyset::Chunk Keyset::pack(const std::vector<qint64> &keys)
{
    Chunk chunk;
    chunk.packed = true;
    chunk.count = static_cast<std::uint32_t>(keys.size());
    if (keys.empty())
        return chunk;
    chunk.bytes.reserve(keys.size() * 3);
    chunk.lowest = chunk.highest = keys.front();
    qint64 previous = 0;
    for (qint64 key : keys) {
        chunk.lowest = std::min(chunk.lowest, key);
        chunk.highest = std::max(chunk.highest, key);
        // The difference wraps as an unsigned number, so any two keys have one.
        const std::uint64_t difference = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(previous);
        std::uint64_t zigzag = (difference << 1) ^ (0 - (difference >> 63));
        previous = key;
        while (zigzag >= 0x80) {
            chunk.bytes.push_back(static_cast<std::uint8_t>(zigzag | 0x80));
            zigzag >>= 7;
        }
        chunk.bytes.push_back(static_cast<std::uint8_t>(zigzag));
    }
    chunk.bytes.shrink_to_fit();
    return chunk;
}

Keyset::Chunk Keyset::plain(std::vector<qint64> keys)
{
    Chunk chunk;
    chunk.count = static_cast<std::uint32_t>(keys.size());
    if (!keys.empty()) {
        const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
        chunk.lowest = *lowest;
        chunk.highest = *highest;
    }
    keys.shrink_to_fit();
    chunk.keys = std::move(keys);
    return chunk;
}

void Keyset::unpack(const Chunk &chunk, std::vector<qint64> &keys)
{
    keys.resize(chunk.count);
    const std::uint8_t *in = chunk.bytes.data();
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < chunk.count; ++i) {
        std::uint64_t zigzag = 0;
        int shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = *in++;
            zigzag |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        const std::uint64_t difference = (zigzag >> 1) ^ (0 - (zigzag & 1));
        previous += difference;
        keys[i] = static_cast<qint64>(previous);
    }
}

const std::vector<qint64> &Keyset::unpacked(std::size_t chunk) const
{
    if (!m_chunks[chunk].packed)
        return m_chunks[chunk].keys;
    if (m_cachedChunk != chunk) {
        unpack(m_chunks[chunk], m_cache);
        m_cachedChunk = chunk;
    }
    return m_cache;
}

std::size_t Keyset::chunkOf(std::size_t position) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return static_cast<std::size_t>(after - m_starts.begin()) - 1;
}

qint64 Keyset::at(std::size_t position) const
{
    const std::size_t open = openStart();
    if (position >= open)
        return m_open[position - open];
    const std::size_t chunk = chunkOf(position);
    return unpacked(chunk)[position - m_starts[chunk]];
}

void Keyset::append(qint64 key)
{
    append(&key, 1);
}

void Keyset::append(const qint64 *keys, std::size_t count)
{
    while (count > 0) {
        if (m_open.size() >= ChunkSize)
            packOpen();
        if (m_open.capacity() < ChunkSize)
            m_open.reserve(ChunkSize);
        const std::size_t take = std::min(count, ChunkSize - m_open.size());
        m_open.insert(m_open.end(), keys, keys + take);
        m_size += take;
        keys += take;
        count -= take;
    }
}

void Keyset::packOpen()
{
    if (m_size > PackFrom) {
        // Large now: the chunks kept as they are until now are packed too.
        for (Chunk &chunk : m_chunks) {
            if (!chunk.packed)
                chunk = pack(chunk.keys);
        }
    }
    m_starts.push_back(openStart());
    m_chunks.push_back(store(std::move(m_open)));
    m_open = std::vector<qint64>();
}

void Keyset::erase(std::size_t position)
{
    const std::size_t open = openStart();
    if (position >= open) {
        m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(position - open));
        --m_size;
        return;
    }
    const std::size_t chunk = chunkOf(position);
    std::vector<qint64> keys = unpacked(chunk);
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(position - m_starts[chunk]));
    --m_size;
    if (keys.empty()) {
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(chunk));
        m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(chunk));
        m_cachedChunk = npos;
    } else {
        const bool packed = m_chunks[chunk].packed;
        m_chunks[chunk] = packed ? pack(keys) : plain(keys);
        if (packed) {
            m_cache.swap(keys);
            m_cachedChunk = chunk;
        } else if (m_cachedChunk == chunk) {
            m_cachedChunk = npos;
        }
    }
    recount(chunk);
}

void Keyset::clear()
{
    std::vector<Chunk>().swap(m_chunks);
    std::vector<std::size_t>().swap(m_starts);
    std::vector<qint64>().swap(m_open);
    std::vector<qint64>().swap(m_cache);
    m_cachedChunk = npos;
    m_size = 0;
}

void Keyset::recount(std::size_t from)
{
    for (std::size_t c = from; c < m_chunks.size(); ++c)
        m_starts[c] = c == 0 ? 0 : m_starts[c - 1] + m_chunks[c - 1].count;
}

std::size_t Keyset::find(qint64 key, std::size_t hint) const
{
    if (m_size == 0)
        return npos;
    if (hint < m_size) {
        // Near the hint first: a row moves up by the rows removed before it.
        constexpr std::size_t Near = 64;
        const std::size_t low = hint > Near ? hint - Near : 0;
        for (std::size_t p = hint + 1; p-- > low;) {
            if (at(p) == key)
                return p;
        }
    }
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        if (key < m_chunks[c].lowest || key > m_chunks[c].highest)
            continue;
        const std::vector<qint64> &keys = unpacked(c);
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end())
            return m_starts[c] + static_cast<std::size_t>(found - keys.begin());
    }
    const auto found = std::find(m_open.begin(), m_open.end(), key);
    return found == m_open.end() ? npos : openStart() + static_cast<std::size_t>(found - m_open.begin());
}

std::vector<std::size_t> Keyset::positionsOf(qint64 key) const
{
    std::vector<std::size_t> positions;
    auto look = [&](const std::vector<qint64> &keys, std::size_t start) {
        // Counting first lets the compiler use vector compares; most chunks hold none.
        std::size_t matches = 0;
        for (qint64 k : keys)
            matches += k == key ? 1 : 0;
        if (matches == 0)
            return;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key)
                positions.push_back(start + i);
        }
    };
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        if (key >= m_chunks[c].lowest && key <= m_chunks[c].highest)
            look(unpacked(c), m_starts[c]);
    }
    look(m_open, openStart());
    return positions;
}

} // namespace dao
