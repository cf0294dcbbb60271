// The keyset's chunks against a plain array of the same keys, in a keyset small enough to stay
// unpacked and one large enough to be packed into its temporary file: any key a row id can be
// (negative, far apart, the extremes), removals at chunk edges and of a whole chunk, finding
// every place of a key.

#include "platform/dao/Keyset.h"

#include <QRandomGenerator>
#include <QTest>
#include <limits>
#include <vector>

using dao::Keyset;

class TestPackedKeys : public QObject
{
    Q_OBJECT

private slots:
    void sameAsAPlainArray_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("count");
        for (int count : { 20000, (1 << 20) + 20000 }) {
            const QByteArray size = count > 100000 ? "large, packed: " : "small: ";
            QTest::newRow(size + "close together, mostly falling") << "log" << count;
            QTest::newRow(size + "anywhere in 64 bits") << "random" << count;
            QTest::newRow(size + "the extremes side by side") << "extremes" << count;
            QTest::newRow(size + "one key again and again") << "repeated" << count;
        }
    }

    void sameAsAPlainArray()
    {
        QFETCH(QString, keys);
        QFETCH(int, count); // several chunks and an open one
        QRandomGenerator random(7);
        std::vector<qint64> plain;
        qint64 key = 10'000'000;
        for (int i = 0; i < count; ++i) {
            if (keys == QLatin1String("log"))
                key -= random.bounded(-200, 3000);
            else if (keys == QLatin1String("random"))
                key = static_cast<qint64>(random.generate64());
            else if (keys == QLatin1String("extremes"))
                key = i % 3 == 0 ? std::numeric_limits<qint64>::min()
                                 : (i % 3 == 1 ? std::numeric_limits<qint64>::max() : -1);
            else
                key = 42;
            plain.push_back(key);
        }
        Keyset set;
        // In pieces of several sizes, as the pages of a read arrive.
        for (std::size_t at = 0; at < plain.size();) {
            const std::size_t piece = std::min<std::size_t>(plain.size() - at, 1 + random.bounded(7000));
            set.append(plain.data() + at, piece);
            at += piece;
        }
        auto same = [&] {
            if (set.size() != plain.size())
                return false;
            // Out of order too: each read may unpack another chunk.
            for (std::size_t p = 0; p < plain.size(); p += 1 + random.bounded(300)) {
                if (set.at(p) != plain[p] || set.at(plain.size() - 1 - p) != plain[plain.size() - 1 - p])
                    return false;
            }
            for (std::size_t p = 0; p < plain.size(); ++p) {
                if (set.at(p) != plain[p])
                    return false;
            }
            return true;
        };
        QVERIFY(same());
        if (count > 100000) {
            // Packed in the temporary file: in memory only the chunks' descriptions, the open keys
            // and the few chunks read last.
            QVERIFY(set.chunksInFile() > 0);
            QCOMPARE(set.packedInMemory(), std::size_t(0));
            QVERIFY2(set.memoryBytes() < std::size_t(512) * 1024, qPrintable(QString::number(set.memoryBytes())));
        } else {
            QCOMPARE(set.chunksInFile(), std::size_t(0));
        }
        // A whole chunk removed key by key (full chunks begin every 4096 keys, the open keys
        // after the last of them).
        const std::size_t chunk = (plain.size() / 4096 - 2) * 4096;
        for (int i = 0; i < 4096; ++i) {
            set.erase(chunk);
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        QVERIFY(same());
        // Removals: the first and last of a chunk, the open keys, anywhere.
        constexpr std::size_t Last = static_cast<std::size_t>(-1);
        constexpr std::size_t Middle = Last - 1;
        for (std::size_t p : { std::size_t(0), std::size_t(4095), std::size_t(4096), std::size_t(8190), Last, Middle,
                 std::size_t(17) }) {
            if (p == Last)
                p = plain.size() - 1;
            else if (p == Middle)
                p = plain.size() / 2;
            set.erase(p);
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(p));
            QVERIFY(same());
        }
        set.append(plain.back());
        plain.push_back(plain.back());
        QVERIFY(same());
        for (std::size_t p : { std::size_t(0), plain.size() / 3, plain.size() - 1 }) {
            const qint64 wanted = plain[p];
            const std::size_t first
                = static_cast<std::size_t>(std::find(plain.begin(), plain.end(), wanted) - plain.begin());
            QCOMPARE(set.find(wanted, 0), first);
            QCOMPARE(set.find(wanted, p), p);
            std::vector<std::size_t> places;
            for (std::size_t q = 0; q < plain.size(); ++q) {
                if (plain[q] == wanted)
                    places.push_back(q);
            }
            QCOMPARE(set.positionsOf(wanted), places);
        }
        if (keys != QLatin1String("repeated")) {
            QCOMPARE(set.find(12345, 0), Keyset::npos);
            QVERIFY(set.positionsOf(12345).empty());
        }
        set.clear();
        QCOMPARE(set.size(), std::size_t(0));
        set.append(5);
        QCOMPARE(set.at(0), qint64(5));
    }
};

QTEST_GUILESS_MAIN(TestPackedKeys)
#include "test_packedkeys.moc"
