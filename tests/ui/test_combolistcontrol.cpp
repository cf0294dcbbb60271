// The combo box as a list control: places of added items, item data, bulk filling, selection.

#include "platform/Error.h"
#include "platform/ui/ComboListControl.h"
#include "platform/ui/DropDownCombo.h"

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

namespace {

// Every case runs on a plain combo box and on the selectors' own box (its items in a light model).
std::unique_ptr<QComboBox> makeBox()
{
    // Reads the column set up in initTestCase_data. Qt Test runs each test once for every row
    // there, so this works only while a test is running.
    QFETCH_GLOBAL(bool, selector);
    if (selector)
        return std::make_unique<ui::DropDownCombo>();
    return std::make_unique<QComboBox>();
}

// Reads the items through QComboBox itself, so that the list control's results are checked without
// relying on the list control.
QStringList texts(const QComboBox &combo)
{
    QStringList all;
    for (int i = 0; i < combo.count(); ++i)
        all << combo.itemText(i);
    return all;
}

// An item without data reads as 0, a number the tests never assign, so a forgotten setItemData
// shows up.
QList<qint32> data(const QComboBox &combo)
{
    QList<qint32> all;
    for (int i = 0; i < combo.count(); ++i)
        all << combo.itemData(i).toInt();
    return all;
}

// Adds each text with its position in the list as data, through the list-control interface.
void addAll(ListControl &lst, const QStringList &items, qint32 firstData = 1)
{
    // Numbers follow the order of adding and not the place in the box, so after sorting the data
    // still tells which item was added when. NewIndex has to be used before the next AddItem,
    // since it then moves on to the newer item.
    qint32 value = firstData;
    for (const QString &text : items) {
        lst.AddItem(text);
        lst.setItemData(lst.NewIndex(), value++);
    }
}

} // namespace

// The fixed behaviour checked here: adding in bulk and adding singly must give the same list, and
// both kinds of box must behave alike.
class TestComboListControl : public QObject
{
    Q_OBJECT

private slots:
    // These rows are global: they multiply with each test's own rows, so a failure names the kind
    // of box as well as the case.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("selector");
        QTest::newRow("QComboBox") << false;
        QTest::newRow("selector's box") << true;
    }

    // Mixes direct use of the combo box with filling through the list control, since an owner may
    // clear the box and fill it again with the same ListControl object.
    void clearAndFillAgain()
    {
        auto box = makeBox();
        QComboBox &combo = *box;
        // Put in by the box itself before the list control exists, so the bulk items have to go
        // after it.
        combo.addItem(QStringLiteral("<Sve>"), -1);
        ui::ComboListControl lst(&combo, false);
        lst.beginBulk();
        addAll(lst, { QStringLiteral("b"), QStringLiteral("a") });
        lst.endBulk();
        combo.setCurrentIndex(2);
        QCOMPARE(combo.currentText(), QStringLiteral("a"));
        // "a" was added second and so has data 2; with "<Sve>" at index 0 it also stands at index
        // 2.
        QCOMPARE(combo.findData(2), 2);
        QCOMPARE(combo.findData(-1), 0);
        // Clears the box without telling the list control, which must not go on counting on items
        // that are gone.
        combo.clear();
        QCOMPARE(combo.count(), 0);
        QCOMPARE(combo.currentIndex(), -1);
        combo.addItem(QStringLiteral("<Sve>"), -1);
        lst.beginBulk();
        // Starts at 7 so that the new data cannot be mistaken for what was left from the first
        // filling.
        addAll(lst, { QStringLiteral("c") }, 7);
        lst.endBulk();
        QCOMPARE(::texts(combo), QStringList({ QStringLiteral("<Sve>"), QStringLiteral("c") }));
        QCOMPARE(::data(combo), QList<qint32>({ -1, 7 }));
        // Items filled in bulk must still be changed and removed through the ordinary QComboBox
        // calls.
        combo.setItemText(1, QStringLiteral("d"));
        QCOMPARE(combo.itemText(1), QStringLiteral("d"));
        combo.removeItem(0);
        QCOMPARE(::texts(combo), QStringList({ QStringLiteral("d") }));
    }

    void filling_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QStringList>("before"); // items already there (data 100, 101, ...)
        QTest::addColumn<QStringList>("added"); // added with data 1, 2, ...
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<qint32>>("data");

        // The leading blanks count in sorting: "  Jovic" has two and comes before the names with
        // one. It was added fourth, so sortedData begins with 4.
        const QStringList persons { " Petar Anic", " Ana Petrovic", " ana jovic", "  Jovic", " Zoran Babic" };
        // Case-insensitive: "ana jovic" and "Ana Petrovic" compare by the letters after "ana ".
        const QStringList sortedByLetters { "  Jovic", " ana jovic", " Ana Petrovic", " Petar Anic", " Zoran Babic" };
        const QList<qint32> sortedData { 4, 3, 2, 1, 5 };
        // The same expectations serve both ways of adding, which is what makes them
        // interchangeable.
        for (bool bulk : { false, true }) {
            const char *how = bulk ? "bulk" : "one by one";
            QTest::addRow("unsorted keeps order, %s", how)
                << false << bulk << QStringList() << persons << persons << QList<qint32> { 1, 2, 3, 4, 5 };
            QTest::addRow("sorted, %s", how)
                << true << bulk << QStringList() << persons << sortedByLetters << sortedData;
            QTest::addRow("unsorted after own items, %s", how)
                << false << bulk << QStringList { "<Sve>" } << QStringList { " B", " A" }
                << QStringList { "<Sve>", " B", " A" } << QList<qint32> { 100, 1, 2 };
            // The existing B and D have 100 and 101; E, C, A, C are then added with 1 to 4. In
            // order this gives A 3, B 100, C 2, C 4, D 101, E 1, the two Cs staying in the order
            // added.
            QTest::addRow("sorted into existing items, %s", how)
                << true << bulk << QStringList { " B", " D" } << QStringList { " E", " C", " A", " C" }
                << QStringList { " A", " B", " C", " C", " D", " E" } << QList<qint32> { 3, 100, 2, 4, 101, 1 };
            // The three texts differ only in case, so they compare equal and a new one has to go
            // behind those already there.
            QTest::addRow("equal texts keep the order added, %s", how)
                << true << bulk << QStringList() << QStringList { " Ana", " ANA", " ana" }
                << QStringList { " Ana", " ANA", " ana" } << QList<qint32> { 1, 2, 3 };
        }
    }

    // The items in before are added singly in either mode, so a bulk filling also has to merge
    // with a list that is already in place.
    void filling()
    {
        QFETCH(bool, sorted);
        QFETCH(bool, bulk);
        QFETCH(QStringList, before);
        QFETCH(QStringList, added);
        QFETCH(QStringList, texts);
        QFETCH(QList<qint32>, data);

        auto box = makeBox();
        QComboBox &combo = *box;
        ui::ComboListControl lst(&combo, sorted);
        addAll(lst, before, 100);
        if (bulk)
            lst.beginBulk();
        addAll(lst, added);
        if (bulk)
            lst.endBulk();
        QCOMPARE(::texts(combo), texts);
        QCOMPARE(::data(combo), data);
        // A plain QComboBox selects its first item when it is filled from empty; after filling
        // through the list control nothing may be selected.
        QCOMPARE(combo.currentIndex(), -1);
    }

    // NewIndex names the item just added, also in a sorted control, and reading its data back
    // through the same index gives what was set.
    void newIndexIsTheItemJustAdded_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::newRow("sorted") << true;
        QTest::newRow("unsorted") << false;
    }

    void newIndexIsTheItemJustAdded()
    {
        QFETCH(bool, sorted);
        auto box = makeBox();
        QComboBox &combo = *box;
        ui::ComboListControl lst(&combo, sorted);
        // In the sorted control the items land at 0, 0, 2, 0 and 3, so neither the last index nor
        // a running count would name the right one.
        const QStringList items { " M", " C", " X", " A", " N" };
        for (const QString &text : items) {
            lst.AddItem(text);
            QCOMPARE(combo.itemText(lst.NewIndex()), text);
            // Every item gets the same data, so it is the text compared above that proves the
            // index right.
            lst.setItemData(lst.NewIndex(), 7);
            QCOMPARE(lst.ItemData(lst.NewIndex()), 7);
        }
    }

    // In the sorted rows the item added last does not end up last: " A" goes to index 0, and " M"
    // lands at 2 among A, B, M, Y, Z.
    void newIndexAfterBulk_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("sorted, last goes first") << true << QStringList() << QStringList { " B", " C", " A" };
        QTest::newRow("sorted, last goes between existing")
            << true << QStringList { " A", " Z" } << QStringList { " Y", " B", " M" };
        QTest::newRow("unsorted") << false << QStringList { " Z" } << QStringList { " B", " A" };
    }

    // During the bulk, addAll sets data through NewIndex after every item; after endBulk the same
    // call must give the last item's final place.
    void newIndexAfterBulk()
    {
        QFETCH(bool, sorted);
        QFETCH(QStringList, before);
        QFETCH(QStringList, added);
        auto box = makeBox();
        QComboBox &combo = *box;
        ui::ComboListControl lst(&combo, sorted);
        addAll(lst, before, 100);
        lst.beginBulk();
        addAll(lst, added);
        lst.endBulk();
        QCOMPARE(combo.itemText(lst.NewIndex()), added.last());
        // Numbering starts at 1, so the last item's data equals the number of items added.
        QCOMPARE(lst.ItemData(lst.NewIndex()), qint32(added.size()));
    }

    // The selection belongs to the item and not to its index: " D" moves from 1 to 3 when A and C
    // are sorted in before it, and must stay the current one.
    void keepsTheSelection()
    {
        auto box = makeBox();
        QComboBox &combo = *box;
        ui::ComboListControl lst(&combo, true);
        addAll(lst, { " B", " D" }, 100);
        combo.setCurrentIndex(1); // " D"
        lst.beginBulk();
        addAll(lst, { " A", " C", " E" });
        lst.endBulk();
        QCOMPARE(combo.currentText(), QStringLiteral(" D"));
        QCOMPARE(combo.currentData().toInt(), 101);
    }

    // With two items, 0 and 1 are valid, so these are the nearest wrong indexes on either side.
    void indexOutsideTheItemsFails_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << -1;
        QTest::newRow("past the end") << 2;
    }

    // QComboBox quietly returns empty data for a wrong index; the list control must throw Error,
    // for reading and for setting alike.
    void indexOutsideTheItemsFails()
    {
        QFETCH(int, index);
        auto box = makeBox();
        QComboBox &combo = *box;
        ui::ComboListControl lst(&combo, false);
        addAll(lst, { " A", " B" });
        QVERIFY_THROWS_EXCEPTION(Error, lst.ItemData(index));
        QVERIFY_THROWS_EXCEPTION(Error, lst.setItemData(index, 1));
    }
};

// Combo boxes are widgets and need a QApplication.
QTEST_MAIN(TestComboListControl)
#include "test_combolistcontrol.moc"
