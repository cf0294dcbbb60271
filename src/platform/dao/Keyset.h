#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dao {

// The row keys of a dynaset in query order. They are kept in chunks of a few thousand, so that
// removing a row moves a few kilobytes whatever the size, and reading a position is a short
// search over the chunks. In a large keyset a full chunk is packed: each key as its difference
// from the one before, in as few bytes as it needs (neighbours in a log's order are usually
// close, so a key takes two or three bytes instead of eight), and the packed chunk goes to a
// temporary file of the keyset's own (in the system's temporary folder, removed from the folder
// as soon as it is made, so that nothing is left behind), out of the program's memory. Only
// the chunks read last are kept unpacked in memory (a few of them), so rows read in order (a
// grid's screen, a pass over the rows) read and unpack each chunk once. A chunk changed by a
// removal is packed and written again. Where the file cannot be made or written (a full disk),
// the packed chunk stays in memory: no key is ever lost for want of room. A chunk that cannot
// be read back as it was written (a failing disk) fails the operation that needs it with an
// engine error (ErrDiskIO) instead of giving another key. A keyset of up to packFrom keys stays
// unpacked in memory: looking for a key (FindFirst on the key column) then reads the keys as
// they are.
class Keyset
{
public:
    // The sizes a keyset works with, taken when it is made or cleared. A test lowers them so
    // that a few thousand keys are packed and written to the file.
    struct Limits
    {
        std::size_t chunkSize = 4096; // keys in a full chunk
        std::size_t packFrom = 1 << 19; // more keys than this: chunks are packed and go to the file
        std::size_t hotChunks = 8; // chunks kept unpacked in memory
    };
    static Limits &limits(); // for keysets made from now on
    static const Limits defaultLimits;

    Keyset();
    ~Keyset();
    Keyset(const Keyset &) = delete;
    Keyset &operator=(const Keyset &) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Throws ErrDiskIO where the chunk holding the position cannot be read back.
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

    // What the keys cost: chunks in the file, packed chunks kept in memory (the file refused
    // them), and the bytes of memory the keyset holds (its chunks' descriptions included).
    std::size_t chunksInFile() const;
    std::size_t packedInMemory() const;
    std::size_t memoryBytes() const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    class File;
    enum class State : std::uint8_t { Plain, Packed, InFile };
    struct Chunk
    {
        std::vector<qint64> keys; // Plain
        std::vector<std::uint8_t> bytes; // Packed: its keys as PackedKeys.h packs them
        std::uint64_t offset = 0; // InFile: where its bytes are
        std::uint32_t length = 0; // Packed and InFile: how many bytes
        std::uint32_t count = 0;
        std::uint64_t check = 0; // Packed and InFile: a checksum of its keys
        qint64 lowest = 0;
        qint64 highest = 0;
        State state = State::Plain;
    };
    struct Hot
    {
        std::size_t chunk = npos;
        std::uint64_t used = 0;
        std::vector<qint64> keys;
    };
    static Chunk plain(std::vector<qint64> keys);
    // Packs the keys into the chunk and writes them to the file where it can; `reuse` lets the
    // chunk's place in the file be written over when the keys fit in it.
    void storePacked(Chunk &chunk, const std::vector<qint64> &keys, bool reuse);
    void unpack(const Chunk &chunk, std::vector<qint64> &keys) const;
    std::size_t openStart() const { return m_size - m_open.size(); }
    std::size_t chunkOf(std::size_t position) const; // the chunk that holds a position
    const std::vector<qint64> &unpacked(std::size_t chunk) const;
    Hot &hotSlot() const; // the slot to unpack a chunk into (the one used longest ago)
    void chunkRemoved(std::size_t chunk);
    void recount(std::size_t from);
    void packOpen();

    Limits m_limits;
    std::vector<Chunk> m_chunks; // in order, before the open keys
    std::vector<std::size_t> m_starts; // the position of each chunk's first key
    std::vector<qint64> m_open; // the last keys, not yet a full chunk
    std::size_t m_size = 0;
    std::unique_ptr<File> m_file;
    bool m_fileRefused = false; // it could not be made: chunks stay in memory
    mutable std::vector<Hot> m_hot;
    mutable std::size_t m_lastHot = 0;
    mutable std::uint64_t m_uses = 0;
    mutable std::vector<std::uint8_t> m_readBuffer;
};

} // namespace dao
