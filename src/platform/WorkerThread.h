#pragma once
#include <functional>

// How an operation starts its worker thread; injectable, so a thread that cannot start can be tested.
namespace WorkerThread {

// Runs `work` on a thread of its own and returns at once; throws (std::system_error) when the
// system cannot start one, in which case `work` never runs.
using Start = std::function<void(std::function<void()> work)>;

// The system's way: a new detached std::thread.
void startDetached(std::function<void()> work);

// `start` when given, otherwise startDetached.
void start(const Start& start, std::function<void()> work);

} // namespace WorkerThread
