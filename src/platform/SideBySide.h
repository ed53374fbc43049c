#pragma once
#include <cstddef>
#include <functional>

// Runs the steps of a batch side by side, handing them out in order. Worth it where each step
// mostly waits: on a file system that discards freed blocks as it frees them every unlink waits for
// the device, and a tool run waits for its process to start; one step at a time leaves the device
// or the second core idle.
namespace SideBySide {

// Called on the calling thread, in order, before step `index` is handed out; false starts no
// further step.
using MayStart = std::function<bool(std::size_t index)>;
// One step; runs on a worker thread and must not throw (it keeps its result where it writes it).
using Step = std::function<void(std::size_t index)>;

// Runs step(0) … step(count − 1), at most `workers` at once and never more started than finished
// plus `workers`, so that a refused start stops soon after the refusal. Returns the number of steps
// started (0 … count). Returns, or passes on what `mayStart` throws, only after every started step
// has ended.
std::size_t run(std::size_t count, const MayStart& mayStart, const Step& step, unsigned workers);

} // namespace SideBySide
