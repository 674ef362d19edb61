#pragma once
// Sorting on several threads: each thread sorts a slice, then pairs of
// sorted slices are merged, the pairs of a round side by side. For a strict
// total order (no two items equivalent) the result is the one std::sort
// gives, whatever the threads.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/WorkerThreads.h"

namespace parallelsort {

// task(i) for i in [0, count), each on its own thread (the last on the caller's).
template <class Task>
void runTasks(size_t count, Task&& task)
{
    runTasksOnThreads(count, task);
}

}  // namespace parallelsort

template <class T, class Less>
void parallelSort(std::vector<T>& items, int threads, Less less)
{
    const size_t count = items.size();
    if (threads <= 1 || count < 65536) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (int i = 0; i <= threads; ++i) bounds.push_back(count * size_t(i) / size_t(threads));
    parallelsort::runTasks(size_t(threads), [&](size_t i) {
        std::sort(items.begin() + std::ptrdiff_t(bounds[i]), items.begin() + std::ptrdiff_t(bounds[i + 1]), less);
    });

    std::vector<T> buffer(count);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    while (bounds.size() > 2) {
        const size_t slices = bounds.size() - 1;
        parallelsort::runTasks((slices + 1) / 2, [&](size_t pair) {
            const size_t first = bounds[2 * pair], middle = bounds[std::min(2 * pair + 1, slices)],
                         last = bounds[std::min(2 * pair + 2, slices)];
            std::merge(from->begin() + std::ptrdiff_t(first), from->begin() + std::ptrdiff_t(middle),
                       from->begin() + std::ptrdiff_t(middle), from->begin() + std::ptrdiff_t(last),
                       to->begin() + std::ptrdiff_t(first), less);
        });
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
        if (merged.back() != count) merged.push_back(count);
        bounds.swap(merged);
        std::swap(from, to);
    }
    if (from != &items) items.swap(buffer);
}
