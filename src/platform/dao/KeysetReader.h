#pragma once

#include "platform/Error.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dao {

class Connection;
class Statement;
struct SelectQuery;

// The query that gives a dynaset its keys, and every text made from it for reading them in pages.
struct KeyQuery
{
    QString sql; // the keys in query order, ties broken by the key so that every page agrees
    bool keyLast = false; // the key is the last result column (else the only one)
    bool pageable = false; // false when the query has a LIMIT of its own: read at once
    // The keys from the last one on, at most ?1 of them; empty when the query has no order
    // that can be turned round.
    QString lastPage;

    // keyExpression names the base table's row id; selectList is kept when the ORDER BY may
    // refer to result columns by number or by alias. The texts are for `connection`'s engine.
    static KeyQuery make(
        const Connection &connection, const SelectQuery &query, const QString &keyExpression, bool keepSelectList);
    // The query's rows in the keyset's order with the given select list and the key after it.
    static QString rowsInKeyOrder(const Connection &connection, const SelectQuery &query, const QString &keyExpression,
        const QString &selectList);
    // One page: the keys from ?2 on, at most ?1 of them (-1: all that are left).
    QString paged() const;
};

// Reads a dynaset's keys on a connection of its own, in one read of the file, so that they are
// the keys of the moment the query opened whatever other programs commit meanwhile. The first
// page is read at once, and so is the last one (in the query's order turned round) when the
// query can give it; the rest in the background, a batch at a time (in bounded memory: a
// cursor's chunks on a server), handed over on demand. The keys of the last
// page are never handed over again: take() gives the keys between the two. The caller's
// connection stays free for writing throughout.
class KeysetReader
{
public:
    // What a dynaset's open reads with the keys, on a connection that runs statements together
    // (Connection::startsTogether): the query's key query is its select list with the key last,
    // and the first and last page come in one round trip with their rows.
    struct Opening
    {
        // Called once the first page has run, with its statement before its rows are read (its
        // columns: the query's, then the key): gives the query for the keys after the first page.
        std::function<KeyQuery(Statement &firstPage)> described;
        // Called with the statement on each of the first `rows` rows of the first page.
        std::function<void(Statement &firstPage)> row;
        std::size_t rows = 0;
    };
    // Reads the first page (and the last one, of `lastPage` keys) before returning. `arrived`
    // is called from the reading thread when keys wait to be taken (once until take() runs).
    KeysetReader(const Connection &origin, const KeyQuery &query, std::size_t firstPage, std::size_t lastPage,
        std::function<void()> arrived, const Opening *opening = nullptr);
    // The last page in the query's order; empty when it was not read apart (every key comes
    // through take()).
    const std::vector<qint64> &lastKeys() const { return m_last; }
    ~KeysetReader();
    KeysetReader(const KeysetReader &) = delete;
    KeysetReader &operator=(const KeysetReader &) = delete;

    // Lets the background read begin (it waits for this, so that opening costs only the first
    // page). Waiting for keys starts it too.
    void start();
    // Appends the keys that arrived since the last call. Returns whether every key is read.
    // A failure of the background read is thrown here (and again on every later call).
    // At most `most` of them: the rest waits for the next call.
    bool take(std::vector<qint64> &out, std::size_t most = static_cast<std::size_t>(-1));
    static std::size_t batchSize(); // keys handed over at a time by the background read
    // The most keys a server's chunk of the background read holds: its chunks grow from
    // batchSize(), doubling, to this.
    static std::size_t mostChunk();
    // Waits until a key waits to be taken, or the read ended.
    void waitForMore();

private:
    void readRest(std::size_t offset, std::deque<qint64> held);
    void finishRead() noexcept;

    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<Statement> m_keys;
    bool m_reading = false; // the read's transaction is open
    int m_keyAt = 0;
    std::function<void()> m_arrived;

    std::mutex m_mutex;
    std::condition_variable m_moreKeys;
    std::condition_variable m_go;
    std::condition_variable m_room; // keys were taken
    // Keys read and not yet taken, packed as a keyset packs them (PackedKeys.h), so that those
    // waiting while the owner is busy cost little memory.
    struct Waiting
    {
        std::vector<std::uint8_t> bytes;
        std::size_t count = 0;
        std::size_t taken = 0; // keys of it taken
        std::size_t next = 0; // the byte where the next key to take begins
        std::uint64_t previous = 0; // the last key taken
    };
    static Waiting packed(const std::vector<qint64> &keys);
    void hold(Waiting block); // with the mutex held
    bool full() const { return m_waitingKeys >= MaxWaitingKeys || m_waitingBytes >= MaxWaitingBytes; }
    static constexpr std::size_t MaxWaitingKeys = 1 << 20;
    static constexpr std::size_t MaxWaitingBytes = 4 << 20;

    std::vector<qint64> m_last;
    std::deque<Waiting> m_pending;
    std::size_t m_waitingKeys = 0;
    std::size_t m_waitingBytes = 0;
    bool m_done = false;
    bool m_started = false;
    std::optional<Error> m_failure;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_told { false };
    std::thread m_thread;
};

} // namespace dao
