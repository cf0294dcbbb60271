#include "platform/ui/ComboListControl.h"

#include "platform/Error.h"
#include "platform/dao/NameCollation.h"
#include "platform/ui/ItemListModel.h"
#include "platform/ui/NameOrder.h"

#include <QComboBox>
#include <QLocale>
#include <QStandardItemModel>
#include <algorithm>

namespace ui {

namespace {

[[noreturn]] void invalidIndex()
{
    throw Error(381, QStringLiteral("ComboListControl"), QStringLiteral("Invalid property array index"));
}

// Keeps "nothing selected" through insertions: QComboBox selects the first item when items
// arrive in an empty box.
class SelectionKeeper
{
public:
    explicit SelectionKeeper(QComboBox *combo)
        : m_combo(combo)
        , m_none(combo->currentIndex() < 0)
    { }
    ~SelectionKeeper()
    {
        if (m_none && m_combo->currentIndex() >= 0)
            m_combo->setCurrentIndex(-1);
    }
    SelectionKeeper(const SelectionKeeper &) = delete;
    SelectionKeeper &operator=(const SelectionKeeper &) = delete;

private:
    QComboBox *m_combo;
    bool m_none;
};

} // namespace

ComboListControl::ComboListControl(QComboBox *combo, bool sorted)
    : m_combo(combo)
    , m_sorted(sorted)
{ }

ComboListControl::~ComboListControl() = default;

int ComboListControl::compareItems(const QString &a, const QString &b)
{
    // The order of names in the user's language, the same rule the database sorts names by.
    return dao::compareNamesUtf16(reinterpret_cast<const char16_t *>(a.constData()), int(a.size()),
        reinterpret_cast<const char16_t *>(b.constData()), int(b.size()));
}

int ComboListControl::sortedPlace(const QString &text) const
{
    // After any equal items, as an item added later of the same text comes after them.
    int low = 0;
    int high = m_combo->count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (compareItems(m_combo->itemText(middle), text) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void ComboListControl::AddItem(const QString &text)
{
    if (!m_combo)
        return;
    if (m_bulkDepth > 0) {
        m_pendingTexts.push_back(text);
        m_pendingData.push_back(0);
        if (m_sorter)
            m_sorter->add(m_pendingTexts.back()); // its characters stay where they are
        m_newIndex = m_combo->count() + static_cast<int>(m_pendingTexts.size()) - 1;
        return;
    }
    const SelectionKeeper keeper(m_combo);
    const int place = m_sorted ? sortedPlace(text) : m_combo->count();
    m_combo->insertItem(place, text, QVariant(qint32(0)));
    m_newIndex = place;
}

int ComboListControl::NewIndex() const
{
    return m_newIndex;
}

qint32 ComboListControl::ItemData(int index) const
{
    if (!m_combo || index < 0)
        invalidIndex();
    const int count = m_combo->count();
    if (index < count)
        return m_combo->itemData(index).toInt();
    const size_t pending = static_cast<size_t>(index - count);
    if (m_bulkDepth == 0 || pending >= m_pendingData.size())
        invalidIndex();
    return m_pendingData[pending];
}

void ComboListControl::setItemData(int index, qint32 value)
{
    if (!m_combo || index < 0)
        invalidIndex();
    const int count = m_combo->count();
    if (index < count) {
        m_combo->setItemData(index, QVariant(value));
        return;
    }
    const size_t pending = static_cast<size_t>(index - count);
    if (m_bulkDepth == 0 || pending >= m_pendingData.size())
        invalidIndex();
    m_pendingData[pending] = value;
}

void ComboListControl::beginBulk()
{
    if (m_bulkDepth++ == 0 && m_sorted && m_pendingTexts.empty())
        m_sorter = std::make_unique<NameSorter>();
}

void ComboListControl::endBulk()
{
    if (m_bulkDepth == 0)
        return;
    if (--m_bulkDepth == 0)
        flush();
}

void ComboListControl::reserve(int items)
{
    if (m_bulkDepth == 0 || items <= 0)
        return;
    m_pendingTexts.reserve(m_pendingTexts.size() + static_cast<std::size_t>(items));
    m_pendingData.reserve(m_pendingData.size() + static_cast<std::size_t>(items));
}

void ComboListControl::insertRun(
    int position, std::vector<QString> &texts, const std::vector<qint32> &data, std::size_t from, std::size_t to)
{
    if (auto *list = qobject_cast<ItemListModel *>(m_combo->model())) {
        if (from == 0 && to == texts.size()) {
            list->insertItems(position, std::move(texts), data);
            return;
        }
        std::vector<QString> run(std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(to)));
        list->insertItems(position, std::move(run),
            std::vector<qint32>(
                data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to)));
        return;
    }
    if (auto *model = qobject_cast<QStandardItemModel *>(m_combo->model())) {
        // One insertion for the whole run: the combo box and its view update once.
        QList<QStandardItem *> items;
        items.reserve(static_cast<qsizetype>(to - from));
        for (std::size_t i = from; i < to; ++i) {
            auto *item = new QStandardItem(texts[i]);
            item->setData(QVariant(data[i]), Qt::UserRole);
            items.append(item);
        }
        model->invisibleRootItem()->insertRows(position, items);
        return;
    }
    for (std::size_t i = from; i < to; ++i, ++position)
        m_combo->insertItem(position, texts[i], QVariant(data[i]));
}

void ComboListControl::flush()
{
    std::vector<QString> texts;
    std::vector<qint32> data;
    texts.swap(m_pendingTexts);
    data.swap(m_pendingData);
    const std::unique_ptr<NameSorter> sorter = std::move(m_sorter);
    if (!m_combo || texts.empty())
        return;
    const SelectionKeeper keeper(m_combo);
    const std::size_t count = texts.size();

    if (!m_sorted) {
        const int start = m_combo->count();
        insertRun(start, texts, data, 0, count);
        m_newIndex = start + static_cast<int>(count) - 1;
        return;
    }

    // Each text collated once into a sort key, a long list on several threads; then the items
    // in that order, the one added last remembered.
    std::size_t lastAt = 0;
    {
        const std::vector<std::uint32_t> order = sorter && sorter->size() == count
            ? sorter->order()
            : nameOrder(std::vector<QStringView>(texts.begin(), texts.end()));
        std::vector<QString> sortedTexts(count);
        std::vector<qint32> sortedData(count);
        for (std::size_t i = 0; i < count; ++i) {
            sortedTexts[i] = std::move(texts[order[i]]);
            sortedData[i] = data[order[i]];
            if (order[i] == count - 1)
                lastAt = i;
        }
        texts.swap(sortedTexts);
        data.swap(sortedData);
    }

    // Where each run of collected items goes among the items already there. Runs are inserted
    // from the back so that the places found stay right.
    const int existing = m_combo->count();
    std::vector<int> places(count, 0);
    if (existing > 0) {
        for (std::size_t i = 0; i < count; ++i)
            places[i] = sortedPlace(texts[i]);
    }
    // Final place of the item added last: its run's place plus everything collected before it.
    m_newIndex = places[lastAt] + static_cast<int>(lastAt);
    std::size_t end = count;
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && places[begin - 1] == places[end - 1])
            --begin;
        insertRun(places[begin], texts, data, begin, end);
        end = begin;
    }
}

} // namespace ui
