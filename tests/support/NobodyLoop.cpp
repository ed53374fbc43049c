/*
 * Forks a child that drops to "nobody" and repeats the callback, counting rounds in a shared
 * mapping that the parent polls. stop() kills and reaps the child, keeps the final count and
 * unmaps the counter.
 */
#include "support/NobodyLoop.h"

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

NobodyLoop::NobodyLoop(const std::function<void()>& round)
{
    void* shared = ::mmap(nullptr, sizeof(std::size_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    rounds_ = static_cast<volatile std::size_t*>(shared);
    *rounds_ = 0;
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ > 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    // Groups and gid go first: after setuid the process may no longer change them. On failure the
    // child leaves with the counter still at 0.
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
        ::_exit(2);
    for (;;) {
        try {
            round();
        } catch (...) {
        }
        *rounds_ = *rounds_ + 1;
    }
}

void NobodyLoop::awaitRounds(std::size_t count) const
{
    for (int waited = 0; rounds_ && *rounds_ < count && waited < 5000; ++waited)
        ::usleep(1000);
}

std::size_t NobodyLoop::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        // Read after waitpid, when the count can no longer change, and before the mapping goes.
        finished_ = *rounds_;
        ::munmap(const_cast<std::size_t*>(rounds_), sizeof(std::size_t));
        rounds_ = nullptr;
    }
    return finished_;
}

NobodyLoop::~NobodyLoop()
{
    stop();
}
