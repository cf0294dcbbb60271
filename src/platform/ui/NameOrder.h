#pragma once

#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

// The positions of texts in the names' order (dao/NameCollation.h: the user's language, letter
// case not counted), equal texts in the order given. Each text is collated once into a sort
// key; a long list is keyed and sorted in slices on several threads at once (`threads`, 0 for
// as many as the machine has, at most a few), the sorted slices then merged. Any number of
// threads gives the same order.
std::vector<std::uint32_t> nameOrder(const std::vector<QStringView> &texts, int threads = 0);

// The same order for texts that come one at a time (a list being filled): every `sliceSize`
// texts are keyed and sorted on a thread of their own while the next ones come, so that little
// is left to do when the last has come. The texts must stay where they are until order().
class NameSorter
{
public:
    static constexpr std::size_t DefaultSliceSize = 16384;

    explicit NameSorter(std::size_t sliceSize = DefaultSliceSize);
    ~NameSorter();
    NameSorter(const NameSorter &) = delete;
    NameSorter &operator=(const NameSorter &) = delete;

    void add(QStringView text);
    std::size_t size() const { return m_count; }
    // The positions of the texts added, in the names' order; once.
    std::vector<std::uint32_t> order();

private:
    struct Job;
    void startSlice(bool onItsOwnThread);

    std::size_t m_sliceSize;
    unsigned m_maxRunning;
    std::size_t m_count = 0;
    std::vector<QStringView> m_current;
    std::vector<std::unique_ptr<Job>> m_jobs;
};

} // namespace ui
