/*
 * Passes step indexes from the calling thread to a fixed set of workers through a queue. The
 * caller waits for a free worker, asks mayStart, then queues the index. One mutex guards the queue
 * and counters, and one condition variable wakes both sides. Closing the queue lets the workers
 * finish what is queued and end.
 */
#include "platform/SideBySide.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace SideBySide {

std::size_t run(std::size_t count, const MayStart& mayStart, const Step& step, unsigned workers)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::size_t> waiting;
    std::size_t inFlight = 0; // handed out and not yet ended
    std::size_t started = 0;
    bool closed = false;

    const auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return closed || !waiting.empty(); });
            // Empty after the wait means closed, so steps queued before closing still run.
            if (waiting.empty())
                return;
            const std::size_t index = waiting.front();
            waiting.pop_front();
            lock.unlock();
            step(index);
            lock.lock();
            --inFlight;
            changed.notify_all();
        }
    };
    const auto close = [&] {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    };

    // At least one thread and no more than steps: 0 workers for 5 steps gives 1, 8 workers for 3
    // steps gives 3.
    const unsigned threadCount = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), count));
    std::vector<std::jthread> threads;
    threads.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        threads.emplace_back(worker);
    try {
        for (std::size_t index = 0; index < count; ++index) {
            {
                std::unique_lock lock(mutex);
                // Waiting before mayStart lets its answer reflect ended steps: with two threads,
                // index 2 is asked about only after step 0 or 1 has ended.
                changed.wait(lock, [&] { return inFlight < threadCount; });
            }
            if (!mayStart(index))
                break;
            std::lock_guard lock(mutex);
            waiting.push_back(index);
            ++inFlight;
            ++started;
            changed.notify_all();
        }
    } catch (...) {
        close();
        threads.clear(); // joins: no step may outlive what it works on
        throw;
    }
    // Must come before the join below, or idle workers would wait for ever.
    close();
    threads.clear();
    return started;
}

} // namespace SideBySide
