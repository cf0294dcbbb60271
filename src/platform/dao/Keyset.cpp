/*
 * Keeps an ordered list of 64-bit keys that is read by position. New keys go to an open vector,
 * which is sealed as a chunk once full; when the list grows past packFrom, chunks are packed and
 * written to a temporary file, or stay packed in memory if that fails. Reads find the chunk by its
 * start position and unpack it into one of a few reused slots. Those slots and the read buffer
 * change even in const calls, so calls on one keyset must not overlap.
 */
#include "platform/dao/Keyset.h"

#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/PackedKeys.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dao {

namespace {

const QString source = QStringLiteral("DAO.Recordset");

// Folds one key into a running check value. The multiplication between keys makes their order
// count, and because the multiplier is odd, a single changed key always changes the result.
std::uint64_t mixed(std::uint64_t check, qint64 key)
{
    return (check ^ static_cast<std::uint64_t>(key)) * 0x100000001b3ULL;
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// The keyset's temporary file: made without a name where the file system can (O_TMPFILE), else
// named and removed from its folder at once; it goes when it is closed.
class Keyset::File
{
public:
    static std::unique_ptr<File> make()
    {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            QByteArray name = folder + "/tarnel-keys-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0 && ::unlink(name.constData()) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0)
            return nullptr;
        return std::unique_ptr<File>(new File(fd));
    }

    ~File() { ::close(m_fd); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    std::uint64_t end() const { return m_end; }

    // Writes all the bytes at `offset` (the end of the file: after them the new end), or fails.
    bool write(const std::uint8_t *data, std::size_t length, std::uint64_t offset)
    {
        std::size_t done = 0;
        while (done < length) {
            // pwrite may write fewer bytes than asked, so the loop goes on from where it stopped.
            const ssize_t wrote = ::pwrite(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        // Reached only when every byte is written, so a failed append leaves the end where it was
        // and the next one starts there. Rewriting 40 bytes at offset 100 in a file of 300 keeps
        // the end at 300.
        m_end = std::max<std::uint64_t>(m_end, offset + length);
        return true;
    }

    // Reads all the bytes at `offset`; on failure, says why.
    bool read(std::uint8_t *data, std::size_t length, std::uint64_t offset, QString *why) const
    {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(m_fd, data + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                *why = systemMessage(errno);
                return false;
            }
            if (got == 0) {
                *why = QStringLiteral("the file ends before them");
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    explicit File(int fd)
        : m_fd(fd)
    { }

    int m_fd;
    std::uint64_t m_end = 0;
};

const Keyset::Limits Keyset::defaultLimits;

// One set of limits serves the whole program. A keyset copies it in clear(), so a change reaches
// an existing keyset only at its next clear().
Keyset::Limits &Keyset::limits()
{
    static Limits current;
    return current;
}

Keyset::Keyset()
{
    clear();
}

Keyset::~Keyset() = default;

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

// Packs the keys and renews the chunk's count, range and check value. The keys passed must not be
// chunk.keys itself, which is emptied before keys.size() is read for the count.
void Keyset::storePacked(Chunk &chunk, const std::vector<qint64> &keys, bool reuse)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(keys.size() * 3);
    std::uint64_t check = keys.size();
    qint64 lowest = keys.empty() ? 0 : keys.front();
    qint64 highest = lowest;
    std::uint64_t previous = 0;
    for (qint64 key : keys) {
        lowest = std::min(lowest, key);
        highest = std::max(highest, key);
        check = mixed(check, key);
        packed::append(bytes, key, previous);
    }
    // A chunk's place in the file is written over only when the new bytes fit in it; should that
    // write fail half way, the chunk is kept in memory, so the bytes left there are never read.
    const bool inPlace = reuse && chunk.state == State::InFile && bytes.size() <= chunk.length;
    chunk.keys = std::vector<qint64>();
    chunk.count = static_cast<std::uint32_t>(keys.size());
    chunk.lowest = lowest;
    chunk.highest = highest;
    chunk.check = check;
    chunk.length = static_cast<std::uint32_t>(bytes.size());
    // The file is made when the first chunk is packed, so a small keyset needs none. After one
    // refusal no further try is made until clear().
    if (!m_file && !m_fileRefused) {
        m_file = File::make();
        m_fileRefused = !m_file;
    }
    if (m_file) {
        const std::uint64_t at = inPlace ? chunk.offset : m_file->end();
        if (m_file->write(bytes.data(), bytes.size(), at)) {
            chunk.state = State::InFile;
            chunk.offset = at;
            chunk.bytes = std::vector<std::uint8_t>();
            return;
        }
    }
    // Without a file, or after a failed write, the bytes stay in memory. An open file is kept, so
    // the next chunk tries it again.
    bytes.shrink_to_fit();
    chunk.bytes = std::move(bytes);
    chunk.state = State::Packed;
}

void Keyset::unpack(const Chunk &chunk, std::vector<qint64> &keys) const
{
    const std::uint8_t *in = chunk.bytes.data();
    if (chunk.state == State::InFile) {
        m_readBuffer.resize(chunk.length);
        QString why;
        if (!m_file->read(m_readBuffer.data(), chunk.length, chunk.offset, &why))
            throw daoError(ErrDiskIO, source,
                QStringLiteral("Cannot read the recordset's keys back from its temporary file: %1.").arg(why));
        in = m_readBuffer.data();
    }
    const std::uint8_t *const end = in + chunk.length;
    keys.resize(chunk.count);
    std::uint64_t previous = 0;
    std::uint64_t check = chunk.count;
    bool whole = true;
    for (std::uint32_t i = 0; i < chunk.count && whole; ++i) {
        whole = packed::next(in, end, previous, keys[i]);
        check = mixed(check, keys[i]);
    }
    // This catches bytes that ran out early, bytes left over, and keys that differ from those
    // packed. The output is cleared so that no partial list remains.
    if (!whole || in != end || check != chunk.check) {
        keys.clear();
        throw daoError(ErrDiskIO, source,
            QStringLiteral("Cannot read the recordset's keys back from its temporary file: they are not as written."));
    }
}

// Hands out a slot for the caller to fill: a new one until hotChunks exist, then the least
// recently used. It is marked npos meanwhile, so it matches no chunk if the filling fails.
Keyset::Hot &Keyset::hotSlot() const
{
    std::size_t slot = 0;
    if (m_hot.size() < m_limits.hotChunks) {
        slot = m_hot.size();
        m_hot.emplace_back(); // never beyond the capacity reserved: references to slots stay
    } else {
        for (std::size_t s = 1; s < m_hot.size(); ++s) {
            if (m_hot[s].used < m_hot[slot].used)
                slot = s;
        }
    }
    Hot &hot = m_hot[slot];
    hot.chunk = npos;
    hot.used = ++m_uses;
    m_lastHot = slot;
    return hot;
}

// The reference points into the chunk itself when that is plain, else into a slot that a later
// call for another chunk may refill. Copy the keys to keep them longer.
const std::vector<qint64> &Keyset::unpacked(std::size_t chunk) const
{
    const Chunk &c = m_chunks[chunk];
    if (c.state == State::Plain)
        return c.keys;
    // The use number is not raised here: this slot already has the highest one, since it was
    // stamped when it became the last.
    if (m_lastHot < m_hot.size() && m_hot[m_lastHot].chunk == chunk)
        return m_hot[m_lastHot].keys;
    for (std::size_t s = 0; s < m_hot.size(); ++s) {
        if (m_hot[s].chunk == chunk) {
            m_hot[s].used = ++m_uses;
            m_lastHot = s;
            return m_hot[s].keys;
        }
    }
    Hot &hot = hotSlot();
    unpack(c, hot.keys); // on failure the slot stays empty
    hot.chunk = chunk;
    return hot.keys;
}

// The chunk wanted is the one before the first start beyond the position. With starts 0, 4, 8,
// position 5 gives index 2 from upper_bound, so chunk 1. The position must lie before openStart().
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
        if (m_open.size() >= m_limits.chunkSize)
            packOpen();
        if (m_open.capacity() < m_limits.chunkSize)
            m_open.reserve(m_limits.chunkSize);
        const std::size_t take = std::min(count, m_limits.chunkSize - m_open.size());
        m_open.insert(m_open.end(), keys, keys + take);
        m_size += take;
        keys += take;
        count -= take;
    }
}

// Seals the open keys as a chunk. With chunkSize 4 and packFrom 8, the fifth and ninth keys each
// cause a plain chunk; the thirteenth finds m_size at 12, so both are packed and the third chunk
// is stored packed.
void Keyset::packOpen()
{
    const bool large = m_size > m_limits.packFrom;
    if (large) {
        // Large now: the chunks kept as they are until now are packed too.
        for (Chunk &chunk : m_chunks) {
            if (chunk.state == State::Plain) {
                const std::vector<qint64> keys = std::move(chunk.keys);
                storePacked(chunk, keys, false);
            }
        }
    }
    // Taken while m_open still holds its keys, as this is the position of the first of them.
    m_starts.push_back(openStart());
    if (large) {
        m_chunks.emplace_back();
        storePacked(m_chunks.back(), m_open, false);
        m_open.clear(); // its room is used again for the next keys
    } else {
        m_chunks.push_back(plain(std::move(m_open)));
        m_open = std::vector<qint64>();
    }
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
    // Read first: a chunk that cannot be read stays as it is.
    std::vector<qint64> keys = unpacked(chunk);
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(position - m_starts[chunk]));
    --m_size;
    if (keys.empty()) {
        chunkRemoved(chunk);
    } else if (m_chunks[chunk].state == State::Plain) {
        m_chunks[chunk] = plain(std::move(keys));
    } else {
        storePacked(m_chunks[chunk], keys, true);
        // The slot still holds the old list, so it takes the shortened one; otherwise at() would
        // go on reading the removed key.
        for (Hot &hot : m_hot) {
            if (hot.chunk == chunk)
                hot.keys.swap(keys);
        }
    }
    // Later starts are now one too high: 0, 4, 8 with position 5 erased become 0, 4, 7. If the
    // chunk was dropped, its index now belongs to the next one, which is recounted too.
    recount(chunk);
}

void Keyset::chunkRemoved(std::size_t chunk)
{
    m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(chunk));
    m_starts.erase(m_starts.begin() + static_cast<std::ptrdiff_t>(chunk));
    // Slots name chunks by index, so those behind the gap must move down with their chunks.
    for (Hot &hot : m_hot) {
        if (hot.chunk == chunk)
            hot.chunk = npos;
        else if (hot.chunk != npos && hot.chunk > chunk)
            --hot.chunk;
    }
}

void Keyset::clear()
{
    // Swapping with a temporary gives the memory back, which vector::clear() does not.
    std::vector<Chunk>().swap(m_chunks);
    std::vector<std::size_t>().swap(m_starts);
    std::vector<qint64>().swap(m_open);
    std::vector<std::uint8_t>().swap(m_readBuffer);
    m_file.reset();
    m_fileRefused = false;
    m_size = 0;
    m_limits = limits();
    // With chunkSize 0, append() would take no key per round and never end; with no hot chunks,
    // hotSlot() would index an empty vector.
    m_limits.chunkSize = std::max<std::size_t>(m_limits.chunkSize, 1);
    m_limits.hotChunks = std::max<std::size_t>(m_limits.hotChunks, 1);
    std::vector<Hot>().swap(m_hot);
    m_hot.reserve(m_limits.hotChunks);
    m_lastHot = 0;
}

void Keyset::recount(std::size_t from)
{
    for (std::size_t c = from; c < m_chunks.size(); ++c)
        m_starts[c] = c == 0 ? 0 : m_starts[c - 1] + m_chunks[c - 1].count;
}

// Returns one position of the key, or npos. If the key repeats, a match near the hint is the
// closest one at or before it; otherwise the first in the list is returned.
std::size_t Keyset::find(qint64 key, std::size_t hint) const
{
    if (m_size == 0)
        return npos;
    if (hint < m_size) {
        // Near the hint first: a row moves up by the rows removed before it.
        constexpr std::size_t Near = 64;
        const std::size_t low = hint > Near ? hint - Near : 0;
        // The unsigned p is tested before it steps down: hint 100 visits 100 down to 36, and hint
        // 10 visits 10 down to 0.
        for (std::size_t p = hint + 1; p-- > low;) {
            if (at(p) == key)
                return p;
        }
    }
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        // The range is held in memory, which spares reading and unpacking chunks that cannot
        // contain the key.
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

// Gives every position of the key in ascending order, since a key may occur more than once.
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

std::size_t Keyset::chunksInFile() const
{
    return static_cast<std::size_t>(std::count_if(
        m_chunks.begin(), m_chunks.end(), [](const Chunk &chunk) { return chunk.state == State::InFile; }));
}

std::size_t Keyset::packedInMemory() const
{
    return static_cast<std::size_t>(std::count_if(
        m_chunks.begin(), m_chunks.end(), [](const Chunk &chunk) { return chunk.state == State::Packed; }));
}

// Counts reserved capacity, not just the part in use, and leaves out bytes held in the file.
std::size_t Keyset::memoryBytes() const
{
    std::size_t bytes = sizeof(*this) + m_chunks.capacity() * sizeof(Chunk) + m_starts.capacity() * sizeof(std::size_t)
        + m_open.capacity() * sizeof(qint64) + m_hot.capacity() * sizeof(Hot) + m_readBuffer.capacity();
    for (const Chunk &chunk : m_chunks)
        bytes += chunk.keys.capacity() * sizeof(qint64) + chunk.bytes.capacity();
    for (const Hot &hot : m_hot)
        bytes += hot.keys.capacity() * sizeof(qint64);
    return bytes;
}

} // namespace dao
