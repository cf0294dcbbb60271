#include "platform/ui/NameOrder.h"

#include "platform/dao/NameCollation.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

namespace ui {

namespace {

// Below this many texts one thread is quicker than starting others.
constexpr std::size_t SlicedFrom = 16384;
constexpr unsigned MaxThreads = 8;

// A text's sort key: its first eight bytes as one number (most comparisons end there), the
// rest where the key is stored, and the text's position for equal keys.
struct Keyed
{
    std::uint64_t prefix = 0;
    const unsigned char *rest = nullptr;
    std::uint32_t restSize = 0;
    std::uint32_t index = 0;
};

bool before(const Keyed &a, const Keyed &b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    const std::uint32_t common = std::min(a.restSize, b.restSize);
    if (common > 0) {
        const int order = std::memcmp(a.rest, b.rest, common);
        if (order != 0)
            return order < 0;
    }
    if (a.restSize != b.restSize)
        return a.restSize < b.restSize;
    return a.index < b.index;
}

struct Slice
{
    std::vector<unsigned char> keys;
    std::vector<Keyed> items;
};

// Collates `count` texts into the slice's own key storage and sorts them; the first is the
// text at position `first` of the whole list.
void sortSlice(const QStringView *texts, std::size_t count, std::uint32_t first, Slice &slice)
{
    std::vector<std::size_t> offsets(count);
    std::vector<std::uint32_t> sizes(count);
    std::size_t used = 0;
    slice.keys.resize(count * 32);
    for (std::size_t i = 0; i < count; ++i) {
        const QStringView text = texts[i];
        const int length = static_cast<int>(text.size());
        const std::size_t guess = static_cast<std::size_t>(length) * 4 + 16;
        if (slice.keys.size() - used < guess)
            slice.keys.resize(std::max(slice.keys.size() * 2, used + guess));
        const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
        int capacity = static_cast<int>(std::min<std::size_t>(slice.keys.size() - used, 1 << 30));
        int size = dao::nameSortKeyUtf16(units, length, slice.keys.data() + used, capacity);
        if (size > capacity) {
            slice.keys.resize(used + static_cast<std::size_t>(size));
            capacity = size;
            size = dao::nameSortKeyUtf16(units, length, slice.keys.data() + used, capacity);
        }
        const std::uint32_t keySize = size > 0 ? static_cast<std::uint32_t>(size - 1) : 0; // without the zero byte
        offsets[i] = used;
        sizes[i] = keySize;
        used += keySize;
    }
    slice.items.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Keyed &item = slice.items[i];
        const unsigned char *key = slice.keys.data() + offsets[i];
        const std::uint32_t head = std::min<std::uint32_t>(sizes[i], 8);
        for (std::uint32_t b = 0; b < 8; ++b)
            item.prefix = (item.prefix << 8) | (b < head ? key[b] : 0u);
        item.rest = key + head;
        item.restSize = sizes[i] - head;
        item.index = first + static_cast<std::uint32_t>(i);
    }
    std::sort(slice.items.begin(), slice.items.end(), before);
}

// Runs each job, the first on this thread and the others on threads of their own, and passes
// on the first failure once all are done.
void runAll(std::vector<std::function<void()>> &jobs)
{
    std::vector<std::exception_ptr> failures(jobs.size());
    auto guarded = [&](std::size_t i) {
        try {
            jobs[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (std::size_t i = 1; i < jobs.size(); ++i)
        threads.emplace_back(guarded, i);
    if (!jobs.empty())
        guarded(0);
    for (std::thread &thread : threads)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

// Merges sorted runs into the positions they hold, in `parts` pieces at once: splitters taken
// from samples of every run cut each run where the piece's keys begin, and each piece merges
// its part of every run on a thread of its own.
std::vector<std::uint32_t> mergeRuns(const std::vector<std::vector<Keyed>> &runs, std::size_t total, unsigned parts)
{
    std::vector<std::uint32_t> order(total);
    if (total < SlicedFrom)
        parts = 1;
    std::vector<Keyed> splitters;
    if (parts > 1) {
        std::vector<Keyed> samples;
        for (const std::vector<Keyed> &run : runs) {
            const std::size_t step = std::max<std::size_t>(1, run.size() / 64);
            for (std::size_t i = step / 2; i < run.size(); i += step)
                samples.push_back(run[i]);
        }
        std::sort(samples.begin(), samples.end(), before);
        for (unsigned p = 1; p < parts && !samples.empty(); ++p)
            splitters.push_back(samples[samples.size() * p / parts]);
    }
    const std::size_t pieces = splitters.size() + 1;
    // bounds[r * (pieces + 1) + p]: where piece p begins in run r.
    std::vector<std::size_t> bounds(runs.size() * (pieces + 1));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::vector<Keyed> &run = runs[r];
        bounds[r * (pieces + 1)] = 0;
        for (std::size_t p = 1; p < pieces; ++p)
            bounds[r * (pieces + 1) + p] = static_cast<std::size_t>(
                std::lower_bound(run.begin(), run.end(), splitters[p - 1], before) - run.begin());
        bounds[r * (pieces + 1) + pieces] = run.size();
    }
    std::vector<std::function<void()>> jobs;
    std::size_t at = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
        std::size_t size = 0;
        for (std::size_t r = 0; r < runs.size(); ++r)
            size += bounds[r * (pieces + 1) + p + 1] - bounds[r * (pieces + 1) + p];
        jobs.emplace_back([&runs, &bounds, &order, pieces, p, at] {
            // A heap of the runs' next items, the least on top.
            struct Head
            {
                const Keyed *item;
                const Keyed *end;
            };
            std::vector<Head> heads;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const Keyed *first = runs[r].data() + bounds[r * (pieces + 1) + p];
                const Keyed *last = runs[r].data() + bounds[r * (pieces + 1) + p + 1];
                if (first != last)
                    heads.push_back({ first, last });
            }
            auto later = [](const Head &a, const Head &b) { return before(*b.item, *a.item); };
            std::make_heap(heads.begin(), heads.end(), later);
            std::uint32_t *out = order.data() + at;
            while (heads.size() > 1) {
                std::pop_heap(heads.begin(), heads.end(), later);
                Head &head = heads.back();
                *out++ = head.item->index;
                if (++head.item == head.end)
                    heads.pop_back();
                else
                    std::push_heap(heads.begin(), heads.end(), later);
            }
            for (const Head &head : heads) {
                for (const Keyed *item = head.item; item != head.end; ++item)
                    *out++ = item->index;
            }
        });
        at += size;
    }
    runAll(jobs);
    return order;
}

} // namespace

// One slice being keyed and sorted, on a thread of its own or (the last one) on the caller's.
struct NameSorter::Job
{
    std::vector<QStringView> texts;
    std::uint32_t first = 0;
    Slice slice;
    std::thread thread;
    std::exception_ptr failure;

    void run()
    {
        try {
            sortSlice(texts.data(), texts.size(), first, slice);
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

NameSorter::NameSorter(std::size_t sliceSize)
    : m_sliceSize(std::max<std::size_t>(1, sliceSize))
    , m_maxRunning(std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads))
{ }

NameSorter::~NameSorter()
{
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->thread.joinable())
            job->thread.join();
    }
}

void NameSorter::add(QStringView text)
{
    m_current.push_back(text);
    ++m_count;
    if (m_current.size() >= m_sliceSize)
        startSlice(true);
}

void NameSorter::startSlice(bool onItsOwnThread)
{
    auto job = std::make_unique<Job>();
    job->texts.swap(m_current);
    job->first = static_cast<std::uint32_t>(m_count - job->texts.size());
    Job *started = job.get();
    m_jobs.push_back(std::move(job));
    if (!onItsOwnThread) {
        started->run();
        return;
    }
    // No more threads at once than the machine has cores (up to a few): the oldest first.
    std::size_t running = 0;
    for (const std::unique_ptr<Job> &each : m_jobs)
        running += each->thread.joinable() ? 1 : 0;
    for (const std::unique_ptr<Job> &each : m_jobs) {
        if (running < m_maxRunning)
            break;
        if (each->thread.joinable()) {
            each->thread.join();
            --running;
        }
    }
    started->thread = std::thread([started] { started->run(); });
}

std::vector<std::uint32_t> NameSorter::order()
{
    if (!m_current.empty())
        startSlice(false);
    std::vector<std::vector<Keyed>> runs;
    runs.reserve(m_jobs.size());
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->thread.joinable())
            job->thread.join();
    }
    for (const std::unique_ptr<Job> &job : m_jobs) {
        if (job->failure)
            std::rethrow_exception(job->failure);
        runs.push_back(std::move(job->slice.items));
    }
    return mergeRuns(runs, m_count, m_maxRunning);
}

std::vector<std::uint32_t> nameOrder(const std::vector<QStringView> &texts, int threads)
{
    const std::size_t count = texts.size();
    std::size_t slices = 1;
    if (threads > 0)
        slices = static_cast<std::size_t>(threads);
    else if (count >= SlicedFrom)
        slices = std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
    slices = std::max<std::size_t>(1, std::min(slices, count));
    NameSorter sorter((count + slices - 1) / std::max<std::size_t>(1, slices));
    for (QStringView text : texts)
        sorter.add(text);
    return sorter.order();
}

} // namespace ui
