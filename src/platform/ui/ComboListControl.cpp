#include "platform/ui/ComboListControl.h"

#include "platform/Error.h"
#include "platform/dao/NameCollation.h"
#include "platform/ui/ItemListModel.h"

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
        m_pending.push_back(Pending { text, 0 });
        m_newIndex = m_combo->count() + static_cast<int>(m_pending.size()) - 1;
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
    if (m_bulkDepth == 0 || pending >= m_pending.size())
        invalidIndex();
    return m_pending[pending].data;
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
    if (m_bulkDepth == 0 || pending >= m_pending.size())
        invalidIndex();
    m_pending[pending].data = value;
}

void ComboListControl::beginBulk()
{
    ++m_bulkDepth;
}

void ComboListControl::endBulk()
{
    if (m_bulkDepth == 0)
        return;
    if (--m_bulkDepth == 0)
        flush();
}

void ComboListControl::insertRun(
    int position, std::vector<const Pending *>::const_iterator first, std::vector<const Pending *>::const_iterator last)
{
    if (auto *list = qobject_cast<ItemListModel *>(m_combo->model())) {
        std::vector<QString> texts;
        std::vector<QVariant> values;
        texts.reserve(static_cast<std::size_t>(last - first));
        values.reserve(static_cast<std::size_t>(last - first));
        for (auto it = first; it != last; ++it) {
            texts.push_back((*it)->text);
            values.emplace_back((*it)->data);
        }
        list->insertItems(position, std::move(texts), std::move(values));
        return;
    }
    if (auto *model = qobject_cast<QStandardItemModel *>(m_combo->model())) {
        // One insertion for the whole run: the combo box and its view update once.
        QList<QStandardItem *> items;
        items.reserve(static_cast<qsizetype>(last - first));
        for (auto it = first; it != last; ++it) {
            auto *item = new QStandardItem((*it)->text);
            item->setData(QVariant((*it)->data), Qt::UserRole);
            items.append(item);
        }
        model->invisibleRootItem()->insertRows(position, items);
        return;
    }
    for (auto it = first; it != last; ++it, ++position)
        m_combo->insertItem(position, (*it)->text, QVariant((*it)->data));
}

void ComboListControl::flush()
{
    std::vector<Pending> pending;
    pending.swap(m_pending);
    if (!m_combo || pending.empty())
        return;
    const SelectionKeeper keeper(m_combo);
    const Pending *last = &pending.back();
    std::vector<const Pending *> order;
    order.reserve(pending.size());
    for (const Pending &item : pending)
        order.push_back(&item);

    if (!m_sorted) {
        const int start = m_combo->count();
        insertRun(start, order.cbegin(), order.cend());
        m_newIndex = start + static_cast<int>(order.size()) - 1;
        return;
    }

    // Sort keys make a large sort cheap: each text is collated once.
    std::vector<std::string> keys;
    keys.reserve(pending.size());
    for (const Pending &item : pending)
        keys.push_back(
            dao::nameSortKeyUtf16(reinterpret_cast<const char16_t *>(item.text.constData()), int(item.text.size())));
    std::stable_sort(order.begin(), order.end(), [&](const Pending *a, const Pending *b) {
        return keys[static_cast<size_t>(a - pending.data())] < keys[static_cast<size_t>(b - pending.data())];
    });

    // Where each run of collected items goes among the items already there. Runs are inserted
    // from the back so that the places found stay right.
    const int existing = m_combo->count();
    std::vector<int> places(order.size());
    if (existing == 0) {
        std::fill(places.begin(), places.end(), 0);
    } else {
        for (size_t i = 0; i < order.size(); ++i)
            places[i] = sortedPlace(order[i]->text);
    }
    size_t end = order.size();
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && places[begin - 1] == places[end - 1])
            --begin;
        insertRun(places[begin], order.cbegin() + static_cast<std::ptrdiff_t>(begin),
            order.cbegin() + static_cast<std::ptrdiff_t>(end));
        end = begin;
    }
    // Final place of the item added last: its run's place plus everything collected before it.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == last) {
            m_newIndex = places[i] + static_cast<int>(i);
            break;
        }
    }
}

} // namespace ui
