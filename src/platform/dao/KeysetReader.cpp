#include "platform/dao/KeysetReader.h"

#include "platform/dao/Connection.h"
#include "platform/dao/PackedKeys.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/Statement.h"

#include <algorithm>
#include <limits>

namespace dao {

namespace {

const QString source = QStringLiteral("DAO.Database");

// Keys handed over at a time by the background read. At most MaxWaitingKeys of them (or
// MaxWaitingBytes, packed) wait to be taken before it pauses (the owner takes them whenever it is
// told, or when it needs them).
constexpr std::size_t Batch = 16384;
// The most keys the engine holds at a time while reading them (a server's chunk).
constexpr std::size_t MostChunk = 8 * Batch;

} // namespace

KeyQuery KeyQuery::make(
    const Connection &connection, const SelectQuery &query, const QString &keyExpression, bool keepSelectList)
{
    KeyQuery keys;
    keys.keyLast = keepSelectList;
    keys.sql = keepSelectList ? rowsInKeyOrder(connection, query, keyExpression, query.selectList)
                              : rowsInKeyOrder(connection, query, keyExpression, QString());
    keys.pageable = !query.hasLimit;
    if (keys.pageable && query.hasOrderBy && !query.reversedOrderTerms.isEmpty()) {
        const QString select = keepSelectList ? QStringLiteral("SELECT %1, %2 ").arg(query.selectList, keyExpression)
                                              : QStringLiteral("SELECT %1 ").arg(keyExpression);
        keys.lastPage = select + query.fromUntilOrderBy + QStringLiteral(" ORDER BY ") + query.reversedOrderTerms
            + QStringLiteral(", ") + connection.keyOrderTerm(keyExpression, !query.lastOrderDescending)
            + QStringLiteral(" LIMIT ?1");
    }
    return keys;
}

QString KeyQuery::rowsInKeyOrder(
    const Connection &connection, const SelectQuery &query, const QString &keyExpression, const QString &selectList)
{
    QString sql = selectList.isEmpty()
        ? QStringLiteral("SELECT %1 %2").arg(keyExpression, query.fromOnward)
        : QStringLiteral("SELECT %1, %2 %3").arg(selectList, keyExpression, query.fromOnward);
    // Rows that tie in the query's order come in the key's order, in the direction of the last
    // term: an index that gives the order gives this one too (it holds the key last).
    if (query.hasOrderBy && !query.hasLimit)
        sql += QStringLiteral(", ") + connection.keyOrderTerm(keyExpression, query.lastOrderDescending);
    return sql;
}

QString KeyQuery::paged() const
{
    return sql + QStringLiteral(" LIMIT ?1 OFFSET ?2");
}

KeysetReader::KeysetReader(const Connection &origin, const KeyQuery &query, std::size_t firstPage, std::size_t lastPage,
    std::function<void()> arrived, const Opening *opening)
    : m_connection(origin.openReader())
    , m_arrived(std::move(arrived))
{
    Connection &db = *m_connection;
    if (query.lastPage.isEmpty())
        lastPage = 0;
    KeyQuery rest;
    int columns = 0;
    bool described = false;
    if (opening && lastPage > 0 && origin.keysLikelyFew(query.sql)) {
        // A query whose last open held every key in its first page: the first page is read as
        // one statement, which sees one snapshot of its own. When it holds every key, no read's
        // transaction (nor its end) and no last page were needed; when it does not, the keys
        // are read again in one snapshot as below, the columns as described now.
        std::size_t count = 0;
        std::vector<qint64> all;
        m_keys = std::make_unique<Statement>(db, query.paged(), source);
        m_keys->bindInt64(1, static_cast<qint64>(firstPage) + static_cast<qint64>(lastPage));
        m_keys->bindInt64(2, 0);
        db.startTogether({ m_keys.get() });
        columns = m_keys->columnCount();
        m_keyAt = columns - 1;
        rest = opening->described(*m_keys);
        described = true;
        while (m_keys->step()) {
            ++count;
            if (count <= opening->rows && !m_keys->isNull(m_keyAt))
                opening->row(*m_keys);
            if (!m_keys->isNull(m_keyAt))
                all.push_back(m_keys->int64(m_keyAt));
        }
        m_keys->reset();
        if (count < firstPage + lastPage) {
            hold(packed(all));
            m_done = true;
            return;
        }
        origin.noteKeysFew(query.sql, false);
    }
    {
        // One read of the database for every page: it begins with the first page's first step.
        Statement begin(db, db.beginSnapshotSql(), source);
        begin.step();
    }
    m_reading = true;
    // The first page, and as many keys again as the last page holds: when they are there, the
    // last page begins after the first one, and the keys held back at the end of the read are
    // those of the last page.
    std::size_t rows = 0;
    std::vector<qint64> first;
    std::deque<qint64> held;
    try {
        m_keys = std::make_unique<Statement>(db, query.paged(), source);
        m_keys->bindInt64(1, static_cast<qint64>(firstPage) + static_cast<qint64>(lastPage));
        m_keys->bindInt64(2, 0);
        std::unique_ptr<Statement> last;
        if (opening) {
            // The last page goes out with the first, whether or not the first turns out to
            // hold every key.
            if (lastPage > 0) {
                last = std::make_unique<Statement>(db, query.lastPage, source);
                last->bindInt64(1, static_cast<qint64>(lastPage));
                db.startTogether({ m_keys.get(), last.get() });
            } else {
                db.startTogether({ m_keys.get() });
            }
            if (!described) {
                columns = m_keys->columnCount();
                m_keyAt = columns - 1;
                rest = opening->described(*m_keys);
            }
        } else {
            m_keyAt = query.keyLast ? m_keys->columnCount() - 1 : 0;
        }
        while (m_keys->step()) {
            ++rows;
            if (opening && rows <= opening->rows && !m_keys->isNull(m_keyAt))
                opening->row(*m_keys);
            if (m_keys->isNull(m_keyAt))
                continue;
            if (rows <= firstPage)
                first.push_back(m_keys->int64(m_keyAt));
            else
                held.push_back(m_keys->int64(m_keyAt));
        }
        m_keys->reset();
        if (lastPage > 0 && rows == firstPage + lastPage && held.size() == lastPage) {
            if (!last) {
                last = std::make_unique<Statement>(db, query.lastPage, source);
                last->bindInt64(1, static_cast<qint64>(lastPage));
            }
            const int keyAt = query.keyLast ? last->columnCount() - 1 : 0;
            while (last->step()) {
                if (!last->isNull(keyAt))
                    m_last.push_back(last->int64(keyAt));
            }
            std::reverse(m_last.begin(), m_last.end());
            if (m_last.size() != lastPage)
                m_last.clear(); // rows without a key: every key comes in order instead
        }
        if (last)
            last->reset();
        if (opening) {
            // The rest in the form the columns allow (the key alone, where it may).
            m_keys = std::make_unique<Statement>(db, rest.paged(), source);
            m_keyAt = rest.keyLast ? columns - 1 : 0;
        }
    } catch (...) {
        finishRead();
        throw;
    }
    if (m_last.empty()) {
        first.insert(first.end(), held.begin(), held.end());
        held.clear();
    }
    hold(packed(first));
    if (opening && lastPage > 0)
        origin.noteKeysFew(query.sql, rows < firstPage + lastPage);
    if (rows < firstPage + lastPage || (lastPage == 0 && rows < firstPage)) {
        finishRead();
        m_done = true;
        return;
    }
    m_thread = std::thread([this, rows, held = std::move(held)]() mutable { readRest(rows, std::move(held)); });
}

KeysetReader::~KeysetReader()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_go.notify_all();
    m_room.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    finishRead();
    m_keys.reset();
    m_connection.reset();
}

void KeysetReader::finishRead() noexcept
{
    if (!m_reading)
        return;
    m_reading = false;
    try {
        // On a server without waiting for the answer.
        m_connection->endSnapshot(source, m_keys.get());
    } catch (const Error &) {
        // A read that cannot end cleanly ends when its connection closes.
    }
}

void KeysetReader::readRest(std::size_t offset, std::deque<qint64> held)
{
    // With the last page read apart, the newest keys read wait in `held` until as many have come
    // after them as the last page holds: those left at the end are the last page's.
    const std::size_t holdBack = held.size();
    std::vector<qint64> batch;
    batch.reserve(Batch);
    auto hand = [&](bool last) {
        Waiting block = packed(batch);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            hold(std::move(block));
            m_done = m_done || last;
        }
        batch.clear();
        m_moreKeys.notify_all();
        if (!m_told.exchange(true) && m_arrived)
            m_arrived();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_stop || !full(); });
    };
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_go.wait(lock, [&] { return m_started || m_stop; });
    }
    try {
        // No limit, in a form every engine takes. The keys come a batch at a time, so that
        // neither the engine nor this reader holds more than a few batches of them.
        // Chunks that grow to eight batches: a million keys in a dozen round trips rather than 61.
        m_keys->readInChunks(static_cast<int>(Batch), static_cast<int>(MostChunk));
        m_keys->bindInt64(1, std::numeric_limits<qint64>::max());
        m_keys->bindInt64(2, static_cast<qint64>(offset));
        while (!m_stop && m_keys->step()) {
            if (m_keys->isNull(m_keyAt))
                continue;
            if (holdBack > 0) {
                held.push_back(m_keys->int64(m_keyAt));
                batch.push_back(held.front());
                held.pop_front();
            } else {
                batch.push_back(m_keys->int64(m_keyAt));
            }
            if (batch.size() >= Batch)
                hand(false);
        }
    } catch (const Error &error) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = error;
    }
    finishRead();
    hand(true);
}

KeysetReader::Waiting KeysetReader::packed(const std::vector<qint64> &keys)
{
    Waiting block;
    block.count = keys.size();
    block.bytes.reserve(keys.size() * 3);
    std::uint64_t previous = 0;
    for (qint64 key : keys)
        packed::append(block.bytes, key, previous);
    block.bytes.shrink_to_fit();
    return block;
}

void KeysetReader::hold(Waiting block)
{
    if (block.count == 0)
        return;
    m_waitingKeys += block.count;
    m_waitingBytes += block.bytes.size();
    m_pending.push_back(std::move(block));
}

bool KeysetReader::take(std::vector<qint64> &out, std::size_t most)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_told = false;
    std::size_t left = std::min(most, m_waitingKeys);
    out.reserve(out.size() + left);
    while (left > 0) {
        Waiting &block = m_pending.front();
        const std::size_t count = std::min(left, block.count - block.taken);
        const std::uint8_t *in = block.bytes.data() + block.next;
        const std::uint8_t *const end = block.bytes.data() + block.bytes.size();
        std::uint64_t previous = block.previous;
        for (std::size_t i = 0; i < count; ++i) {
            qint64 key = 0;
            packed::next(in, end, previous, key);
            out.push_back(key);
        }
        block.next = static_cast<std::size_t>(in - block.bytes.data());
        block.previous = previous;
        block.taken += count;
        left -= count;
        m_waitingKeys -= count;
        if (block.taken == block.count) {
            m_waitingBytes -= block.bytes.size();
            m_pending.pop_front();
        }
    }
    m_room.notify_all();
    if (m_failure && m_pending.empty())
        throw *m_failure;
    return m_done && m_pending.empty();
}

std::size_t KeysetReader::batchSize()
{
    return Batch;
}

std::size_t KeysetReader::mostChunk()
{
    return MostChunk;
}

void KeysetReader::start()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
    }
    m_go.notify_all();
}

void KeysetReader::waitForMore()
{
    start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_moreKeys.wait(lock, [&] { return m_done || m_waitingKeys > 0; });
}

} // namespace dao
