#pragma once
#include <cstddef>
#include <functional>
#include <sys/types.h>

// A second process that runs `round` again and again as the user "nobody" until it is stopped:
// the attacker racing a test's privileged step. Rounds that throw are counted like the others.
class NobodyLoop {
public:
    explicit NobodyLoop(const std::function<void()>& round);
    ~NobodyLoop();
    NobodyLoop(const NobodyLoop&) = delete;
    NobodyLoop& operator=(const NobodyLoop&) = delete;

    // Waits until the process has finished `count` rounds, for at most five seconds: a race that is
    // to be lost by the code under test starts only once its attacker is running.
    void awaitRounds(std::size_t count) const;

    // Ends the process (once) and returns how many rounds it finished; 0 when it never dropped its rights.
    std::size_t stop();

private:
    pid_t pid_ = -1;
    volatile std::size_t* rounds_ = nullptr;
    std::size_t finished_ = 0;
};
