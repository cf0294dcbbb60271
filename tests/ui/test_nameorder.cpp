// The names' order of a sorted selector: Serbian letters (č ć dž đ lj nj š ž) in their places,
// letter case not counted, equal names in the order added; and the same order however many
// threads key and sort a long list, and however it is cut into slices.

#include "platform/ui/ComboListControl.h"
#include "platform/ui/DropDownCombo.h"
#include "platform/ui/NameOrder.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <numeric>

namespace {

// A text and the value that tells equal texts apart.
using Item = std::pair<QString, qint32>;

// The order a reader of Serbian expects.
const std::vector<Item> &expectedOrder()
{
    static const std::vector<Item> items = {
        { QStringLiteral(" Ana Babic"), 1 }, // c before ć
        { QStringLiteral(" ana Babić"), 2 }, // equal at any case: in the order added
        { QStringLiteral(" Ana Babić"), 3 },
        { QStringLiteral(" ANA BABIĆ"), 4 },
        { QStringLiteral(" Ana Babić"), 5 }, // the same text again, another person
        { QStringLiteral(" Anabela Anić"), 6 }, // the blank before any letter
        { QStringLiteral(" Cvetko Babić"), 7 },
        { QStringLiteral(" čedomir Babić"), 8 }, // č after c
        { QStringLiteral(" Ćira Babić"), 9 }, // ć after č
        { QStringLiteral(" Dzeko Babić"), 10 }, // d and z: still d
        { QStringLiteral(" Džemal Babić"), 11 }, // dž after every d
        { QStringLiteral(" Đorđe Babić"), 12 }, // đ after dž
        { QStringLiteral(" Emil Babić"), 13 },
        { QStringLiteral(" Luka Babić"), 14 },
        { QStringLiteral(" Ljubica Babić"), 15 }, // lj after every l
        { QStringLiteral(" Nusret Babić"), 16 },
        { QStringLiteral(" Njegoš Babić"), 17 }, // nj after every n
        { QStringLiteral(" Sava Babić"), 18 },
        { QStringLiteral(" Šaban Babić"), 19 }, // š after s
        { QStringLiteral(" Zoran Babić"), 20 },
        { QStringLiteral(" žika Babić"), 21 }, // ž after z
        { QStringLiteral(" Žika Babić"), 22 },
    };
    return items;
}

// The expected items shuffled, equal texts still in the order of their values (as added).
std::vector<Item> shuffled()
{
    std::vector<Item> items = expectedOrder();
    QRandomGenerator random(3);
    std::shuffle(items.begin(), items.end(), random);
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (ui::ComboListControl::compareItems(items[i].first, items[j].first) == 0
                && items[i].second > items[j].second)
                std::swap(items[i], items[j]);
        }
    }
    return items;
}

std::vector<QStringView> views(const std::vector<Item> &items)
{
    std::vector<QStringView> all;
    all.reserve(items.size());
    for (const Item &item : items)
        all.emplace_back(item.first);
    return all;
}

std::vector<Item> inOrder(const std::vector<Item> &items, const std::vector<std::uint32_t> &order)
{
    std::vector<Item> sorted;
    sorted.reserve(order.size());
    for (std::uint32_t i : order)
        sorted.push_back(items.at(i));
    return sorted;
}

// Many names made of the tricky letters, with repeats and case differences.
std::vector<Item> manyNames(int count)
{
    static const char16_t *const parts[] = { u"a", u"A", u"c", u"č", u"Ć", u"d", u"dž", u"DŽ", u"đ", u"z", u"lj", u"L",
        u"nj", u"N", u"š", u"S", u"ž", u"Z", u"e", u" " };
    QRandomGenerator random(11);
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral(" ");
        const int length = 1 + random.bounded(4);
        for (int p = 0; p < length; ++p)
            text += QString::fromUtf16(parts[random.bounded(int(std::size(parts)))]);
        items.emplace_back(text, i);
    }
    return items;
}

// The order by comparing each pair, equal texts in the order given.
std::vector<Item> byComparing(std::vector<Item> items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const Item &a, const Item &b) { return ui::ComboListControl::compareItems(a.first, b.first) < 0; });
    return items;
}

} // namespace

class TestNameOrder : public QObject
{
    Q_OBJECT

private slots:
    void serbianLettersCaseAndTies_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
        QTest::newRow("a thread per name") << int(expectedOrder().size());
    }

    void serbianLettersCaseAndTies()
    {
        QFETCH(int, threads);
        const std::vector<Item> items = shuffled();
        QVERIFY(items != expectedOrder());
        QCOMPARE(inOrder(items, ui::nameOrder(views(items), threads)), expectedOrder());
        QCOMPARE(byComparing(items), expectedOrder());
    }

    void sortedSelectorShowsThatOrder()
    {
        ui::DropDownCombo combo;
        ui::ComboListControl lst(&combo, true);
        lst.beginBulk();
        for (const Item &item : shuffled()) {
            lst.AddItem(item.first);
            lst.setItemData(lst.NewIndex(), item.second);
        }
        lst.endBulk();
        std::vector<Item> shown;
        shown.reserve(static_cast<std::size_t>(combo.count()));
        for (int i = 0; i < combo.count(); ++i)
            shown.emplace_back(combo.itemText(i), combo.itemData(i).toInt());
        QCOMPARE(shown, expectedOrder());
    }

    // Long enough that the list is keyed on several threads and merged in pieces.
    void sameOrderHoweverItIsCut_data()
    {
        QTest::addColumn<int>("threads"); // 0: as many as the machine has
        QTest::addColumn<int>("sliceSize"); // 0: nameOrder rather than a NameSorter
        QTest::newRow("the machine's threads") << 0 << 0;
        QTest::newRow("one thread") << 1 << 0;
        QTest::newRow("seven threads") << 7 << 0;
        QTest::newRow("slices of 1000 while they come") << 0 << 1000;
        QTest::newRow("slices of 4097 while they come") << 0 << 4097;
    }

    void sameOrderHoweverItIsCut()
    {
        QFETCH(int, threads);
        QFETCH(int, sliceSize);
        static const std::vector<Item> items = manyNames(40000);
        static const std::vector<Item> expected = byComparing(items);
        std::vector<std::uint32_t> order;
        if (sliceSize == 0) {
            order = ui::nameOrder(views(items), threads);
        } else {
            ui::NameSorter sorter(static_cast<std::size_t>(sliceSize));
            for (const Item &item : items)
                sorter.add(item.first);
            order = sorter.order();
        }
        QCOMPARE(order.size(), items.size());
        QVERIFY(inOrder(items, order) == expected);
    }

    void longSortedSelectorInBulk()
    {
        const std::vector<Item> items = manyNames(2 * int(ui::NameSorter::DefaultSliceSize) + 5);
        ui::DropDownCombo combo;
        ui::ComboListControl lst(&combo, true);
        lst.beginBulk();
        lst.reserve(int(items.size()));
        for (const Item &item : items) {
            lst.AddItem(item.first);
            lst.setItemData(lst.NewIndex(), item.second);
        }
        lst.endBulk();
        const std::vector<Item> expected = byComparing(items);
        QCOMPARE(combo.count(), int(expected.size()));
        bool same = true;
        for (int i = 0; i < combo.count() && same; ++i)
            same = combo.itemText(i) == expected[std::size_t(i)].first
                && combo.itemData(i).toInt() == expected[std::size_t(i)].second;
        QVERIFY(same);
        // The item added last, where it went.
        QCOMPARE(lst.ItemData(lst.NewIndex()), items.back().second);
        QCOMPARE(combo.currentIndex(), -1);
    }

    void emptyAndSingle()
    {
        QVERIFY(ui::nameOrder({}).empty());
        QCOMPARE(ui::nameOrder({ QStringView(u"x") }, 4), std::vector<std::uint32_t>({ 0 }));
        ui::NameSorter sorter;
        QVERIFY(sorter.order().empty());
    }
};

QTEST_MAIN(TestNameOrder)
#include "test_nameorder.moc"
