#include "platform/dao/Keyset.h"

#include <algorithm>

namespace dao {

std::size_t Keyset::chunkOf(std::size_t position) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return static_cast<std::size_t>(after - m_starts.begin()) - 1;
}

qint64 Keyset::at(std::size_t position) const
{
    const std::size_t chunk = chunkOf(position);
    return m_chunks[chunk][position - m_starts[chunk]];
}

void Keyset::append(qint64 key)
{
    append(&key, 1);
}

void Keyset::append(const qint64 *keys, std::size_t count)
{
    while (count > 0) {
        if (m_chunks.empty() || m_chunks.back().size() >= ChunkSize) {
            m_starts.push_back(m_size);
            m_chunks.emplace_back();
            m_chunks.back().reserve(ChunkSize);
        }
        std::vector<qint64> &last = m_chunks.back();
        const std::size_t take = std::min(count, ChunkSize - last.size());
        last.insert(last.end(), keys, keys + take);
        m_size += take;
        keys += take;
        count -= take;
    }
}

void Keyset::erase(std::size_t position)
{
    const std::size_t chunk = chunkOf(position);
    std::vector<qint64> &keys = m_chunks[chunk];
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(position - m_starts[chunk]));
    --m_size;
    if (keys.empty()) {
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(chunk));
        m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(chunk));
    }
    recount(chunk);
}

void Keyset::clear()
{
    std::vector<std::vector<qint64>>().swap(m_chunks);
    std::vector<std::size_t>().swap(m_starts);
    m_size = 0;
}

void Keyset::recount(std::size_t from)
{
    for (std::size_t c = from; c < m_chunks.size(); ++c)
        m_starts[c] = c == 0 ? 0 : m_starts[c - 1] + m_chunks[c - 1].size();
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
        const auto &keys = m_chunks[c];
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end())
            return m_starts[c] + static_cast<std::size_t>(found - keys.begin());
    }
    return npos;
}

std::vector<std::size_t> Keyset::positionsOf(qint64 key) const
{
    std::vector<std::size_t> positions;
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        const auto &keys = m_chunks[c];
        // Counting first lets the compiler use vector compares; most chunks hold none.
        std::size_t matches = 0;
        for (qint64 k : keys)
            matches += k == key ? 1 : 0;
        if (matches == 0)
            continue;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key)
                positions.push_back(m_starts[c] + i);
        }
    }
    return positions;
}

} // namespace dao
