/*
 * Hands work to a given starter or, when that is empty, to a new detached thread.
 */
#include "platform/WorkerThread.h"

#include <thread>
#include <utility>

namespace WorkerThread {

void startDetached(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

void start(const Start& start, std::function<void()> work)
{
    if (start)
        start(std::move(work));
    else
        startDetached(std::move(work));
}

} // namespace WorkerThread
